// Opening, closing and reading: the header and its description are read
// once; every later read is a positioned read of the part it needs.
#include "library/handle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

lexitab_status fail(lexitab_fault* fault, lexitab_status status, std::int64_t offset, std::int64_t value,
                    std::int64_t value2) {
  if (fault != nullptr) *fault = {status, offset, value, value2};
  return status;
}

lexitab_status read_at(const lexitab* dict, std::int64_t offset, std::size_t n, void* out, lexitab_fault* fault) {
  auto* to = static_cast<unsigned char*>(out);
  if (offset < dict->resident_size) {
    std::int64_t cached = dict->resident_size - offset;
    std::size_t take = static_cast<std::int64_t>(n) < cached ? n : static_cast<std::size_t>(cached);
    std::memcpy(to, dict->resident + offset, take);
    to += take;
    offset += static_cast<std::int64_t>(take);
    n -= take;
  }
  while (n > 0) {
    if (dict->fd < 0) return fail(fault, LEXITAB_E_CHANGED, offset, dict->size);
    ssize_t got = pread(dict->fd, to, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(fault, LEXITAB_E_READ, offset, errno);
    }
    if (got == 0) return fail(fault, LEXITAB_E_CHANGED, offset, dict->size);
    to += got;
    offset += got;
    n -= static_cast<std::size_t>(got);
  }
  return LEXITAB_OK;
}

const unsigned char* kept_bytes(const lexitab* dict, std::int64_t offset, std::int64_t n, lexitab_status* status,
                                lexitab_fault* fault) {
  std::int64_t page = offset / KEPT_PAGE_SIZE;
  if (dict->kept_pages == nullptr || (offset + n - 1) / KEPT_PAGE_SIZE != page) return nullptr;
  std::atomic<unsigned char*>& slot = dict->kept_pages[page];
  unsigned char* bytes = slot.load(std::memory_order_acquire);
  if (bytes == nullptr) {
    std::int64_t start = page * KEPT_PAGE_SIZE;
    std::int64_t length = dict->size - start < KEPT_PAGE_SIZE ? dict->size - start : KEPT_PAGE_SIZE;
    auto* copy = static_cast<unsigned char*>(std::malloc(KEPT_PAGE_SIZE));
    if (copy == nullptr) {
      *status = fail(fault, LEXITAB_E_NOMEM, start, KEPT_PAGE_SIZE);
      return nullptr;
    }
    *status = read_at(dict, start, static_cast<std::size_t>(length), copy, fault);
    if (*status != LEXITAB_OK) {
      std::free(copy);
      return nullptr;
    }
    // Two threads may read the same page at once: the first copy stays.
    unsigned char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, copy, std::memory_order_acq_rel, std::memory_order_acquire)) {
      bytes = copy;
    } else {
      std::free(copy);
      bytes = expected;
    }
  }
  return bytes + (offset - page * KEPT_PAGE_SIZE);
}

namespace {

// Reads and checks the header: 1024 bytes, version 1.0 unless the caller
// takes any, then the description, which never makes the open fail.
lexitab_status take_header(lexitab* dict, unsigned flags, lexitab_fault* fault) {
  if (dict->size < DICT_HEADER_SIZE) return fail(fault, LEXITAB_E_TRUNCATED, 0, dict->size);
  lexitab_status status = read_at(dict, 0, DICT_HEADER_SIZE, dict->header.raw, fault);
  if (status != LEXITAB_OK) return status;
  decode_header(&dict->header);
  if ((flags & LEXITAB_OPEN_ANY_VERSION) == 0 &&
      (dict->header.version_major != SUPPORTED_VERSION_MAJOR ||
       dict->header.version_minor != SUPPORTED_VERSION_MINOR)) {
    return fail(fault, LEXITAB_E_VERSION, HEADER_VERSION_MINOR_AT,
                dict->header.version_major * 256 + dict->header.version_minor);
  }
  switch (decode_header_info(dict->header.raw, &dict->info)) {
    case HeaderInfoProblem::none:
      dict->description_status = LEXITAB_OK;
      break;
    case HeaderInfoProblem::no_description:
      dict->description_status = LEXITAB_E_NO_DESCRIPTION;
      break;
    case HeaderInfoProblem::unknown_version:
    case HeaderInfoProblem::bad_self_checksum:
      dict->description_status = LEXITAB_E_DESCRIPTION;
      break;
  }
  if (dict->description_status != LEXITAB_OK) {
    std::uint16_t ext_version = dict->info.ext_version;
    std::memset(&dict->info, 0, sizeof dict->info);
    dict->info.ext_version = ext_version;
  }
  return LEXITAB_OK;
}

lexitab* new_handle() {
  auto* dict = static_cast<lexitab*>(std::calloc(1, sizeof(lexitab)));
  if (dict != nullptr) dict->fd = -1;
  return dict;
}

constexpr unsigned KNOWN_FLAGS = LEXITAB_OPEN_ANY_VERSION | LEXITAB_OPEN_NO_CACHE | LEXITAB_OPEN_KEEP_NODES;

// The page slots of LEXITAB_OPEN_KEEP_NODES, all empty.
lexitab_status make_page_slots(lexitab* dict, lexitab_fault* fault) {
  dict->kept_page_count = (dict->size + KEPT_PAGE_SIZE - 1) / KEPT_PAGE_SIZE;
  auto count = static_cast<std::size_t>(dict->kept_page_count);
  void* slots = std::calloc(count > 0 ? count : 1, sizeof(std::atomic<unsigned char*>));
  if (slots == nullptr) return fail(fault, LEXITAB_E_NOMEM, -1, dict->kept_page_count);
  dict->kept_pages = static_cast<std::atomic<unsigned char*>*>(slots);
  for (std::size_t i = 0; i < count; ++i) new (&dict->kept_pages[i]) std::atomic<unsigned char*>(nullptr);
  return LEXITAB_OK;
}

}  // namespace

extern "C" lexitab_status lexitab_open(const char* path, unsigned flags, lexitab** out, lexitab_fault* fault) {
  if (out == nullptr) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  *out = nullptr;
  if (path == nullptr || (flags & ~KNOWN_FLAGS) != 0) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  lexitab* dict = new_handle();
  if (dict == nullptr) return fail(fault, LEXITAB_E_NOMEM, -1);
  lexitab_status status = LEXITAB_OK;
  struct stat info;
  dict->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (dict->fd < 0) {
    status = fail(fault, LEXITAB_E_OPEN, -1, errno);
  } else if (fstat(dict->fd, &info) != 0) {
    status = fail(fault, LEXITAB_E_READ, -1, errno);
  } else if (!S_ISREG(info.st_mode)) {
    status = fail(fault, LEXITAB_E_NOT_REGULAR, -1);
  } else {
    dict->size = static_cast<std::int64_t>(info.st_size);
    if ((flags & LEXITAB_OPEN_NO_CACHE) == 0) {
      std::int64_t keep = dict->size < LEXITAB_HEAD_CACHE ? dict->size : LEXITAB_HEAD_CACHE;
      dict->resident_copy = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(keep > 0 ? keep : 1)));
      if (dict->resident_copy == nullptr) {
        status = fail(fault, LEXITAB_E_NOMEM, -1, keep);
      } else {
        status = read_at(dict, 0, static_cast<std::size_t>(keep), dict->resident_copy, fault);
        dict->resident = dict->resident_copy;
        if (status == LEXITAB_OK) dict->resident_size = keep;
      }
    }
    if (status == LEXITAB_OK) status = take_header(dict, flags, fault);
    if (status == LEXITAB_OK && (flags & LEXITAB_OPEN_KEEP_NODES) != 0) status = make_page_slots(dict, fault);
  }
  if (status != LEXITAB_OK) {
    lexitab_close(dict);
    return status;
  }
  *out = dict;
  return LEXITAB_OK;
}

extern "C" lexitab_status lexitab_open_memory(const void* data, std::size_t size, unsigned flags, lexitab** out,
                                              lexitab_fault* fault) {
  if (out == nullptr) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  *out = nullptr;
  if ((data == nullptr && size > 0) || (flags & ~KNOWN_FLAGS) != 0) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  lexitab* dict = new_handle();
  if (dict == nullptr) return fail(fault, LEXITAB_E_NOMEM, -1);
  dict->size = static_cast<std::int64_t>(size);
  dict->resident = static_cast<const unsigned char*>(data);
  dict->resident_size = dict->size;
  lexitab_status status = take_header(dict, flags, fault);
  if (status != LEXITAB_OK) {
    lexitab_close(dict);
    return status;
  }
  *out = dict;
  return LEXITAB_OK;
}

extern "C" void lexitab_close(lexitab* dict) {
  if (dict == nullptr) return;
  if (dict->fd >= 0) close(dict->fd);
  for (std::int64_t i = 0; i < dict->kept_page_count; ++i) std::free(dict->kept_pages[i].load());
  std::free(dict->kept_pages);
  std::free(dict->resident_copy);
  std::free(dict);
}

extern "C" lexitab_status lexitab_get_info(const lexitab* dict, lexitab_info* info) {
  if (dict == nullptr || info == nullptr) return LEXITAB_E_ARGUMENT;
  std::memset(info, 0, sizeof *info);
  info->version_major = dict->header.version_major;
  info->version_minor = dict->header.version_minor;
  info->root_offset = dict->header.root_offset;
  info->file_size = dict->size;
  info->description_status = dict->description_status;
  info->key_forms = dict->info.key_forms;
  info->entry_count = dict->info.entry_count;
  info->key_count = dict->info.key_count;
  info->article_count = dict->info.article_count;
  info->node_region_offset = dict->info.node_region.offset;
  info->node_region_length = dict->info.node_region.length;
  info->article_region_offset = dict->info.article_region.offset;
  info->article_region_length = dict->info.article_region.length;
  info->tool = dict->info.tool;
  info->name = dict->info.name;
  info->description = dict->info.description;
  return LEXITAB_OK;
}
