// TSV inputs held open a few at a time, and the copies of those read once.
#include "inputs/open_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "inputs/entry.h"

namespace {

[[noreturn]] void changed(const std::string& path) {
  throw BuildError(path + ": changed or unreadable while the dictionary was written");
}

}  // namespace

OpenInputs::~OpenInputs() {
  for (std::uint32_t n : open_) close(files_[n].fd);
  if (copies_ != nullptr) std::fclose(copies_);
}

std::uint32_t OpenInputs::add(const std::string& path, int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    int saved = errno;
    close(fd);
    throw BuildError(path + ": " + std::strerror(saved));
  }
  make_room();
  files_.push_back({path, info.st_dev, info.st_ino, fd, ++clock_});
  open_.push_back(static_cast<std::uint32_t>(files_.size() - 1));
  return open_.back();
}

int OpenInputs::fd(std::uint32_t n) {
  if (n == COPIES) return fileno(copies_);
  File& file = files_[n];
  file.used = ++clock_;
  if (file.fd >= 0) return file.fd;
  make_room();
  int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) changed(file.path);
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_dev != file.device || info.st_ino != file.inode) {
    close(fd);
    changed(file.path);
  }
  file.fd = fd;
  open_.push_back(n);
  return fd;
}

void OpenInputs::make_room() {
  if (open_.size() < LIMIT) return;
  std::size_t oldest = 0;
  for (std::size_t i = 1; i < open_.size(); ++i) {
    if (files_[open_[i]].used < files_[open_[oldest]].used) oldest = i;
  }
  File& file = files_[open_[oldest]];
  close(file.fd);
  file.fd = -1;
  open_[oldest] = open_.back();
  open_.pop_back();
}

std::uint64_t OpenInputs::append_copy(const char* bytes, std::size_t n, const std::string& what) {
  if (copies_ == nullptr) {
    copies_ = std::tmpfile();
    if (copies_ == nullptr) throw BuildError("cannot make a temporary copy of " + what + ": " + std::strerror(errno));
  }
  const std::uint64_t start = copies_end_;
  for (std::size_t done = 0; done < n;) {
    ssize_t put = pwrite(fileno(copies_), bytes + done, n - done, static_cast<off_t>(copies_end_));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw BuildError("cannot set " + what + " aside: " + std::strerror(errno));
    done += static_cast<std::size_t>(put);
    copies_end_ += static_cast<std::uint64_t>(put);
  }
  return start;
}

std::uint64_t OpenInputs::copy_aside(int from, const std::string& name, const std::string& what) {
  if (copies_ == nullptr) {
    copies_ = std::tmpfile();
    if (copies_ == nullptr) throw BuildError("cannot make a temporary copy of " + what + ": " + std::strerror(errno));
  }
  const std::uint64_t start = copies_end_;
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = read(from, chunk, sizeof chunk);
    // A read of a pipe may be interrupted by a signal that does not end the
    // process; it goes on.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw BuildError(name + (name == "-" ? ": cannot read standard input: " : ": read failed: ") +
                       std::strerror(errno));
    }
    if (n == 0) return start;
    for (ssize_t done = 0; done < n;) {
      ssize_t put = pwrite(fileno(copies_), chunk + done, static_cast<std::size_t>(n - done),
                           static_cast<off_t>(copies_end_));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw BuildError("cannot copy " + what + " aside: " + std::strerror(errno));
      done += put;
      copies_end_ += static_cast<std::uint64_t>(put);
    }
  }
}
