// The lookup's output predicted from the library.
#include "library_outcome.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Tail { none, reading, seeking };

std::string format(const char* pattern, long long a, long long b = 0, long long c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

}  // namespace

std::string library_lookup_disagreement(lexitab_status open_status, const lexitab* dict, const std::string& key,
                                        const std::string& path, int status, const std::string& out) {
  if (status > 128) status -= 256;
  std::string want = "dict filename is '" + path + "' search string is '" + key + "' search string length is '" +
                     std::to_string(key.size()) + "'\n";
  Tail tail = Tail::none;
  long long seek_to = 0;
  int want_status = 0;
  lexitab_fault fault{};
  if (open_status == LEXITAB_E_VERSION) {
    lexitab* any = nullptr;
    want_status = -4;
    want += "Unsupported dictionary version: ";
    if (lexitab_open(path.c_str(), LEXITAB_OPEN_ANY_VERSION, &any, &fault) == LEXITAB_OK) {
      lexitab_info info;
      lexitab_get_info(any, &info);
      want += std::to_string(info.version_major) + "." + std::to_string(info.version_minor);
      lexitab_close(any);
    }
  } else if (open_status == LEXITAB_E_TRUNCATED) {
    want_status = -2;
    tail = Tail::reading;
  } else if (open_status != LEXITAB_OK) {
    return std::string("the library cannot open the file: ") + lexitab_strerror(open_status);
  } else {
    lexitab_walk_result walk;
    lexitab_status walked = lexitab_walk(dict, key.data(), key.size(), &walk, &fault);
    want_status = -2;
    switch (walked) {
      case LEXITAB_OK:
        break;
      case LEXITAB_E_NEGATIVE_OFFSET:
        tail = Tail::seeking;
        seek_to = fault.offset;
        break;
      case LEXITAB_E_TRUNCATED:
        tail = Tail::reading;
        break;
      case LEXITAB_E_NODE_TOO_SMALL:
        want += format("Error reading node: node_size=%lld too small for child_count=%lld at offset=%lld", fault.value,
                       fault.value2, fault.offset);
        break;
      case LEXITAB_E_EMPTY_LABELS:
        want += format("Error walking: too many empty labels in a row at offset=%lld", fault.offset);
        break;
      case LEXITAB_E_WALK_BUDGET:
        want += format("Error walking: more than %lld node bytes read at offset=%lld", fault.value, fault.offset);
        break;
      default:
        return std::string("the library's walk ended in ") + lexitab_strerror(walked);
    }
    if (walked == LEXITAB_OK && walk.article_offset == 0) {
      want += "String '" + key + "' wasn't found\n";
      want_status = 0;
    } else if (walked == LEXITAB_OK) {
      want += format("Found %lld chars match, disk accessed %lld times, offset is %lld\n", walk.matched, walk.node_reads,
                     walk.article_offset);
      std::int32_t length = 0;
      switch (lexitab_article_length(dict, walk.article_offset, &length, &fault)) {
        case LEXITAB_OK: {
          char* text = nullptr;
          std::size_t text_length = 0;
          if (lexitab_read_article_alloc(dict, walk.article_offset, &text, &text_length, &fault) != LEXITAB_OK) {
            return "the library gives an article length but not its text";
          }
          want += "Article size: " + std::to_string(length) + "\nArticle is:\n" + text;  // up to its first NUL
          lexitab_free(text);
          want_status = 0;
          break;
        }
        case LEXITAB_E_NEGATIVE_OFFSET:
          tail = Tail::seeking;
          seek_to = fault.offset;
          break;
        case LEXITAB_E_TRUNCATED:
          if (fault.offset != walk.article_offset) want += "Article size: " + std::to_string(fault.value2) + "\n";
          tail = Tail::reading;
          break;
        case LEXITAB_E_NEGATIVE_LENGTH:
          want += format("Article size: %lld\nError reading article: negative article_length at offset=%lld",
                         fault.value, walk.article_offset);
          break;
        default:
          return "the library cannot read the article record";
      }
    }
  }

  if (status != want_status) {
    return "status " + std::to_string(status) + " where the library says " + std::to_string(want_status);
  }
  if (out.compare(0, want.size(), want) != 0) return "output differs from the library's answer:\n" + want;
  std::string rest = out.substr(want.size());
  int error = 0, eof = 0;
  long long position = 0;
  switch (tail) {
    case Tail::none:
      if (!rest.empty()) return "more output than the library's answer";
      break;
    case Tail::reading:
      if (std::sscanf(rest.c_str(), "Error reading: ferror=%d feof=%d fpos=%lld", &error, &eof, &position) != 3 ||
          rest.find('\n') != std::string::npos) {
        return "no read diagnostic where the library finds a record past the end";
      }
      break;
    case Tail::seeking:
      if (std::sscanf(rest.c_str(), "Error seeking: ferror=%d feof=%d fpos=%lld", &error, &eof, &position) != 3 ||
          position != seek_to || rest.find('\n') != std::string::npos) {
        return "no seek diagnostic for offset " + std::to_string(seek_to);
      }
      break;
  }
  return "";
}
