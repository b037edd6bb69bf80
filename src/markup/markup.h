// Markup of dictionary articles turned into plain text a terminal can show:
// Pango markup, HTML and XDXF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class MarkupKind {
  pango,  // inline tags only; white space and line breaks are the text's own
  html,   // white space runs collapse to one space; <br> and blocks break lines
  xdxf,   // white space and line breaks are the text's own; <br> and <def> break lines
};

// Appends to *out the text of `markup`: tags removed, character references
// decoded (once), a line break for each <br> and one at each start and end
// of a block element (where the text is not already at a line start).
// HTML drops the content of <script>, <style> and comments and keeps white
// space as it is inside <pre>; CDATA sections are text, taken as they stand.
//
// Never fails. A '<' that starts no complete tag, and a '&' that starts no
// complete reference, are text as they stand, so nothing of a malformed
// article is lost. Runs in time linear in markup.size(); `*work`, when
// given, is increased by the bytes examined, so that tests can hold it to
// that bound.
void render_markup(std::string_view markup, MarkupKind kind, std::string* out, std::uint64_t* work = nullptr);
