// Reading dictd text in a build without zlib: plain .dict files only.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "builder/dict_text.h"
#include "builder/entry.h"

std::string read_dict_text(const std::string& path, std::uint64_t, std::uint64_t) {
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".dz") == 0) {
    throw BuildError(path + ": compressed .dict.dz needs zlib, and this lexitab was built without it");
  }
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) throw BuildError(path + ": " + std::strerror(errno));
  // Reserved at once (a plain file's size), so the text is not held twice
  // while it grows.
  std::string text;
  struct stat info;
  if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    text.reserve(static_cast<std::size_t>(info.st_size));
  }
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, n);
  bool failed = std::ferror(in) != 0;
  int saved = errno;
  std::fclose(in);
  if (failed) throw BuildError(path + ": read failed: " + std::strerror(saved));
  return text;
}

bool compressed_dict_available() { return false; }
