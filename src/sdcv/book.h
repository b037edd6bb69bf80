// A StarDict dictionary as lexitab sdcv reads it: what its .ifo says, and
// the lexitab file made of it in raw mode (lexitab build --markup raw),
// which answers sdcv's lookups.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lexitab.h"

// What a .ifo says that sdcv shows or needs.
struct BookInfo {
  std::string ifo;  // its path
  std::string bookname;
  std::uint64_t wordcount = 0;
  std::string sametypesequence;
};

// Reads the .ifo at `path`: false when it is not one (no first line
// "StarDict's dict ifo file", or no bookname). Other keys are not checked
// here: the build checks the dictionary whole.
bool read_book_info(const std::string& path, BookInfo* info);

// The lexitab file beside a .ifo that lexitab sdcv takes: X.lexitab for
// X.ifo.
std::string beside_file(const std::string& ifo);

class Book {
 public:
  explicit Book(BookInfo info) : info_(std::move(info)) {}
  Book(Book&& other) noexcept;
  Book& operator=(Book&&) = delete;
  Book(const Book&) = delete;
  ~Book();

  const BookInfo& info() const { return info_; }

  // Opens the lexitab file: beside_file() when it holds the data raw and
  // is no older than any file of the dictionary, else the cache's (built
  // now, once, when there is none: cache.h). False with *why on failure.
  bool open(bool progress, std::string* why);

  struct Entry {
    std::string headword;
    std::string data;  // as the .dict holds it
  };

  // sdcv's lookup of a word in this dictionary: the entry of the synonym
  // whose case fold is the word's, else the entry whose headword is the
  // word's bytes. LEXITAB_OK with *entry, LEXITAB_NOT_FOUND, or the fault
  // of a damaged file.
  lexitab_status find(std::string_view word, Entry* entry, lexitab_fault* fault);

  // Calls `take` with every headword, in the .idx's order. The status of
  // the read (LEXITAB_OK, or a fault).
  lexitab_status each_headword(const std::function<void(std::string_view)>& take, lexitab_fault* fault);

  // A fault was met: the cached file is built again and opened. False when
  // it was not the cache's, or cannot be.
  bool rebuild(bool progress, std::string* why);

 private:
  BookInfo info_;
  lexitab* dict_ = nullptr;
  bool cached_ = false;
  std::string key_;
};
