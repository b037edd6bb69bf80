// The bytes of DICT responses: status lines, quoted strings and text
// bodies, every line within the protocol's 1024 bytes and ended by CRLF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "query/screen_text.h"

// The longest line either side may send, its CRLF included.
constexpr std::size_t DICT_LINE_LIMIT = 1024;

// The longest text-body line before its CRLF and any doubled leading
// period: longer lines are broken.
constexpr std::size_t DICT_TEXT_LINE_MAX = DICT_LINE_LIMIT - 3;

// The MIME header that starts every text body once a client has sent
// OPTION MIME, blank line included.
constexpr std::string_view DICT_MIME_HEADER =
    "Content-type: text/plain; charset=utf-8\r\nContent-transfer-encoding: 8bit\r\n\r\n";

// The length of the longest beginning of `s` that is at most `n` bytes and
// does not end inside a UTF-8 sequence (a cut before a continuation byte
// moves back to the sequence's lead byte). Bytes that are not UTF-8 count
// as characters of their own.
std::size_t utf8_prefix(std::string_view s, std::size_t n);

// Appends `s` as a double-quoted string: a quote or backslash gets a
// backslash before it, so does any other control byte. Gives false and
// appends nothing when `s` holds a CR or LF, which no line can carry.
bool append_quoted(std::string& out, std::string_view s);

// Appends "<code> <text>\r\n". The text is cut at a UTF-8 boundary so that
// the line stays within DICT_LINE_LIMIT, and a CR or LF in it ends it.
void append_status(std::string& out, int code, std::string_view text);

// A text body written as its text arrives, a piece at a time, so that an
// article is never held whole: the MIME header first when asked; then the
// text made fit to show (ScreenText: control characters as U+FFFD), each
// line (split at LF, a CR before the LF or at the text's end dropped, no
// empty line made by a final LF) with a leading period doubled and CRLF
// after it; lines longer than DICT_TEXT_LINE_MAX broken after the last
// space that keeps the piece within it, or else at a UTF-8 boundary, so
// that joining the pieces gives the line back; then the terminating
// ".\r\n". The bytes do not depend on where the text is cut into pieces.
// Holds at most a line's limit of the text between pieces.
class TextBody {
 public:
  // Appends the MIME header when `mime`.
  void begin(std::string& out, bool mime);
  // Appends the lines `piece` completes; keeps the rest of the last one.
  void append(std::string& out, std::string_view piece);
  // Appends the last line and the terminating ".\r\n".
  void finish(std::string& out);

 private:
  void write_lines(std::string& out);

  ScreenText screen_;
  std::string line_;  // the screened text not yet written: the start of a line
};

// Appends `text` as a whole text body (TextBody over one piece).
void append_text_body(std::string& out, std::string_view text, bool mime);
