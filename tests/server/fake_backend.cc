// The test backend: linear scans over a few entries.
#include "fake_backend.h"

#include <fstream>
#include <memory>

#include "inputs/tsv_reader.h"
#include "server/database_names.h"

std::string fold_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool within_one_edit(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (i == a.size()) return true;
  if (a.size() == b.size()) return a.substr(i + 1) == b.substr(i + 1);
  return a.substr(i) == b.substr(i + 1);
}

FakeBackend::FakeBackend(std::vector<FakeDatabase> databases) : databases_(std::move(databases)) {
  for (const FakeDatabase& db : databases_) infos_.push_back(db.info);
}

bool FakeBackend::read_tsv(const std::string& path, FakeDatabase* db, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  FakeDatabase read;
  read.path = path;
  std::string stem = path.size() > 4 && path.compare(path.size() - 4, 4, ".tsv") == 0 ? path.substr(0, path.size() - 4) : path;
  read.info.name = wanted_database_name("", stem);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::size_t tab = line.find('\t');
    // Alias lines give keys, which the test words do without.
    if (tab != std::string::npos && line.compare(tab + 1, ALIAS_MARK_LENGTH, ALIAS_MARK) == 0) continue;
    std::string article, why;
    if (tab == std::string::npos || !unescape_article(line.substr(tab + 1), &article, &why)) {
      *error = path + ":" + std::to_string(number) + ": " + (tab == std::string::npos ? "no tab" : why);
      return false;
    }
    read.entries.push_back({line.substr(0, tab), article});
  }
  read.info.description = "Test words from " + read.info.name + " (" + std::to_string(read.entries.size()) + ")";
  read.info.info = read.info.name + ": " + std::to_string(read.entries.size()) + " entries\nread from " + path + "\n";
  *db = std::move(read);
  return true;
}

DefineResult FakeBackend::define(std::size_t db, std::string_view word) {
  DefineResult result;
  const FakeDatabase& d = databases_.at(db);
  if (d.broken) {
    result.error = "cannot read the file";
    return result;
  }
  std::string folded = fold_ascii(word);
  for (const FakeEntry& e : d.entries) {
    if (fold_ascii(e.headword) != folded) continue;
    auto text = std::make_shared<const std::string>(e.text);
    const std::uint64_t readable = d.readable_bytes;
    TextReader read = [text, readable](std::uint64_t at, char* buffer, std::size_t n, std::string* error) {
      if (at + n > readable) {
        *error = "the file ends at byte " + std::to_string(readable) + " of the text";
        return false;
      }
      text->copy(buffer, n, static_cast<std::size_t>(at));
      return true;
    };
    result.definitions.push_back({e.headword, text->size(), std::move(read)});
  }
  return result;
}

MatchResult FakeBackend::match(std::size_t db, MatchKind strategy, std::string_view word, std::size_t limit) {
  last_match_limit = limit;
  MatchResult result;
  const FakeDatabase& d = databases_.at(db);
  if (d.broken) {
    result.error = "cannot read the file";
    return result;
  }
  std::string folded = fold_ascii(word);
  for (const FakeEntry& e : d.entries) {
    if (result.keys.size() == limit) break;
    std::string key = fold_ascii(e.headword);
    bool hit = false;
    if (strategy == MatchKind::exact) {
      hit = key == folded;
    } else if (strategy == MatchKind::prefix) {
      hit = key.compare(0, folded.size(), folded) == 0;
    } else if (strategy == MatchKind::substring) {
      hit = key.find(folded) != std::string::npos;
    } else if (strategy == MatchKind::suffix) {
      hit = key.size() >= folded.size() && key.compare(key.size() - folded.size(), folded.size(), folded) == 0;
    } else if (strategy == MatchKind::lev) {
      hit = within_one_edit(key, folded);
    }  // the others find nothing here
    if (hit && (result.keys.empty() || result.keys.back() != e.headword)) result.keys.push_back(e.headword);
  }
  return result;
}

std::vector<ReopenOutcome> FakeBackend::reopen() {
  std::vector<ReopenOutcome> outcomes;
  for (FakeDatabase& db : databases_) {
    ReopenOutcome o{db.info.name, false, ""};
    if (db.path.empty()) {
      o.reopened = true;
    } else {
      FakeDatabase fresh;
      if (read_tsv(db.path, &fresh, &o.message)) {
        fresh.info.name = db.info.name;
        db = std::move(fresh);
        o.reopened = true;
      }
    }
    outcomes.push_back(o);
  }
  infos_.clear();
  for (const FakeDatabase& db : databases_) infos_.push_back(db.info);
  return outcomes;
}
