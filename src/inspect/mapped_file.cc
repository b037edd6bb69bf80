// Mapping a dictionary file for the tools that read it whole.
#include "inspect/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {
const unsigned char kEmpty[1] = {0};
}

MappedFile::MappedFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int saved = S_ISREG(info.st_mode) ? errno : EINVAL;
    close(fd);
    throw std::runtime_error(path + ": " + (saved == EINVAL ? "not a regular file" : std::strerror(saved)));
  }
  size_ = static_cast<std::int64_t>(info.st_size);
  data_ = kEmpty;
  if (size_ > 0) {
    void* p = mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      int saved = errno;
      close(fd);
      throw std::runtime_error(path + ": cannot map: " + std::strerror(saved));
    }
    data_ = static_cast<const unsigned char*>(p);
    mapped_ = true;
  }
  close(fd);
}

MappedFile::~MappedFile() {
  if (mapped_) munmap(const_cast<unsigned char*>(data_), static_cast<std::size_t>(size_));
}
