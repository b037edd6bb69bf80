// A StarDict dictionary as input of a build: every .idx entry a line,
// every .syn word an alias line of the entry it names (so it shares that
// entry's article record), the .ifo's book name and the rest the
// dictionary's name and description. Articles are not held: the .dict is,
// and each article is decoded from it again when the dictionary is written.
//
// In raw mode (for `lexitab sdcv`) a synonym is stored as sdcv looks it up:
// under its full case fold (after RAW_SYNONYM_PREFIX), for the entry of the
// last synonym in the .syn with that fold, which is the one sdcv answers
// with.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "inputs/article_source.h"
#include "inputs/input_formats.h"
#include "inputs/stardict_reader.h"
#include "keys/case_map.h"
#include "keys/language_tag.h"
#include "keys/utf8.h"

namespace {

// An .idx entry as read: what its line and content need once the book,
// whose .dict gives its article again, is at hand.
struct ReadEntry {
  StringStore::Ref headword;
  std::uint64_t data_offset;
  std::uint32_t data_size;
  std::uint32_t article_length;
  std::uint64_t article_hash;
  std::uint32_t same_data_as;  // an earlier entry whose content it takes, or its own number
};

// The first name that is not UTF-8 where names must be: refused once the
// reader has named its files.
struct BadName {
  bool found = false;
  bool synonym = false;
  std::uint64_t position = 0;  // in the .idx or .syn
  std::uint64_t number = 0;    // of the entry or synonym
};

}  // namespace

void read_stardict_input(const std::string& path, const ReadSettings& settings, InputTable& table,
                         Progress& progress) {
  auto source = static_cast<std::uint32_t>(table.sources.size());
  std::vector<ReadEntry> entries;
  BadName bad;
  std::uint64_t synonym_number = 0;
  const bool raw = settings.markup == MarkupMode::raw;
  struct FoldedSynonym {
    std::uint32_t entry;
    std::uint64_t syn_position;
  };
  std::unordered_map<std::string, FoldedSynonym> folded_synonyms;  // raw mode: the last synonym of each fold
  std::vector<const std::string*> folds_in_order;                   // each fold, where it was first met
  std::string fold;
  auto on_entry = [&](const StardictEntry& e) {
    if (settings.names_must_be_utf8 && !bad.found && !valid_utf8(e.headword)) {
      bad = {true, false, e.idx_position, e.number};
    }
    ReadEntry read{table.strings.add(e.headword), e.data_offset, e.data_size, 0, 0, e.same_data_as};
    if (e.same_data_as != e.number) {  // its article is that entry's, not handed on again
      read.article_length = entries[e.same_data_as].article_length;
      read.article_hash = entries[e.same_data_as].article_hash;
    } else {
      if (e.article.size() > UINT32_MAX) {  // lengths are kept in 32 bits
        throw BuildError(path + ": entry #" + std::to_string(e.number) + ": article longer than 4 GiB");
      }
      read.article_length = static_cast<std::uint32_t>(e.article.size());
      read.article_hash = article_hash(e.article.data(), e.article.size());
    }
    entries.push_back(read);
    progress.update("reading entries", table.lines.size() + entries.size());
  };
  auto on_synonym = [&](const StardictSynonym& s) {
    if (settings.names_must_be_utf8 && !bad.found && !valid_utf8(s.word)) {
      bad = {true, true, s.syn_position, synonym_number};
    }
    ++synonym_number;
    if (raw) {
      if (!map_case(s.word, CaseMapping::fold, &fold)) fold = s.word;
      fold.insert(fold.begin(), RAW_SYNONYM_PREFIX);
      auto [at, added] = folded_synonyms.insert_or_assign(fold, FoldedSynonym{s.entry, s.syn_position});
      if (added) folds_in_order.push_back(&at->first);
      return;
    }
    // The reader has checked that every synonym names an entry it handed on.
    table.aliases.push_back({table.strings.add(s.word), entries[s.entry].headword, source, s.syn_position});
  };
  auto book = std::make_shared<const StardictBook>(read_stardict(path, settings.markup, on_entry, on_synonym));
  if (bad.found) {
    throw BuildError(where(bad.synonym ? book->files.syn : book->files.idx, bad.position) +
                     (bad.synonym ? "synonym #" : "entry #") + std::to_string(bad.number) + ": " +
                     (bad.synonym ? "synonym" : "headword") + " is not valid UTF-8");
  }

  for (const std::string* f : folds_in_order) {
    const FoldedSynonym& s = folded_synonyms.at(*f);
    table.aliases.push_back({table.strings.add(*f), entries[s.entry].headword, source, s.syn_position});
  }
  folded_synonyms.clear();

  table.sources.push_back({.name = book->files.dict,
                           .text = {},
                           .first_content = static_cast<std::uint32_t>(table.contents.size()),
                           .decode = [book](const Content& c, std::string& out) {
                             stardict_article(*book, c.at, c.field_length, &out);
                           }});
  std::string article, earlier;
  const std::size_t first_line = table.lines.size();
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const ReadEntry& e = entries[n];
    if (e.same_data_as != n) {  // the content of the entry whose data it shares
      table.lines.push_back({e.headword, table.lines[first_line + e.same_data_as].content});
      continue;
    }
    bool decoded = false;
    std::uint32_t c = table.content_for(e.article_hash, Content{e.data_offset, e.data_size}, e.article_length,
                                        [&](std::uint32_t k) {
                                          if (table.article_lengths[k] != e.article_length) return false;
                                          if (!decoded) {
                                            article.clear();
                                            stardict_article(*book, e.data_offset, e.data_size, &article);
                                            decoded = true;
                                          }
                                          earlier.clear();
                                          read_content(table, k, earlier);
                                          return earlier == article;
                                        });
    table.lines.push_back({e.headword, c});
  }

  if (table.name.empty()) table.name = stardict_name(book->info);
  if (table.description.empty()) table.description = stardict_description(book->info);
  // "fr-en" names the headwords' language first; a region ("en-GB") is
  // not told apart from a second language, so the first subtag alone is taken.
  if (table.language.empty()) table.language = primary_language(book->info.lang);
  table.counts.stardict_inputs++;
  table.counts.synonyms += book->counts.synonyms;
  table.counts.binary_fields += book->counts.binary_fields;
  table.counts.entries_without_text += book->counts.entries_without_text;
}

std::vector<std::string> stardict_input_files(const std::string& path, const ReadSettings&) {
  StardictFiles f = stardict_files_beside(path);
  std::vector<std::string> files{f.ifo};
  for (const std::string* part : {&f.idx, &f.dict, &f.syn}) {
    if (!part->empty()) files.push_back(*part);
  }
  return files;
}
