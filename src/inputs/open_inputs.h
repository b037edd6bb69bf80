// The TSV files a build reads articles from again when it writes the
// dictionary, held open a few at a time, so that a build of any number of
// inputs needs few descriptors; and the copies of inputs that can be read
// only once (standard input, pipes), all in one unnamed file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class OpenInputs {
 public:
  static constexpr std::uint32_t NONE = UINT32_MAX;
  static constexpr std::uint32_t COPIES = UINT32_MAX - 1;  // the file of copies, as a file number
  static constexpr std::size_t LIMIT = 16;  // files held open at once, besides the copies

  OpenInputs() = default;
  ~OpenInputs();
  OpenInputs(const OpenInputs&) = delete;
  OpenInputs& operator=(const OpenInputs&) = delete;

  // Takes `fd`, open for reading the file `path` names, and gives the
  // file's number. Throws BuildError when it cannot be looked at.
  std::uint32_t add(const std::string& path, int fd);

  // A descriptor to read file `n` (or COPIES) by positioned reads, valid
  // until the next call. A file closed to make room for others is opened
  // again by its name; throws BuildError when it cannot be, or when the name
  // no longer leads to the file first read.
  int fd(std::uint32_t n);

  // Copies what `from` holds, to its end, behind the copies made so far;
  // gives where the copy starts in the file of copies. `name` and `what`
  // name the input in messages ("-", "standard input"). Throws BuildError.
  std::uint64_t copy_aside(int from, const std::string& name, const std::string& what);

  // Appends `n` bytes behind the copies made so far (a reader's own text
  // set aside: MDict's articles); gives where they start. `what` names them
  // in messages. Throws BuildError.
  std::uint64_t append_copy(const char* bytes, std::size_t n, const std::string& what);

 private:
  // Closes the file used longest ago when LIMIT are open.
  void make_room();

  struct File {
    std::string path;
    dev_t device;
    ino_t inode;
    int fd;                 // -1 while closed
    std::uint64_t used;     // when last asked for, to close the one used longest ago
  };
  std::vector<File> files_;
  std::vector<std::uint32_t> open_;  // numbers of the files open now, at most LIMIT
  std::uint64_t clock_ = 0;
  std::FILE* copies_ = nullptr;
  std::uint64_t copies_end_ = 0;
};
