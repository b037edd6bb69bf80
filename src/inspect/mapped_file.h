// A whole file mapped read-only, as a FileImage.
#pragma once

#include <string>

#include "dictfile/node_view.h"

class MappedFile {
 public:
  // Maps `path`; throws std::runtime_error with the system's reason.
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  FileImage image() const { return {data_, size_}; }

 private:
  const unsigned char* data_ = nullptr;
  std::int64_t size_ = 0;
  bool mapped_ = false;
};
