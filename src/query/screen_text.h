// Text for people: what lexitab define and match print, and what the DICT
// server sends for clients to show, of a dictionary's bytes. A control
// character acts on the terminal that shows it (ESC ] 0 ; ... BEL sets the
// window's title, OSC 52 writes the clipboard, a CR lets the rest of a line
// overwrite its start), so none is given out as it stands.
#pragma once

#include <string>
#include <string_view>

// What takes the place of a control character: U+FFFD in UTF-8, the sign
// the markup renderer already puts for a reference to one (&#27;) and JSON
// output for a byte that is not UTF-8.
constexpr std::string_view SCREEN_REPLACEMENT = "\xEF\xBF\xBD";

// Makes text fit to show, a piece at a time: every C0 control character
// but LF and TAB, DEL, and the C1 controls written in UTF-8 (U+0080 to
// U+009F, which some terminals obey as they do ESC sequences) become
// SCREEN_REPLACEMENT. A CR directly before an LF is a line end and stays;
// one at the end of the text does too when the text ends a line. Every
// other byte, one that is not UTF-8 included, is left as it is (a file
// may be in another encoding).
//
// What the end of a piece leaves undecided (a CR, the first byte of a C1)
// is held until the next piece or finish(), so that pieces give what the
// whole text would.
class ScreenText {
 public:
  // Appends to *out what `piece` gives.
  void append(std::string_view piece, std::string* out);

  // Appends what is still held. `ends_line`: the text's end is a line's
  // end (an article's is; a name followed by more text on its line is not),
  // so that a CR there stays.
  void finish(std::string* out, bool ends_line = true);

 private:
  char held_ = 0;  // '\r' or '\xC2' from the end of the last piece; 0: nothing
};

// `text` made fit to show, whole (ScreenText over one piece).
std::string screen_text(std::string_view text, bool ends_line = true);
