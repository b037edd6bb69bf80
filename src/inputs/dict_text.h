// The files of dictd, StarDict, DSL and XDXF inputs, read front to back:
// through zlib, which decompresses gzip (a dictzip .dict.dz is gzip) and
// passes a plain file through as it is, or, in a build without zlib, plain
// files only. Only regular files are read: a device (/dev/zero), a FIFO or
// a directory is refused, as what such a file holds may never end. Readers
// keep what their entries need and no more: read_text_prefix stops once it
// has the bytes asked for, read_dict_text keeps the stretch the entries
// reach and reads on only to check the rest of a compressed file. What a
// compressed file gives is held only up to a bound on its expansion, past
// which it is refused as a decompression bomb.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

class InputText {
 public:
  // Opens `path`, without waiting for a writer if it is a FIFO. Throws
  // BuildError naming it when it cannot be opened, when it is not a regular
  // file, or, in a build without zlib, when its name ends in .dz or .gz.
  explicit InputText(const std::string& path);
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;

  // Reads up to `n` bytes; 0 at the end of the text, by when a compressed
  // file's trailer (CRC-32 and length) has been checked. Throws BuildError
  // naming the file when it is truncated, corrupt or cannot be read.
  std::size_t read(char* into, std::size_t n);

  // The size of the whole text when it is known before reading it: a
  // plain file's; -1 for a compressed one.
  std::int64_t known_size() const;

  // The size the text likely has, for memory reserved at once: a plain
  // file's, or the size a gzip trailer gives held to what deflate can expand
  // the file to. A wrong hint costs only growth.
  std::uint64_t size_hint() const;

  // The most of the text a reader may hold: for a compressed file,
  // MAX_EXPANSION times the file's size or EXPANSION_ALLOWANCE bytes,
  // whichever is more (real dictionaries expand 3 to 12 times; deflate at
  // most about 1032); no bound for a plain file, whose size bounds it.
  std::uint64_t most_held() const;
  static constexpr std::uint64_t MAX_EXPANSION = 100;
  static constexpr std::uint64_t EXPANSION_ALLOWANCE = std::uint64_t{1} << 24;

  const std::string& path() const { return path_; }

 private:
  struct State;  // zlib's stream, or a plain descriptor
  struct Close {
    void operator()(State* state) const;
  };
  std::string path_;
  std::unique_ptr<State, Close> state_;
};

// Opens `path` for reading as InputText does, refusing what is not a regular
// file; gives the descriptor and the file's size. Throws BuildError.
int open_regular_file(const std::string& path, std::uint64_t* size);

// Opens `path` with `flags` (and O_CLOEXEC) and gives what it is in `info`;
// throws BuildError naming the path when either fails.
int open_and_stat(const std::string& path, int flags, struct stat* info);

// Reads from `in` up to `limit` bytes in all and sets *longer when the text
// goes on past them: one byte more is read to tell, and nothing after it,
// so that a file far longer than it claims costs nothing. Memory is
// reserved at once for what the text likely holds, at most `limit`. Throws
// BuildError, before holding more, when the text kept would pass
// in.most_held() (a decompression bomb).
std::string read_text_prefix(InputText& in, std::uint64_t limit, bool* longer);

// A `keep` for read_dict_text: the whole text.
constexpr std::uint64_t WHOLE_TEXT = UINT64_MAX;

// The first `keep` bytes of the text at `path` (all of it when it is
// shorter), with *size set to the size of the whole text. The rest is read
// too, and dropped, so that damage anywhere in a compressed file is found
// (a .dict.dz cut before its trailer is refused even when every article
// lies before the cut), while memory holds only what is kept. Throws
// BuildError.
std::string read_dict_text(const std::string& path, std::uint64_t keep, std::uint64_t* size);

// Whether this build reads compressed files (it needs zlib).
bool compressed_dict_available();
