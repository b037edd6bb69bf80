// Status lines, quoted strings and dot-stuffed text bodies.
#include "server/protocol_text.h"

#include <string>

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Where a line longer than the limit is broken: after the last space that
// keeps the first piece within the limit, else at a UTF-8 boundary.
std::size_t break_point(std::string_view line) {
  std::size_t space = line.rfind(' ', DICT_TEXT_LINE_MAX - 1);
  if (space != std::string_view::npos && space > 0) return space + 1;
  std::size_t cut = utf8_prefix(line, DICT_TEXT_LINE_MAX);
  return cut > 0 ? cut : DICT_TEXT_LINE_MAX;
}

void append_body_line(std::string& out, std::string_view line) {
  while (line.size() > DICT_TEXT_LINE_MAX) {
    std::size_t cut = break_point(line);
    append_body_line(out, line.substr(0, cut));
    line.remove_prefix(cut);
  }
  if (!line.empty() && line[0] == '.') out += '.';
  out.append(line);
  out += "\r\n";
}

}  // namespace

std::size_t utf8_prefix(std::string_view s, std::size_t n) {
  if (n >= s.size()) return s.size();
  std::size_t cut = n;
  // A UTF-8 sequence has at most three continuation bytes; stepping back
  // further means the bytes are not UTF-8 and the cut stays where it was.
  for (int back = 0; back < 4 && cut > 0 && is_continuation(static_cast<unsigned char>(s[cut])); ++back) --cut;
  if (is_continuation(static_cast<unsigned char>(s[cut]))) return n;
  return cut;
}

bool append_quoted(std::string& out, std::string_view s) {
  if (s.find_first_of("\r\n") != std::string_view::npos) return false;
  out += '"';
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || u < 0x20 || u == 0x7F) out += '\\';
    out += c;
  }
  out += '"';
  return true;
}

void append_status(std::string& out, int code, std::string_view text) {
  std::size_t end = text.find_first_of("\r\n");
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::string head = std::to_string(code) + ' ';
  std::size_t room = DICT_LINE_LIMIT - 2 - head.size();
  out += head;
  out.append(text.substr(0, utf8_prefix(text, room)));
  out += "\r\n";
}

void TextBody::begin(std::string& out, bool mime) {
  if (mime) out.append(DICT_MIME_HEADER);
}

void TextBody::append(std::string& out, std::string_view piece) {
  screen_.append(piece, &line_);
  write_lines(out);
}

void TextBody::finish(std::string& out) {
  screen_.finish(&line_);
  write_lines(out);
  if (!line_.empty()) {
    if (line_.back() == '\r') line_.pop_back();
    append_body_line(out, line_);
  }
  line_.clear();
  out += ".\r\n";
}

// Writes every line that line_ holds whole, and every piece of its last
// line that a break would make whatever comes after: held longer than the
// limit, the line is (a CR that ends it comes with its LF, as ScreenText
// holds a CR until it sees what follows), and where it breaks depends on
// its first DICT_TEXT_LINE_MAX + 1 bytes only.
void TextBody::write_lines(std::string& out) {
  std::string_view rest = line_;
  for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;) {
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    append_body_line(out, line);
    rest.remove_prefix(lf + 1);
  }
  while (rest.size() > DICT_TEXT_LINE_MAX) {
    std::size_t cut = break_point(rest);
    append_body_line(out, rest.substr(0, cut));
    rest.remove_prefix(cut);
  }
  line_.erase(0, line_.size() - rest.size());
}

void append_text_body(std::string& out, std::string_view text, bool mime) {
  TextBody body;
  body.begin(out, mime);
  body.append(out, text);
  body.finish(out);
}
