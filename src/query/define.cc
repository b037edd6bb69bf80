// Defining a word: its forms, their keys, and the entries behind each key.
#include "query/define.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <set>

#include "dictfile/format.h"
#include "query/key_entries.h"
#include "query/stemming.h"

namespace {

// What the key shows, under the key, in a file without an entry table.
lexitab_status whole_record(const lexitab* dict, const QueryForm& form, std::int32_t article_offset, bool read,
                            std::vector<EntryDefinition>* definitions, lexitab_fault* fault) {
  std::int32_t length = 0;
  lexitab_status status = lexitab_article_length(dict, article_offset, &length, fault);
  if (status != LEXITAB_OK) return status;
  const std::int64_t text_offset = std::int64_t{article_offset} + ARTICLE_LENGTH_SIZE;
  EntryDefinition d{form.key, form.form, form.key, {}, std::string(), {}, text_offset, static_cast<std::size_t>(length)};
  if (read) {
    char* text = nullptr;
    std::size_t read_length = 0;
    status = lexitab_read_article_alloc(dict, article_offset, &text, &read_length, fault);
    if (status != LEXITAB_OK) return status;
    d.article.assign(text, read_length);
    lexitab_free(text);
  }
  definitions->push_back(std::move(d));
  return LEXITAB_OK;
}

// Whether two articles of the file are the same bytes: by where they lie,
// and else by reading both, a piece at a time (an answer read as it is
// sent holds no article whole).
lexitab_status same_text(const lexitab* dict, const EntryDefinition& a, const EntryDefinition& b, bool* same,
                         lexitab_fault* fault) {
  *same = a.text_length == b.text_length;
  if (!*same || a.text_offset == b.text_offset) return LEXITAB_OK;
  if (!a.article.empty() || !b.article.empty() || a.text_length == 0) {
    *same = a.article == b.article;
    return LEXITAB_OK;
  }
  char x[4096], y[4096];
  for (std::size_t at = 0; at < a.text_length && *same; at += sizeof x) {
    std::size_t n = std::min(sizeof x, a.text_length - at);
    lexitab_status s = lexitab_read_bytes(dict, a.text_offset + static_cast<std::int64_t>(at), x, n, fault);
    if (s == LEXITAB_OK) s = lexitab_read_bytes(dict, b.text_offset + static_cast<std::int64_t>(at), y, n, fault);
    if (s != LEXITAB_OK) return s;
    *same = std::memcmp(x, y, n) == 0;
  }
  return LEXITAB_OK;
}

// The entries of `word` and its forms, each once, appended.
lexitab_status define_forms(const lexitab* dict, std::string_view word, KeyDeriver& deriver,
                            std::vector<EntryDefinition>* definitions, lexitab_fault* fault,
                            const DefineOptions& options, std::set<std::uint32_t>& entries_given,
                            std::set<std::int32_t>& records_given, std::size_t first_of_file) {
  lexitab_info info;
  lexitab_status status = lexitab_get_info(dict, &info);
  if (status != LEXITAB_OK) return status;
  const bool described = info.description_status == LEXITAB_OK;
  const bool by_entry = described && options.entry_table;
  std::size_t before = definitions->size();
  KeyEntries key_entries(dict, info.key_forms, deriver, options.max_record_entries);
  for (const QueryForm& form : query_forms(word, described ? info.key_forms : 0, deriver)) {
    lexitab_entry entry;
    status = lexitab_get(dict, form.key.data(), form.key.size(), &entry, fault);
    if (status == LEXITAB_NOT_FOUND) continue;
    if (status != LEXITAB_OK) return status;
    if (by_entry) {
      lexitab_status read = LEXITAB_OK;
      status = key_entries.find(
          form.key, entry.article_offset,
          [&](const KeyEntry& e) {
            if (!entries_given.insert(e.entry).second) return true;
            EntryDefinition d{form.key, form.form, std::string(e.headword), {}, std::string(), {},
                              e.text_offset, e.text_length};
            d.aliases.assign(e.aliases->begin(), e.aliases->end());
            if (options.read_articles) {
              d.article.resize(e.text_length);
              read = lexitab_read_bytes(dict, e.text_offset, d.article.data(), d.article.size(), fault);
              if (read != LEXITAB_OK) return false;
            }
            // An article given already, under another headword, is not
            // given again: that headword is one more name of it.
            for (std::size_t i = first_of_file; i < definitions->size(); ++i) {
              EntryDefinition& earlier = (*definitions)[i];
              bool same = false;
              read = same_text(dict, earlier, d, &same, fault);
              if (read != LEXITAB_OK) return false;
              if (same) {
                if (d.headword != earlier.headword) earlier.aliases.push_back(d.headword);
                return true;
              }
            }
            definitions->push_back(std::move(d));
            return true;
          },
          fault);
      if (read != LEXITAB_OK) return read;
      if (status == LEXITAB_OK) continue;
      if (status != LEXITAB_NOT_FOUND) return status;
      // A record the table names no entry of the key in: what the key
      // shows, as in a file without a table.
    }
    if (!records_given.insert(entry.article_offset).second) continue;
    status = whole_record(dict, form, entry.article_offset, options.read_articles, definitions, fault);
    if (status != LEXITAB_OK) return status;
  }
  return definitions->size() > before ? LEXITAB_OK : LEXITAB_NOT_FOUND;
}

}  // namespace

lexitab_status define_word(const lexitab* dict, std::string_view word, KeyDeriver& deriver,
                           std::vector<EntryDefinition>* definitions, lexitab_fault* fault,
                           const DefineOptions& options) {
  std::set<std::uint32_t> entries_given;
  std::set<std::int32_t> records_given;
  const std::size_t first_of_file = definitions->size();
  lexitab_status status =
      define_forms(dict, word, deriver, definitions, fault, options, entries_given, records_given, first_of_file);
  if (status != LEXITAB_NOT_FOUND || options.stemmers == nullptr) return status;
  std::string language = file_language(dict);
  for (const std::string& root : options.stemmers->roots(language, word)) {
    std::size_t before = definitions->size();
    lexitab_status s =
        define_forms(dict, root, deriver, definitions, fault, options, entries_given, records_given, first_of_file);
    if (s != LEXITAB_OK && s != LEXITAB_NOT_FOUND) return s;
    for (std::size_t i = before; i < definitions->size(); ++i) (*definitions)[i].root = root;
    if (s == LEXITAB_OK) status = LEXITAB_OK;
  }
  return status;
}
