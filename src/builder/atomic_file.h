// An output file that appears whole or not at all: written under a
// temporary name beside the target and renamed over it only when complete
// and flushed to disk. An existing target is never left half-overwritten.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class AtomicFile {
 public:
  // Creates the temporary file; throws BuildError when it cannot.
  explicit AtomicFile(const std::string& target);
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Appends bytes; throws BuildError (with the system's reason, a full
  // disk say) when they cannot be written.
  void write(const void* data, std::size_t n);
  // Overwrites bytes already written, at `offset`; throws BuildError.
  void write_at(std::int64_t offset, const void* data, std::size_t n);
  // Flushes, syncs and renames the file into place; throws BuildError.
  void commit();

 private:
  [[noreturn]] void fail(const char* what);

  std::string target_;
  std::string temp_;
  std::FILE* out_ = nullptr;
  bool committed_ = false;
};
