// Writing to a temporary file and renaming it over the target.
#include "builder/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "builder/entry.h"

AtomicFile::AtomicFile(const std::string& target) : target_(target) {
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  temp_ = dir + "." + name + ".XXXXXX";
  int fd = mkstemp(temp_.data());
  if (fd < 0) {
    int saved = errno;
    temp_.clear();
    throw BuildError(target + ": cannot create a temporary file beside it: " + std::strerror(saved));
  }
  // The finished file gets the permissions a newly created file would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  out_ = fdopen(fd, "wb");
  if (out_ == nullptr) {
    close(fd);
    fail("cannot open the temporary file");
  }
}

AtomicFile::~AtomicFile() {
  if (out_ != nullptr) std::fclose(out_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

void AtomicFile::fail(const char* what) {
  throw BuildError(target_ + ": " + what + ": " + std::strerror(errno));
}

void AtomicFile::write(const void* data, std::size_t n) {
  if (n > 0 && std::fwrite(data, 1, n, out_) != n) fail("write failed");
}

void AtomicFile::write_at(std::int64_t offset, const void* data, std::size_t n) {
  if (std::fflush(out_) != 0) fail("write failed");
  if (pwrite(fileno(out_), data, n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n)) fail("write failed");
}

void AtomicFile::commit() {
  if (std::fflush(out_) != 0) fail("write failed");
  if (fsync(fileno(out_)) != 0) fail("sync failed");
  std::FILE* f = out_;
  out_ = nullptr;
  if (std::fclose(f) != 0) fail("close failed");
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail("cannot rename the finished file into place");
  committed_ = true;
}
