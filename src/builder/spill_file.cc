// An unnamed file beside the output: appended to, read back anywhere.
#include "builder/spill_file.h"

#include "builder/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

SpillFile::SpillFile(const std::string& beside) : beside_(beside) {
  std::string path = temporary_folder(beside) + ".lexitab-spill.XXXXXX";
  fd_ = mkstemp(path.data());
  if (fd_ < 0) fail("cannot create a temporary file beside it");
  unlink(path.c_str());
}

SpillFile::~SpillFile() {
  if (fd_ >= 0) close(fd_);
}

void SpillFile::fail(const char* what) {
  throw BuildError(beside_ + ": " + what + ": " + std::strerror(errno ? errno : EIO));
}

void SpillFile::append(const void* bytes, std::size_t n) {
  place(end_, bytes, n);
  end_ += n;
}

void SpillFile::place(std::uint64_t at, const void* bytes, std::size_t n) {
  const auto* p = static_cast<const char*>(bytes);
  while (n > 0) {
    errno = 0;
    ssize_t done = pwrite(fd_, p, n, static_cast<off_t>(at));
    if (done <= 0) fail("write failed (data set aside beside it)");
    p += done;
    n -= static_cast<std::size_t>(done);
    at += static_cast<std::uint64_t>(done);
  }
}

void SpillFile::read(std::uint64_t at, void* bytes, std::size_t n) {
  auto* p = static_cast<char*>(bytes);
  while (n > 0) {
    errno = 0;
    ssize_t done = pread(fd_, p, n, static_cast<off_t>(at));
    if (done <= 0) fail("cannot read back data set aside beside it");
    p += done;
    n -= static_cast<std::size_t>(done);
    at += static_cast<std::uint64_t>(done);
  }
}

// A store as: its blocks' count, the bytes used in the last, then each
// block's size and bytes.
SpillMark SpillFile::put(StringStore& strings) {
  SpillMark mark = start();
  std::uint64_t head[2] = {strings.blocks_.size(), strings.used_};
  append(head, sizeof head);
  for (std::size_t b = 0; b < strings.blocks_.size(); ++b) {
    std::uint64_t size = strings.sizes_[b];
    append(&size, sizeof size);
    append(strings.blocks_[b].get(), size);
  }
  strings = StringStore();
  return finish(mark);
}

void SpillFile::get(const SpillMark& mark, StringStore& strings) {
  std::uint64_t at = mark.at;
  std::uint64_t head[2];
  read(at, head, sizeof head);
  at += sizeof head;
  strings = StringStore();
  for (std::uint64_t b = 0; b < head[0]; ++b) {
    std::uint64_t size = 0;
    read(at, &size, sizeof size);
    at += sizeof size;
    strings.blocks_.emplace_back(new char[size]);
    strings.sizes_.push_back(size);
    read(at, strings.blocks_.back().get(), size);
    at += size;
  }
  strings.used_ = head[1];
}
