// Rendering DSL card bodies: one pass over each line, tags looked up by
// name, the few that shape the text acted on, all others dropped.
#include "markup/dsl_markup.h"

#include <cstddef>

namespace {

constexpr std::size_t NOT_FOUND = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '\'';
}

// A tag's name: what stands between '[' (and '/' or '!') and ']' or a
// space, or empty when the bracket's content is no tag.
std::string_view tag_name(std::string_view inside, bool* closing) {
  std::size_t i = 0;
  *closing = i < inside.size() && inside[i] == '/';
  if (*closing) ++i;
  if (i < inside.size() && inside[i] == '!') ++i;
  std::size_t start = i;
  while (i < inside.size() && is_tag_char(inside[i])) ++i;
  if (i == start || (i < inside.size() && inside[i] != ' ')) return {};
  return inside.substr(start, i - start);
}

// One line. Each search for a closing mark moves only forward, and a
// search that fails is not repeated: the work stays linear in the line.
class LineRenderer {
 public:
  LineRenderer(std::string_view line, std::string_view headword, std::string* out, DslRenderCounts* counts)
      : in_(line), headword_(headword), out_(out), counts_(counts), start_(out->size()) {}

  void run() {
    std::size_t i = 0;
    while (i < in_.size() && is_blank(in_[i])) ++i;
    while (i < in_.size()) {
      char c = in_[i];
      if (c == '\\') {
        put(i + 1 < in_.size() ? in_[i + 1] : c);
        i += 2;
      } else if (c == '[') {
        i = tag_at(i);
      } else if (c == '<' && in_.substr(i, 2) == "<<" && (open_refs_ > 0 || next(">>", i + 2, &no_ref_end_) != NOT_FOUND)) {
        ++open_refs_;
        i += 2;
      } else if (c == '>' && open_refs_ > 0 && in_.substr(i, 2) == ">>") {
        --open_refs_;
        i += 2;
      } else if (c == '~' || (c == '^' && in_.substr(i, 2) == "^~")) {
        for (char h : headword_) put(h);
        i += c == '~' ? 1 : 2;
      } else {
        put(c);
        ++i;
      }
    }
    while (out_->size() > start_ && is_blank(out_->back())) out_->pop_back();
  }

 private:
  void put(char c) {
    if (out_->size() == start_) out_->append(2 * static_cast<std::size_t>(indent_), ' ');
    out_->push_back(c);
  }

  // The first `pattern` at or after `from`, remembering where it is known
  // to be absent from.
  std::size_t next(std::string_view pattern, std::size_t from, std::size_t* absent_from) {
    if (*absent_from != NOT_FOUND && from >= *absent_from) return NOT_FOUND;
    std::size_t at = in_.find(pattern, from);
    if (at == NOT_FOUND) *absent_from = from;
    return at;
  }

  // Handles the '[' at i; returns where the text goes on.
  std::size_t tag_at(std::size_t i) {
    std::size_t close = next("]", i + 1, &no_bracket_end_);
    if (close == NOT_FOUND) {
      put('[');
      return i + 1;
    }
    bool closing = false;
    std::string_view name = tag_name(in_.substr(i + 1, close - i - 1), &closing);
    if (name.empty()) {
      put('[');
      return i + 1;
    }
    if (!closing && name.size() <= 2 && name[0] == 'm' && (name.size() == 1 || (name[1] >= '0' && name[1] <= '9'))) {
      if (out_->size() == start_) indent_ = name.size() == 1 ? 1 : name[1] - '0';
    } else if (!closing && (name == "s" || name == "video")) {
      ++counts_->media;
      std::size_t end = next(name == "s" ? "[/s]" : "[/video]", close + 1, name == "s" ? &no_media_end_ : &no_video_end_);
      return end == NOT_FOUND ? in_.size() : end + (name == "s" ? 4 : 8);
    }
    return close + 1;
  }

  std::string_view in_, headword_;
  std::string* out_;
  DslRenderCounts* counts_;
  std::size_t start_;
  int indent_ = 0;
  int open_refs_ = 0;
  std::size_t no_bracket_end_ = NOT_FOUND, no_ref_end_ = NOT_FOUND, no_media_end_ = NOT_FOUND,
              no_video_end_ = NOT_FOUND;
};

}  // namespace

void render_dsl_body(const std::vector<std::string_view>& lines, std::string_view headword, std::string* out,
                     DslRenderCounts* counts) {
  DslRenderCounts ignored;
  std::size_t start = out->size();
  for (std::string_view line : lines) {
    std::size_t before = out->size();
    if (before > start) out->push_back('\n');
    std::size_t line_start = out->size();
    LineRenderer(line, headword, out, counts != nullptr ? counts : &ignored).run();
    if (out->size() == line_start) out->resize(before);  // nothing of the line is text
  }
}
