// Entries from TSV: one `headword<TAB>article` a line. In the article,
// \n, \t, \r and \\ stand for a line break, a tab, a carriage return and a
// backslash. CRLF line ends are accepted and blank lines skipped. A line
// `alias<TAB>\=headword` (an article field starting with \=, which no
// article may) gives the entry of `headword` one more key, `alias`.
#pragma once

#include <cstdint>
#include <string>

#include "inputs/entry.h"
#include "platform/progress.h"

// Marks an alias line's article field: the headword follows, as it stands.
constexpr char ALIAS_MARK[] = "\\=";
constexpr std::size_t ALIAS_MARK_LENGTH = 2;

// Appends the lines and alias lines of `path` ("-": standard input, copied
// aside so that its articles can be read again) to `table`. Throws
// BuildError naming the line on a line without a tab, a NUL byte in a
// headword or alias, an unknown escape, or, when `names_must_be_utf8`, a
// headword or alias that is not UTF-8.
void read_tsv(const std::string& path, InputTable& table, bool names_must_be_utf8, Progress& progress);

// Checks a TSV article field and gives the length of the article it stands
// for. Returns false and sets *reason when the field holds an escape that
// means nothing.
bool measure_article(const char* field, std::size_t n, std::uint64_t* length, std::string* reason);

// Appends the article a checked field stands for, escapes resolved.
void append_unescaped(const char* field, std::size_t n, std::string& out);

// The article for a TSV field, escapes resolved; false with a reason when
// the field holds an unknown escape.
bool unescape_article(const std::string& field, std::string* article, std::string* reason);

// The TSV field for an article: the inverse of unescape_article.
std::string escape_article(const std::string& article);
