// The bytes of DICT responses: status lines, quoted strings and text
// bodies, every line within the protocol's 1024 bytes and ended by CRLF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Appends `text` as a text body: the MIME header first when `mime`; then
// each line (split at LF, a CR before the LF dropped, no empty line made
// by a final LF) with a leading period doubled and CRLF after it; lines
// longer than DICT_TEXT_LINE_MAX broken after the last space that keeps
// the piece within it, or else at a UTF-8 boundary, so that joining the
// pieces gives the line back; then the terminating ".\r\n".
void append_text_body(std::string& out, std::string_view text, bool mime);
