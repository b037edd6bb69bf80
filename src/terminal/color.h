// Whether an answer is coloured (--color, NO_COLOR), and the SGR sequences
// that make headwords and dictionary names stand out.
#pragma once

#include <string>
#include <string_view>

enum class ColorWhen { automatic, always, never };

// Reads --color's value: "auto", "always" or "never". False for any other.
bool parse_color_when(std::string_view text, ColorWhen* when);

// Whether to colour: `always` does, even with NO_COLOR (it was asked for by
// name); `never` does not; `automatic` does on a terminal alone, and not
// when `no_color` (NO_COLOR's value, null when unset) is set and not empty,
// as https://no-color.org asks.
bool color_wanted(ColorWhen when, bool to_terminal, const char* no_color);

// What a piece of text is, for its colour.
enum class Paint { headword, dictionary, rule };

// `text` between the SGR sequence of `paint` and the one that resets it,
// when `on`; `text` itself otherwise.
std::string painted(std::string_view text, Paint paint, bool on);
