// Colour: when, and which.
#include "terminal/color.h"

bool parse_color_when(std::string_view text, ColorWhen* when) {
  if (text == "auto") {
    *when = ColorWhen::automatic;
  } else if (text == "always") {
    *when = ColorWhen::always;
  } else if (text == "never") {
    *when = ColorWhen::never;
  } else {
    return false;
  }
  return true;
}

bool color_wanted(ColorWhen when, bool to_terminal, const char* no_color) {
  switch (when) {
    case ColorWhen::always:
      return true;
    case ColorWhen::never:
      return false;
    case ColorWhen::automatic:
      break;
  }
  return to_terminal && (no_color == nullptr || no_color[0] == '\0');
}

std::string painted(std::string_view text, Paint paint, bool on) {
  if (!on) return std::string(text);
  // Bold headwords, cyan dictionary names, dim rules: readable on dark and
  // light backgrounds alike.
  const char* start = paint == Paint::headword ? "\x1b[1m" : paint == Paint::dictionary ? "\x1b[36m" : "\x1b[2m";
  return start + std::string(text) + "\x1b[0m";
}
