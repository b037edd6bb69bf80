// Display widths of UTF-8 text.
#include "terminal/display_width.h"

#include <cstdint>

namespace {

struct Range {
  std::uint32_t first, last;
};

// Characters that take no column: combining marks, zero-width spaces and
// joiners, variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Characters that take two columns: the East Asian wide and full-width
// ranges, and emoji.
constexpr Range kWide[] = {
    {0x1100, 0x115F},  {0x2E80, 0x303E},  {0x3041, 0x33FF},  {0x3400, 0x4DBF},  {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},  {0xA960, 0xA97F},  {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},  {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},  {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool in(const Range (&ranges)[N], std::uint32_t c) {
  for (const Range& r : ranges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// Decodes the character at `at` into *c; gives its length in bytes, or 0
// for a byte that begins no valid sequence.
std::size_t decode(std::string_view s, std::size_t at, std::uint32_t* c) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b = byte(at);
  std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || s.size() - at < length) return 0;
  std::uint32_t v = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (byte(at + i) & 0x3F);
  }
  *c = v;
  return length;
}

}  // namespace

std::size_t display_width(std::string_view line) {
  std::size_t width = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    unsigned char b = static_cast<unsigned char>(line[at]);
    if (b == 0x1B && at + 1 < line.size() && line[at + 1] == '[') {
      // An SGR sequence: parameters and intermediates up to its final byte.
      at += 2;
      while (at < line.size() && !(line[at] >= 0x40 && line[at] <= 0x7E)) ++at;
      if (at < line.size()) ++at;
      continue;
    }
    if (b == '\t') {
      width += 8 - width % 8;
      ++at;
      continue;
    }
    std::uint32_t c = 0;
    std::size_t length = decode(line, at, &c);
    if (length == 0) {
      width += 1;
      ++at;
      continue;
    }
    at += length;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || in(kZeroWidth, c)) continue;
    width += in(kWide, c) ? 2 : 1;
  }
  return width;
}

std::size_t display_rows(std::string_view text, std::size_t columns) {
  if (columns == 0) columns = 80;
  std::size_t rows = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t width = display_width(line);
    rows += width == 0 ? 1 : (width + columns - 1) / columns;
    at = end + 1;
  }
  return rows;
}
