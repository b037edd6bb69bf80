// The columns text takes on a terminal, and the rows an answer fills in a
// window of a given width: what decides whether it goes through the pager.
#pragma once

#include <cstddef>
#include <string_view>

// The columns `line` (one line, without its newline) takes: a character of
// the East Asian wide ranges and most emoji two, a combining mark or a
// zero-width one none, any other character one, a tab up to the next
// multiple of 8; SGR sequences (ESC [ ... m) none, control characters none.
// Bytes that are not UTF-8 take one column each, as U+FFFD would.
std::size_t display_width(std::string_view line);

// The rows `text` fills on a terminal `columns` wide, each of its lines
// wrapped there (an empty line is a row; a last line without a newline is
// one too). `columns` 0 is taken as 80.
std::size_t display_rows(std::string_view text, std::size_t columns);
