// A dictionary opened for the tools that read it whole: the library's
// handle on a file or on bytes in memory, whatever the file's version, and
// what went wrong when a read fails part-way.
#pragma once

#include <cstdint>
#include <string>

#include "lexitab.h"

class OpenDictionary {
 public:
  // Opens `path` with the library's open flags (by default any version,
  // for the tools that describe files). Check handle() before use.
  static OpenDictionary file(const std::string& path, unsigned flags = LEXITAB_OPEN_ANY_VERSION);
  // Opens `size` bytes at `data`, which must outlive the object.
  static OpenDictionary memory(const void* data, std::size_t size);

  OpenDictionary(OpenDictionary&& other) noexcept;
  OpenDictionary& operator=(OpenDictionary&&) = delete;
  OpenDictionary(const OpenDictionary&) = delete;
  ~OpenDictionary();

  // The handle; null when the open failed.
  const lexitab* handle() const { return dict_; }
  // The file is shorter than its header: then size() is its size.
  bool too_short() const;
  // The file's size when opened (also when too short).
  std::int64_t size() const;
  // Why the open failed, in the words the tools print after the path.
  std::string failure() const;

 private:
  OpenDictionary() = default;
  lexitab* dict_ = nullptr;
  lexitab_fault fault_{LEXITAB_OK, -1, 0, 0};
};

// A read that failed part-way: the file became shorter while it was read,
// or the system refused. Tools report it and end with "cannot run".
struct ReadFailure {
  bool failed = false;
  lexitab_fault fault{LEXITAB_OK, -1, 0, 0};

  // Records the first failure only.
  void set(const lexitab_fault& f) {
    if (!failed) fault = f;
    failed = true;
  }
  std::string message() const;
};

// The fault as one line.
std::string fault_text(const lexitab_fault& fault);
