// The body of a Lingvo DSL card turned into plain text a terminal can show,
// beside the HTML, Pango and XDXF renderers of markup.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What rendering left out, for the build's summary.
struct DslRenderCounts {
  std::uint64_t media = 0;  // [s]...[/s] references to sounds and pictures, skipped
};

// Appends to *out the text of a card's body lines (each as written, its
// indentation included), one line each: the indentation dropped, [m1]..[m9]
// (and [m], the same as [m1]) at a line's start giving two spaces a level,
// every other tag ([b], [i], [trn], [ex], [com], [p], [ref], [c ...],
// [lang ...], [*], ...) dropped with its text kept, [s]...[/s] dropped with
// its content and counted, <<ref>> kept as its text, `~` (and `^~`) as
// `headword`, escapes (`\[`, `\~`, `\\`, ...) as the character they escape.
// Lines that render empty are left out; trailing spaces are trimmed.
//
// Never fails: a '[' that starts no tag on its line is text, and so is a
// "<<" without its ">>". Runs in time linear in the lines' length.
void render_dsl_body(const std::vector<std::string_view>& lines, std::string_view headword, std::string* out,
                     DslRenderCounts* counts);
