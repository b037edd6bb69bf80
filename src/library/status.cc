// What each status means, in words a program can show its user.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "library/handle.h"
#include "platform/file_kind.h"
#include "lookup/walk_step.h"

namespace {

// The system's phrase for an errno value, without the thread-unsafe strerror.
const char* system_phrase(std::int64_t error, char* buffer, std::size_t size) {
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return strerror_r(static_cast<int>(error), buffer, size);
#else
  if (strerror_r(static_cast<int>(error), buffer, size) != 0) std::snprintf(buffer, size, "error %lld", static_cast<long long>(error));
  return buffer;
#endif
}

}  // namespace

extern "C" const char* lexitab_strerror(lexitab_status status) {
  switch (status) {
    case LEXITAB_OK: return "success";
    case LEXITAB_NOT_FOUND: return "not found";
    case LEXITAB_END: return "no more keys";
    case LEXITAB_STOPPED: return "stopped by the caller";
    case LEXITAB_E_ARGUMENT: return "invalid argument";
    case LEXITAB_E_NOMEM: return "out of memory";
    case LEXITAB_E_OPEN: return "cannot open the file";
    case LEXITAB_E_NOT_REGULAR: return "not a regular file";
    case LEXITAB_E_READ: return "read error";
    case LEXITAB_E_CHANGED: return "the file became shorter while it was read";
    case LEXITAB_E_TRUNCATED: return "a record runs past the end of the file";
    case LEXITAB_E_VERSION: return "unsupported dictionary version";
    case LEXITAB_E_NEGATIVE_OFFSET: return "negative offset";
    case LEXITAB_E_NODE_TOO_SMALL: return "node too small for its children";
    case LEXITAB_E_EMPTY_LABELS: return "too many empty labels in a row";
    case LEXITAB_E_WALK_BUDGET: return "too many node bytes read";
    case LEXITAB_E_NEGATIVE_LENGTH: return "negative article length";
    case LEXITAB_E_NO_DESCRIPTION: return "the file carries no description";
    case LEXITAB_E_DESCRIPTION: return "damaged description";
    case LEXITAB_E_CHECKSUM: return "checksum mismatch";
    case LEXITAB_E_SPACE: return "buffer too small";
    case LEXITAB_E_ORDER: return "labels not in an order that allows byte order";
    case LEXITAB_E_ENTRY_TABLE: return "damaged entry table";
  }
  return "unknown status";
}

extern "C" std::size_t lexitab_fault_message(const lexitab_fault* fault, char* buffer, std::size_t size) {
  if (fault == nullptr) return 0;
  char phrase[128];
  auto at = static_cast<long long>(fault->offset);
  auto v = static_cast<long long>(fault->value);
  auto v2 = static_cast<long long>(fault->value2);
  int n = 0;
  switch (fault->status) {
    case LEXITAB_E_OPEN:
      n = std::snprintf(buffer, size, "cannot open the file: %s", system_phrase(v, phrase, sizeof phrase));
      break;
    case LEXITAB_E_READ:
      if (at >= 0) {
        n = std::snprintf(buffer, size, "read error at offset %lld: %s", at, system_phrase(v, phrase, sizeof phrase));
      } else {
        n = std::snprintf(buffer, size, "read error: %s", system_phrase(v, phrase, sizeof phrase));
      }
      break;
    case LEXITAB_E_NOT_REGULAR:
      n = v != 0 ? std::snprintf(buffer, size, "not a regular file (%s)", file_kind(static_cast<mode_t>(v)))
                 : std::snprintf(buffer, size, "not a regular file");
      break;
    case LEXITAB_E_CHANGED:
      n = std::snprintf(buffer, size, "the file became shorter while it was read: nothing at offset %lld of the %lld bytes it had when opened",
                        at, v);
      break;
    case LEXITAB_E_TRUNCATED:
      if (v2 > 0) {
        n = std::snprintf(buffer, size, "article text of %lld bytes at offset %lld runs past the end of the file (%lld bytes)", v2, at, v);
      } else if (at == 0 && v < DICT_HEADER_SIZE) {  // no handle is open on such a file
        n = std::snprintf(buffer, size, "header is %lld bytes, shorter than %d", v, DICT_HEADER_SIZE);
      } else {
        n = std::snprintf(buffer, size, "record at offset %lld runs past the end of the file (%lld bytes)", at, v);
      }
      break;
    case LEXITAB_E_VERSION:
      n = std::snprintf(buffer, size, "unsupported dictionary version %lld.%lld", v / 256, v % 256);
      break;
    case LEXITAB_E_NEGATIVE_OFFSET:
      n = std::snprintf(buffer, size, "negative offset %lld", at);
      break;
    case LEXITAB_E_NODE_TOO_SMALL:
      n = std::snprintf(buffer, size, "node_size %lld too small for %lld children at offset %lld", v, v2, at);
      break;
    case LEXITAB_E_EMPTY_LABELS:
      n = std::snprintf(buffer, size, "more than %d empty labels in a row at offset %lld", EMPTY_STEP_LIMIT, at);
      break;
    case LEXITAB_E_WALK_BUDGET:
      n = std::snprintf(buffer, size, "more than %lld node bytes read at offset %lld", v, at);
      break;
    case LEXITAB_E_NEGATIVE_LENGTH:
      n = std::snprintf(buffer, size, "negative article_length %lld at offset %lld", v, at);
      break;
    case LEXITAB_E_DESCRIPTION:
      n = std::snprintf(buffer, size, "the header's description is damaged or of an unknown version (%lld)", v);
      break;
    case LEXITAB_E_CHECKSUM:
      n = std::snprintf(buffer, size, "the %s at offset %lld (%lld bytes) does not match its checksum",
                        v2 == 3 ? "entry table" : v2 == 2 ? "article region" : "node region", at, v);
      break;
    case LEXITAB_E_SPACE:
      n = std::snprintf(buffer, size, "buffer of %lld bytes too small for %lld", v2, v);
      break;
    case LEXITAB_E_ORDER:
      n = std::snprintf(buffer, size, "labels of the node at offset %lld are not in an order that allows byte order: a label is a beginning of a sibling stored before it", at);
      break;
    case LEXITAB_E_ENTRY_TABLE:
      n = std::snprintf(buffer, size, "the entry table is damaged at offset %lld", at);
      break;
    default:
      n = std::snprintf(buffer, size, "%s", lexitab_strerror(fault->status));
      break;
  }
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

extern "C" void lexitab_free(void* memory) { std::free(memory); }
