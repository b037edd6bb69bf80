// The databases of lexitab serve: one liblexitab handle per file, opened
// at start and again on SIGHUP.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "keys/case_fold.h"
#include "query/stemming.h"
#include "server/backend.h"

// define and match may be called from several threads at once; reopen
// from one, while no other calls anything.
class LibraryBackend : public Backend {
 public:
  // `open_flags` are liblexitab's (LEXITAB_OPEN_KEEP_NODES keeps the pages
  // of nodes read, for the life of each handle).
  explicit LibraryBackend(unsigned open_flags = 0);
  ~LibraryBackend() override;
  LibraryBackend(const LibraryBackend&) = delete;
  LibraryBackend& operator=(const LibraryBackend&) = delete;

  // Opens every file, in order, as one database each. False, with
  // "FILE: reason" in *error, when one cannot be opened as a dictionary;
  // nothing is served then. A file that opens but whose entry table cannot
  // be used is served without it (its keys stand for headwords), which is
  // logged.
  bool open(const std::vector<std::string>& paths, std::string* error);

  const std::vector<DatabaseInfo>& databases() const override { return infos_; }
  DefineResult define(std::size_t db, std::string_view word) override;
  MatchResult match(std::size_t db, MatchKind strategy, std::string_view word, std::size_t limit) override;
  // Each file is opened again at its path; a database keeps its name, and
  // its description and info are read again. A file that fails keeps its
  // old handle.
  std::vector<ReopenOutcome> reopen() override;

  // Bytes of database `db`'s keys held in memory for the strategies the
  // tree does not answer along a path: none for a file that carries a
  // sound key list, which is read at each search instead.
  std::size_t keys_held(std::size_t db) const;

  struct Dictionary;

 private:
  unsigned open_flags_;
  // Shared with the answers being sent: a text read after a reopen comes
  // from the handle its definition was found in.
  std::vector<std::shared_ptr<const Dictionary>> files_;
  std::vector<DatabaseInfo> infos_;

  // Roots of words nothing else found, by the language a file's header
  // names; each language's Hunspell dictionary is loaded when a file of it
  // is opened, so that no request waits for it.
  Stemmers stemmers_;
  std::mutex stemmers_mutex_;
  void load_stemmer(const Dictionary& d);
};

// The most keys a MATCH reads for each name it may give: keys of one entry
// (its forms, its aliases) give one name.
constexpr std::size_t PREFIX_KEYS_PER_NAME = 16;

// The most entries of one record whose names are read: when byte-identical
// articles of more entries than this share one record, a key of theirs
// stands for its own name, so that no request reads the names of a whole
// dictionary.
constexpr std::size_t RECORD_ENTRIES_MAX = 1024;
