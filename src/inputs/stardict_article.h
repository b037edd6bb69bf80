// The data of one StarDict entry turned into article text: its fields
// decoded, text fields kept (markup rendered, or as they are) and joined
// by a line break, binary fields left out and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class MarkupMode {
  render,  // Pango, HTML and XDXF fields rendered to plain text, every field trimmed
  keep,    // every text field stored as it is
  raw,     // the entry's data as the .dict holds it, types and binary fields included, for
           // `lexitab sdcv`, which renders it as sdcv does (its synonyms are stored
           // differently too: see read_stardict_input)
};

// In raw mode a synonym is stored as an alias of its entry made of this
// byte and the synonym's full case fold, so that it never meets a
// headword's key (see stardict_input.cc).
constexpr char RAW_SYNONYM_PREFIX = '\x01';

struct ArticleFormat {
  std::string sametypesequence;  // empty: each field starts with its type byte
  MarkupMode markup = MarkupMode::render;
};

struct FieldCounts {
  std::uint64_t text = 0;    // text fields kept
  std::uint64_t binary = 0;  // binary fields (upper-case types) left out
};

// Whether a field type is text: a lower-case letter. m, l, g, t, x, y, k,
// w, h, n and r are the ones the format defines; any other lower-case type
// is a NUL-terminated string too and is kept as it is. Upper-case types
// (W, P, X, ...) are binary.
bool is_text_field(char type);

// Appends to *out the article that the data of one entry stands for and
// adds its fields to *counts.
//
// With a sametypesequence, the types come from it and the last field runs
// to the end of the data (trailing NUL bytes dropped); otherwise each field
// starts with its type byte. A text field ends at its NUL, a binary one has
// a 32-bit big-endian size before it. In render mode, g (Pango), h (HTML)
// and x (XDXF) fields are rendered, each field is trimmed of white space at
// its ends and empty ones are left out; in keep mode fields are joined as
// they are; in raw mode the fields are checked and counted, and the data
// is appended as it stands.
//
// Returns false, with *reason and the offset in `data` where the fault
// lies in *fault_at, for a type byte that is not a letter, a text field
// without its NUL, a binary field whose size runs past the data, or data
// that ends before every type of the sametypesequence has its field.
bool decode_stardict_data(std::string_view data, const ArticleFormat& format, std::string* out,
                          FieldCounts* counts, std::string* reason, std::size_t* fault_at);
