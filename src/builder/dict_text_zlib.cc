// Reading dictd text through zlib, which passes plain files through unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "builder/dict_text.h"
#include "builder/entry.h"

namespace {

// Deflate expands its input at most about 1032 times.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

// The size the text will likely have, so that it is reserved at once
// instead of grown by copies that for a while hold it twice: a plain
// file's size, or the size a gzip trailer gives (modulo 2^32), held to what
// deflate can expand the file to, so that a damaged trailer cannot make it
// reserve more than the file could hold. A wrong hint costs only growth.
std::size_t expected_size(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return 0;
  auto size = static_cast<std::uint64_t>(info.st_size);
  unsigned char magic[2], trailer[4];
  if (size < 18 || pread(fd, magic, 2, 0) != 2 || magic[0] != 0x1f || magic[1] != 0x8b) return size;
  if (pread(fd, trailer, 4, static_cast<off_t>(size - 4)) != 4) return size;
  std::uint64_t isize = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | std::uint64_t{trailer[3]} << 24;
  return static_cast<std::size_t>(std::min(isize, size * MAX_DEFLATE_RATIO));
}

}  // namespace

std::string read_dict_text(const std::string& path, std::uint64_t max_expansion, std::uint64_t allowance) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw BuildError(path + ": " + std::strerror(errno));
  std::uint64_t limit = UINT64_MAX;
  struct stat info;
  if (max_expansion != 0 && fstat(fd, &info) == 0 && info.st_size >= 0 &&
      static_cast<std::uint64_t>(info.st_size) <= UINT64_MAX / max_expansion) {
    limit = std::max(allowance, static_cast<std::uint64_t>(info.st_size) * max_expansion);
  }
  std::string text;
  try {
    text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected_size(fd), limit)));
  } catch (const std::bad_alloc&) {
    // only a hint
  }
  errno = 0;
  gzFile in = gzdopen(fd, "rb");
  if (in == nullptr) {
    int saved = errno;
    close(fd);
    throw BuildError(path + ": " + std::strerror(saved ? saved : ENOMEM));
  }
  gzbuffer(in, 1 << 17);
  char chunk[1 << 16];
  int n;
  while ((n = gzread(in, chunk, sizeof chunk)) > 0) {
    if (static_cast<std::uint64_t>(n) > limit - std::min<std::uint64_t>(limit, text.size())) {
      gzclose(in);
      throw BuildError(path + ": expands to more than " + std::to_string(limit) + " bytes, " +
                       std::to_string(max_expansion) + " times its size: refused as a decompression bomb");
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  // zlib checks each gzip member's trailer (CRC-32 and length) as it reaches
  // it; a stream that stops before its trailer is reported as Z_BUF_ERROR,
  // "unexpected end of file", once everything before the cut was handed out.
  int code = Z_OK;
  std::string why = gzerror(in, &code);
  const std::string named = "<fd:" + std::to_string(fd) + ">: ";  // how zlib names a stream it was handed
  if (why.compare(0, named.size(), named) == 0) why.erase(0, named.size());
  gzclose(in);
  if (code == Z_BUF_ERROR) {
    throw BuildError(path + ": truncated: the compressed text ends after " + std::to_string(text.size()) +
                     " bytes, before its end and checksum");
  }
  if (code == Z_DATA_ERROR) throw BuildError(path + ": corrupt compressed text: " + why);
  if (n < 0 || code != Z_OK) throw BuildError(path + ": cannot decompress: " + why);
  return text;
}

bool compressed_dict_available() { return true; }
