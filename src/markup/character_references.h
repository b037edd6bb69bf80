// Character references of markup (&amp;, &#233;, &#xE9;) and the UTF-8
// they stand for. The named ones are the 252 entities of HTML 4 and XML's
// &apos;.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How a reference is read: HTML maps the numbers 128..159 to the characters
// Windows-1252 puts there, as browsers do; XML (Pango, XDXF) does not.
enum class ReferenceRules { html, xml };

// The longest reference decoded, '&' and ';' included; a longer one is left
// as it is.
constexpr std::size_t MAX_REFERENCE_LENGTH = 40;

// The code point of a named entity (the name without '&' and ';'), or 0 if
// the name is not one.
char32_t named_entity(std::string_view name);

// REQUIRES: text starts with '&'.
// Decodes the reference at the start of `text` and appends its UTF-8 to
// *out. Returns the bytes it took, or 0 when `text` does not start with a
// complete reference (no ';' within MAX_REFERENCE_LENGTH bytes, an unknown
// name, no digits), which is then text as it stands. A number that names no
// character a terminal may show (0, a surrogate, past U+10FFFF, a control
// other than tab, line feed and carriage return) gives U+FFFD.
std::size_t decode_reference(std::string_view text, ReferenceRules rules, std::string* out);

// (Code points are written as UTF-8 by append_utf8, keys/utf8.h.)
