// Control characters replaced in text for people.
#include "query/screen_text.h"

namespace {

constexpr unsigned char kC1Lead = 0xC2;  // U+0080 to U+00BF are C2 80 to C2 BF

// A byte that is a control to replace, or may start one (CR, C2).
bool needs_a_look(unsigned char b) { return (b < 0x20 && b != '\n' && b != '\t') || b == 0x7F || b == kC1Lead; }

bool is_c1_continuation(unsigned char b) { return b >= 0x80 && b <= 0x9F; }

}  // namespace

void ScreenText::append(std::string_view piece, std::string* out) {
  std::size_t i = 0;
  if (held_ != 0 && !piece.empty()) {
    auto next = static_cast<unsigned char>(piece[0]);
    if (held_ == '\r') {
      out->append(next == '\n' ? std::string_view("\r") : SCREEN_REPLACEMENT);
    } else if (is_c1_continuation(next)) {
      out->append(SCREEN_REPLACEMENT);
      i = 1;
    } else {
      out->push_back(held_);
    }
    held_ = 0;
  }
  std::size_t run = i;  // the start of bytes that go out as they are
  for (; i < piece.size(); ++i) {
    auto b = static_cast<unsigned char>(piece[i]);
    if (!needs_a_look(b)) continue;
    out->append(piece.substr(run, i - run));
    run = i + 1;
    if (b == '\r' || b == kC1Lead) {
      if (i + 1 == piece.size()) {
        held_ = static_cast<char>(b);
        break;
      }
      auto next = static_cast<unsigned char>(piece[i + 1]);
      if (b == '\r' && next == '\n') {
        out->push_back('\r');
      } else if (b == kC1Lead && !is_c1_continuation(next)) {
        out->push_back(static_cast<char>(b));
      } else {
        out->append(SCREEN_REPLACEMENT);
        if (b == kC1Lead) run = ++i + 1;
      }
    } else {
      out->append(SCREEN_REPLACEMENT);
    }
  }
  if (run < piece.size()) out->append(piece.substr(run));
}

void ScreenText::finish(std::string* out, bool ends_line) {
  if (held_ == '\r') {
    out->append(ends_line ? std::string_view("\r") : SCREEN_REPLACEMENT);
  } else if (held_ != 0) {
    out->push_back(held_);
  }
  held_ = 0;
}

std::string screen_text(std::string_view text, bool ends_line) {
  std::string out;
  out.reserve(text.size());
  ScreenText screen;
  screen.append(text, &out);
  screen.finish(&out, ends_line);
  return out;
}
