// Opening input files, and reading what an input's entries need of them.
#include "inputs/dict_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_kind.h"
#include "inputs/entry.h"

int open_and_stat(const std::string& path, int flags, struct stat* info) {
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) throw BuildError(path + ": " + std::strerror(errno));
  if (fstat(fd, info) != 0) {
    int saved = errno;
    close(fd);
    throw BuildError(path + ": " + std::strerror(saved));
  }
  return fd;
}

int open_regular_file(const std::string& path, std::uint64_t* size) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  struct stat info;
  int fd = open_and_stat(path, O_RDONLY | O_NONBLOCK, &info);
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    throw BuildError(path + ": is " + file_kind(info.st_mode) + ", not a regular file, and is not read");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

std::string read_text_prefix(InputText& in, std::uint64_t limit, bool* longer) {
  const std::uint64_t most = in.most_held();
  std::string text;
  try {
    text.reserve(static_cast<std::size_t>(std::min({in.size_hint(), limit, most})));
  } catch (const std::bad_alloc&) {
    // only a hint
  }
  char chunk[1 << 16];
  *longer = false;
  for (;;) {
    // One byte past the limit tells whether there is more.
    std::uint64_t room = limit - text.size();
    std::size_t n = in.read(chunk, room >= sizeof chunk ? sizeof chunk : static_cast<std::size_t>(room) + 1);
    if (n == 0) return text;
    const bool past_limit = n > room;
    const std::uint64_t kept = past_limit ? room : n;
    if (kept > most - text.size()) {  // text.size() <= most, as nothing past it is kept
      throw BuildError(in.path() + ": expands to more than " + std::to_string(most) + " bytes, " +
                       std::to_string(InputText::MAX_EXPANSION) +
                       " times its size: refused as a decompression bomb");
    }
    text.append(chunk, static_cast<std::size_t>(kept));
    if (past_limit) {
      *longer = true;
      return text;
    }
  }
}

std::string read_dict_text(const std::string& path, std::uint64_t keep, std::uint64_t* size) {
  InputText in(path);
  bool longer = false;
  std::string text = read_text_prefix(in, keep, &longer);
  *size = text.size();
  if (!longer) return text;
  *size += 1;  // the byte that told
  std::vector<char> rest(std::size_t{1} << 16);
  while (std::size_t n = in.read(rest.data(), rest.size())) *size += n;
  return text;
}
