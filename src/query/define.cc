// Defining a word: its forms, their keys, and the entries behind each key.
#include "query/define.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "dictfile/entry_table.h"
#include "dictfile/format.h"
#include "query/key_entries.h"

namespace {

// What the key shows, under the key, in a file without an entry table.
lexitab_status whole_record(const lexitab* dict, const QueryForm& form, std::int32_t article_offset, bool read,
                            std::vector<EntryDefinition>* definitions, lexitab_fault* fault) {
  std::int32_t length = 0;
  lexitab_status status = lexitab_article_length(dict, article_offset, &length, fault);
  if (status != LEXITAB_OK) return status;
  const std::int64_t text_offset = std::int64_t{article_offset} + ARTICLE_LENGTH_SIZE;
  EntryDefinition d{form.key, form.form, form.key, {}, std::string(), text_offset, static_cast<std::size_t>(length)};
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

}  // namespace

lexitab_status define_word(const lexitab* dict, std::string_view word, KeyDeriver& deriver,
                           std::vector<EntryDefinition>* definitions, lexitab_fault* fault,
                           const DefineOptions& options) {
  lexitab_info info;
  lexitab_status status = lexitab_get_info(dict, &info);
  if (status != LEXITAB_OK) return status;
  const bool described = info.description_status == LEXITAB_OK;
  const bool by_entry = described && options.entry_table;
  std::set<std::uint32_t> entries_given;
  std::set<std::int32_t> records_given;
  std::size_t before = definitions->size();
  for (const QueryForm& form : query_forms(word, described ? info.key_forms : 0, deriver)) {
    lexitab_entry entry;
    status = lexitab_get(dict, form.key.data(), form.key.size(), &entry, fault);
    if (status == LEXITAB_NOT_FOUND) continue;
    if (status != LEXITAB_OK) return status;
    if (by_entry) {
      lexitab_status read = LEXITAB_OK;
      status = key_entries(
          dict, form.key, entry.article_offset, info.key_forms, deriver,
          [&](const lexitab_headword& h) {
            if (!entries_given.insert(h.entry).second) return true;
            EntryDefinition d{form.key, form.form, std::string(), {}, std::string(), h.text_offset, h.text_length};
            std::string_view headword;
            std::vector<std::string_view> aliases;
            split_entry_names(h.names, h.names_length, &headword, &aliases);
            d.headword = headword;
            d.aliases.assign(aliases.begin(), aliases.end());
            if (options.read_articles) {
              d.article.resize(h.text_length);
              read = lexitab_read_bytes(dict, h.text_offset, d.article.data(), d.article.size(), fault);
              if (read != LEXITAB_OK) return false;
            }
            definitions->push_back(std::move(d));
            return true;
          },
          fault, options.max_record_entries);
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
