// Lingvo DSL source files: the text decoded to UTF-8 (UTF-16 or UTF-8 by
// their byte order mark, else as told), the #NAME and #..._LANGUAGE header,
// the cards (headword lines, then indented body lines), their `@`
// subentries, and a headword line's forms (optional parts expanded).
// Rendering a card's body is the markup renderer's job (dsl_markup.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Where the cleaned text's lines lie in the file: multi-line {{comments}}
// are removed from the text, so a line number is counted in the text and
// shifted by the line breaks the comments before it took away.
class DslLines {
 public:
  // The file's line of the byte at `offset` in the cleaned text.
  std::uint64_t line_of(std::string_view text, std::uint64_t offset) const;
  // Records that `removed` line breaks went away just before `offset`.
  void removed(std::uint64_t offset, std::uint64_t removed);
  // The line breaks removed at or before `offset` and after those the
  // last call counted; `*next` (0 at first) carries on from call to call,
  // for offsets that only grow.
  std::uint64_t removed_up_to(std::uint64_t offset, std::size_t* next) const;

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> removed_;  // (offset, line breaks removed there)
};

// Turns a DSL file's bytes into the UTF-8 text the card reader takes:
// decoded by its byte order mark (UTF-16LE, UTF-16BE, UTF-8), else by
// `encoding` ("utf-16le", "utf-16be", "utf-8" in any case, with or without
// '-', or any other name text_decoder_for takes, such as "cp1251", through
// ICU's converters), else, when `encoding` is empty, as UTF-16LE when the
// first character's second byte is zero (a header line, "#" then NUL),
// UTF-16BE when its first is, and UTF-8 otherwise. Then CR LF becomes LF
// and {{comments}} go, line breaks inside them too (`\{` is text, not a
// comment's start). `raw` is released once decoded, so that the file is
// not held twice longer than needed.
// Throws BuildError ("path:line: why") for UTF-16 or UTF-8 bytes that are
// not text (a cut UTF-16 code unit, a lone surrogate, malformed UTF-8) and
// a comment that never closes; BuildError ("path: why") for an encoding
// there is no converter for. A converter turns bytes its encoding does not
// define into U+FFFD.
std::string dsl_text(std::string raw, const std::string& encoding, const std::string& path, DslLines* lines);

// What the header lines (#NAME "...") at the top say.
struct DslHeader {
  std::string name, index_language, contents_language;
};

// A card as read: where its text lies in the cleaned text (from its first
// headword line to the end of its last body line, subentries included, or
// for a subentry from its `@` line to its last body line), its headword
// lines as written, and the file's line where it starts.
struct DslCard {
  std::uint64_t at = 0, length = 0;
  std::uint64_t line = 0;
  bool subentry = false;
  std::vector<std::string_view> headword_lines;  // a subentry's: the text after its '@'
};

// Reads the header and every card of `text`, handing each card to
// `on_card` (a card before its subentries). Throws BuildError
// ("path:line: why") for body text before any headword, a headword without
// a body, a subentry without a headword, and a card longer than 4 GiB.
// Holds one card's headword lines at a time.
void read_dsl_cards(std::string_view text, const std::string& path, const DslLines& lines, DslHeader* header,
                    const std::function<void(const DslCard&)>& on_card);

// The most optional parts one headword may have: each doubles its forms.
constexpr int DSL_MAX_OPTIONAL_PARTS = 6;

// The forms a headword line stands for: escapes resolved (`\(` is a
// parenthesis), {unsorted parts} and [tags] dropped, each (optional part)
// both kept and left out, runs of spaces made one, ends trimmed; the first
// form keeps every optional part, and no form is given twice or empty.
// Returns false with *why set for an unbalanced ( ) or { }, a nested
// optional part, more than DSL_MAX_OPTIONAL_PARTS of them, or no form that
// is not empty.
bool dsl_headword_forms(std::string_view line, std::vector<std::string>* forms, std::string* why);

// Splits one card's text (as DslCard delimits it) into its first headword
// line and its own body lines, those of its subentries left out.
void dsl_card_parts(std::string_view card, std::string_view* headword_line, std::vector<std::string_view>* body);
