// An entry's data as sdcv shows it: its definition text, made field by
// field from the data as the .dict holds it. Learnt by running Debian's
// sdcv 0.5.2 on dictionaries made for the purpose, field type by field
// type; README.md ("lexitab sdcv") lists what is shown otherwise here.
#pragma once

#include <string>
#include <string_view>

// Appends to *out the definition sdcv prints for one entry's `data`, in a
// dictionary whose .ifo gives `sametypesequence` (empty: each field starts
// with its type byte). With `color`, as sdcv -c prints it outside JSON.
//
// Each text field that is not empty gives: m, l, w and h a line break and
// the text as it stands; y and k the text alone; t a line break and the
// text in brackets ("[...]", bold with color); g and x a line break and the
// text with its markup taken out (every "<...>"; a "<" without its ">" is
// dropped alone; "<k>...</k>" with what it holds), &amp; &lt; &gt; &quot;
// and &apos; decoded, other references kept, and, with color, <b>, <kref>,
// <abr>, <ex>, <i> and <tr> shown by terminal escapes. A binary field, or a
// type sdcv has no rule for, ends the definition.
void append_definition(std::string_view data, std::string_view sametypesequence, bool color, std::string* out);
