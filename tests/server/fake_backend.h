// A backend for tests: databases held in memory, or read from TSV files
// (one database per file, named after it) and read again on reopen().
// Words are compared with ASCII letters folded, so 'apple' finds "Apple".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/backend.h"

struct FakeEntry {
  std::string headword;
  std::string text;
};

struct FakeDatabase {
  FakeDatabase() = default;
  FakeDatabase(DatabaseInfo info, std::vector<FakeEntry> entries, bool broken = false)
      : info(std::move(info)), entries(std::move(entries)), broken(broken) {}

  DatabaseInfo info;
  std::vector<FakeEntry> entries;  // in key order
  std::string path;                // the TSV it came from, if any
  bool broken = false;             // every lookup fails, as an unreadable file would
  // Texts can be read up to this byte and no further, as a file cut short
  // after its definitions were found.
  std::uint64_t readable_bytes = UINT64_MAX;
};

class FakeBackend : public Backend {
 public:
  explicit FakeBackend(std::vector<FakeDatabase> databases);

  // One database per file, named after it without ".tsv"; false with a
  // reason when the file cannot be read.
  static bool read_tsv(const std::string& path, FakeDatabase* db, std::string* error);

  const std::vector<DatabaseInfo>& databases() const override { return infos_; }
  DefineResult define(std::size_t db, std::string_view word) override;
  MatchResult match(std::size_t db, MatchKind strategy, std::string_view word, std::size_t limit) override;
  std::vector<ReopenOutcome> reopen() override;

  std::size_t last_match_limit = 0;  // what the last match() was asked for

 private:
  std::vector<FakeDatabase> databases_;
  std::vector<DatabaseInfo> infos_;
};

// Whether `a` and `b` are at most one insertion, deletion or substitution
// of a byte apart.
bool within_one_edit(std::string_view a, std::string_view b);

// `s` with ASCII letters in lower case.
std::string fold_ascii(std::string_view s);
