// Opening dictionaries for the tools, and their failures in words.
#include "inspect/open_dictionary.h"

#include <cstring>

#include "dictfile/format.h"

OpenDictionary OpenDictionary::file(const std::string& path, unsigned flags) {
  OpenDictionary d;
  lexitab_status s = lexitab_open(path.c_str(), flags, &d.dict_, &d.fault_);
  if (s == LEXITAB_OK) d.fault_ = {LEXITAB_OK, -1, 0, 0};
  return d;
}

OpenDictionary OpenDictionary::memory(const void* data, std::size_t size) {
  OpenDictionary d;
  // A memory handle wants a non-null pointer whenever the size is not 0.
  static const unsigned char kNothing[1] = {0};
  lexitab_status s =
      lexitab_open_memory(data != nullptr ? data : kNothing, size, LEXITAB_OPEN_ANY_VERSION, &d.dict_, &d.fault_);
  if (s == LEXITAB_OK) d.fault_ = {LEXITAB_OK, -1, 0, 0};
  return d;
}

OpenDictionary::OpenDictionary(OpenDictionary&& other) noexcept : dict_(other.dict_), fault_(other.fault_) {
  other.dict_ = nullptr;
}

OpenDictionary::~OpenDictionary() { lexitab_close(dict_); }

bool OpenDictionary::too_short() const {
  return dict_ == nullptr && fault_.status == LEXITAB_E_TRUNCATED && fault_.offset == 0 &&
         fault_.value < DICT_HEADER_SIZE;
}

std::int64_t OpenDictionary::size() const {
  if (too_short()) return fault_.value;
  lexitab_info info;
  return dict_ != nullptr && lexitab_get_info(dict_, &info) == LEXITAB_OK ? info.file_size : 0;
}

std::string OpenDictionary::failure() const {
  switch (fault_.status) {
    case LEXITAB_E_OPEN:
    case LEXITAB_E_READ:
      return std::strerror(static_cast<int>(fault_.value));
    default:
      return fault_text(fault_);
  }
}

std::string fault_text(const lexitab_fault& fault) {
  char line[512];
  lexitab_fault_message(&fault, line, sizeof line);
  return line;
}

std::string ReadFailure::message() const { return fault_text(fault); }
