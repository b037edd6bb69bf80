// Opening, closing and reading: the header and its description are read
// once; every later read is a positioned read of the part it needs, as the
// lookup reads only what its walk needs.
#include "library/handle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  unsigned char** slot = &dict->kept_pages[page];
  unsigned char* bytes = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (bytes == nullptr) {
    std::int64_t start = page * KEPT_PAGE_SIZE;
    std::int64_t length = dict->size - start < KEPT_PAGE_SIZE ? dict->size - start : KEPT_PAGE_SIZE;
    auto* kept = static_cast<KeptPage*>(std::malloc(sizeof(KeptPage)));
    if (kept == nullptr) {
      *status = fail(fault, LEXITAB_E_NOMEM, start, KEPT_PAGE_SIZE);
      return nullptr;
    }
    *status = read_at(dict, start, static_cast<std::size_t>(length), kept->bytes, fault);
    if (*status != LEXITAB_OK) {
      std::free(kept);
      return nullptr;
    }
    // Two threads may read the same page at once: the first copy stays.
    unsigned char* expected = nullptr;
    unsigned char* copy = kept->bytes;
    if (__atomic_compare_exchange_n(slot, &expected, copy, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      bytes = kept->bytes;
      KeptPage** list = &dict->kept_list;
      kept->next = __atomic_load_n(list, __ATOMIC_RELAXED);
      while (!__atomic_compare_exchange_n(list, &kept->next, kept, true, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
      }
    } else {
      std::free(kept);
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

constexpr unsigned KNOWN_FLAGS = LEXITAB_OPEN_ANY_VERSION | LEXITAB_OPEN_KEEP_NODES | LEXITAB_OPEN_INDEX_ENTRIES;

// The page slots of LEXITAB_OPEN_KEEP_NODES, all empty. Large tables come
// as zero pages that cost memory only where a page is kept.
lexitab_status make_page_slots(lexitab* dict, lexitab_fault* fault) {
  dict->kept_page_count = (dict->size + KEPT_PAGE_SIZE - 1) / KEPT_PAGE_SIZE;
  auto count = static_cast<std::size_t>(dict->kept_page_count);
  void* slots = std::calloc(count > 0 ? count : 1, sizeof(unsigned char*));
  if (slots == nullptr) return fail(fault, LEXITAB_E_NOMEM, -1, dict->kept_page_count);
  dict->kept_pages = static_cast<unsigned char**>(slots);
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
  // Opened without blocking: a FIFO without a writer would hold a plain
  // open for ever, before its type could be asked. Reads block again.
  dict->fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  int mode_flags = 0;
  if (dict->fd < 0) {
    status = fail(fault, LEXITAB_E_OPEN, -1, errno);
  } else if (fstat(dict->fd, &info) != 0) {
    status = fail(fault, LEXITAB_E_READ, -1, errno);
  } else if (!S_ISREG(info.st_mode)) {
    status = fail(fault, LEXITAB_E_NOT_REGULAR, -1, info.st_mode & S_IFMT);
  } else if ((mode_flags = fcntl(dict->fd, F_GETFL)) < 0 || fcntl(dict->fd, F_SETFL, mode_flags & ~O_NONBLOCK) < 0) {
    status = fail(fault, LEXITAB_E_READ, -1, errno);
  } else {
    dict->size = static_cast<std::int64_t>(info.st_size);
    status = take_header(dict, flags, fault);
    if (status == LEXITAB_OK && (flags & LEXITAB_OPEN_KEEP_NODES) != 0) status = make_page_slots(dict, fault);
    if (status == LEXITAB_OK && (flags & LEXITAB_OPEN_INDEX_ENTRIES) != 0) index_entry_pieces(dict);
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
  if ((flags & LEXITAB_OPEN_INDEX_ENTRIES) != 0) index_entry_pieces(dict);
  *out = dict;
  return LEXITAB_OK;
}

extern "C" void lexitab_close(lexitab* dict) {
  if (dict == nullptr) return;
  if (dict->fd >= 0) close(dict->fd);
  for (KeptPage* page = dict->kept_list; page != nullptr;) {
    KeptPage* next = page->next;
    std::free(page);
    page = next;
  }
  std::free(dict->kept_pages);
  std::free(dict->block_records);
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
  info->node_region_offset = dict->info.regions[REGION_NODES].offset;
  info->node_region_length = dict->info.regions[REGION_NODES].length;
  info->article_region_offset = dict->info.regions[REGION_ARTICLES].offset;
  info->article_region_length = dict->info.regions[REGION_ARTICLES].length;
  info->entry_table_offset = dict->info.regions[REGION_ENTRIES].offset;
  info->entry_table_length = dict->info.regions[REGION_ENTRIES].length;
  info->tool = dict->info.tool;
  info->name = dict->info.name;
  info->description = dict->info.description;
  return LEXITAB_OK;
}

extern "C" lexitab_status lexitab_read_bytes(const lexitab* dict, std::int64_t offset, void* buffer, std::size_t n,
                                             lexitab_fault* fault) {
  if (dict == nullptr || (buffer == nullptr && n > 0)) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  if (offset < 0) return fail(fault, LEXITAB_E_NEGATIVE_OFFSET, offset, offset);
  if (offset > dict->size || static_cast<std::uint64_t>(dict->size - offset) < n) {
    return fail(fault, LEXITAB_E_TRUNCATED, offset, dict->size);
  }
  return read_at(dict, offset, n, buffer, fault);
}
