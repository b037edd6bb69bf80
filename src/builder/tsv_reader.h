// Entries from TSV: one `headword<TAB>article` a line. In the article,
// \n, \t, \r and \\ stand for a line break, a tab, a carriage return and a
// backslash. CRLF line ends are accepted and blank lines skipped.
#pragma once

#include <string>
#include <vector>

#include "builder/entry.h"
#include "builder/progress.h"

// Appends the entries of `path` ("-" for standard input) to `entries`.
// Throws BuildError naming the line on a line without a tab, a NUL byte
// in a headword, or an unknown escape.
void read_tsv(const std::string& path, std::vector<Entry>& entries, Progress& progress);

// The article text for a TSV field, escapes resolved. Returns false and
// sets *reason when the field holds an escape that means nothing.
bool unescape_article(const std::string& field, std::string* article, std::string* reason);

// The TSV field for an article: the inverse of unescape_article.
std::string escape_article(const std::string& article);
