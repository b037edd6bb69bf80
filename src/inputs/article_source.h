// Reading articles back from the inputs they were read from: TSV fields
// (escapes resolved), stretches of a dictd text held whole, or articles a
// reader makes anew from what it holds (a StarDict entry's fields).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inputs/entry.h"

// Appends the article of content `c` to `out`, read by a positioned read
// from its TSV file, copied from its text or made by its source's decoder.
// Throws BuildError when the source cannot be read or no longer holds an
// article of the length it had.
void read_content(const InputTable& table, std::uint32_t c, std::string& out);

// The content of an article whose text a reader holds: one read before
// with the same bytes (found by hash, then read back into *scratch and
// compared), else a new one lying at `content` (which a reader that sets
// the article aside only now may still change: a content is new when the
// table's contents grew).
std::uint32_t content_of_text(InputTable& table, std::string_view article, const Content& content,
                              std::string* scratch);

// Reads articles while the dictionary is written: through a large window
// moving forward over each TSV file for articles asked for in the order
// they lie there, by positioned reads for the others (the later pieces of
// a record that joins several). Every article is checked against the length
// it had when first read: an input changed in between (edited in place,
// even to the same size) would otherwise give a file whose offsets do not
// fit its articles.
class ArticleFetcher {
 public:
  explicit ArticleFetcher(const InputTable& table);
  ~ArticleFetcher();
  // Appends the article of content `c`, which lies where `content` says
  // (the table's entry for it, which the caller may have set aside), to
  // `out`, read forward when `in_order` (every such call asks for a
  // content after the last one); throws BuildError.
  void append(std::uint32_t c, const Content& content, bool in_order, std::string& out);

 private:
  struct Forward;
  const InputTable& table_;
  std::unique_ptr<Forward> forward_;  // made at the first TSV article read in order
  std::string field_;
};
