// The lookup command's run sequence: one straight pass from the arguments
// to the exit status. Read failures end the process inside the stream.
#include "lookup/run_lookup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dictfile/dict_stream.h"
#include "dictfile/exit_status.h"
#include "lookup/find_child.h"

namespace {

// The run's records live for the whole run and need no heap; the node
// record is too large to sit comfortably on a small device's stack.
DictHeader header;
IndexNode current_node;

// The article buffer between its allocation and its release. A failed read
// ends the process with it; harnesses that run many lookups in one process
// release it themselves.
unsigned char* article_in_flight = nullptr;

// When the file's size cannot be known (not a regular file), an article is
// read in steps of this many bytes, so memory follows the bytes that came.
constexpr long long UNKNOWN_SIZE_STEP = 1 << 20;

// Reads `length` text bytes at the current position into a new buffer
// with a NUL after them. The buffer only grows as far as the file has
// bytes: a corrupt length of 2^31 - 1 in a small file costs no more than
// the file holds, and the read at the end of the file reports the fault.
unsigned char* read_article_text(std::int32_t length) {
  long long total = length;
  long long have = 0;
  unsigned char* text = nullptr;
  do {
    long long step = total - have;
    long long left = bytes_left_in_stream();
    if (left < 0) {
      if (step > UNKNOWN_SIZE_STEP) step = UNKNOWN_SIZE_STEP;
    } else if (step > left) {
      step = left > 0 ? left : 1;  // at the end, one byte more makes the read fail
    }
    void* grown = std::realloc(text, static_cast<std::size_t>(have + step + 1));
    if (grown == nullptr) {
      std::free(text);
      article_in_flight = nullptr;
      std::printf("Error allocating article: article_length=%d", static_cast<int>(length));
      end_with_io_error();
    }
    text = static_cast<unsigned char*>(grown);
    article_in_flight = text;
    read_exact(text + have, static_cast<std::int32_t>(step));
    have += step;
  } while (have < total);
  text[total] = 0;
  return text;
}

void print_article(std::int32_t article_offset) {
  seek_to(article_offset);
  unsigned char length_bytes[ARTICLE_LENGTH_SIZE];
  read_exact(length_bytes, ARTICLE_LENGTH_SIZE);
  ArticleRecord article;
  article.article_length = decode_i32le(length_bytes);
  std::printf("Article size: %d\n", static_cast<int>(article.article_length));
  if (article.article_length < 0) {
    std::printf("Error reading article: negative article_length at offset=%d",
                static_cast<int>(article_offset));
    end_with_io_error();
  }
  article.text = read_article_text(article.article_length);
  std::printf("Article is:\n%s", reinterpret_cast<const char*>(article.text));
  std::free(article.text);
  article_in_flight = nullptr;
}

// Counts the node just loaded into the walk's work; a walk that has loaded
// more node bytes than the file allows ends here. The file's size is only
// asked for once the slack is used up, which no sound file reaches.
void count_node_bytes(WalkLimits* limits, std::int32_t node_offset) {
  if (walk_count_node(limits, current_node.node_size)) return;
  long long size = stream_file_size();
  if (!walk_within_budget(limits, size)) {
    std::printf("Error walking: more than %lld node bytes read at offset=%d", walk_node_byte_budget(size),
                static_cast<int>(node_offset));
    end_with_io_error();
  }
}

}  // namespace

#ifdef LEXITAB_FUZZING
void release_article_in_flight(void) {
  std::free(article_in_flight);
  article_in_flight = nullptr;
}
#endif

void show_usage(void) {
  std::puts("Usage:\n<program> <lexitab file> <search string>");
}

int run_lookup(int argc, char** argv) {
  if (argc <= 2) {
    show_usage();
    return EXIT_USAGE;
  }
  const char* path = argv[1];
  const char* key = argv[2];
  std::size_t key_bytes = std::strlen(key);
  // Linux caps one argument far below this; the clamp keeps the count exact
  // in a signed 32-bit integer anywhere else.
  std::int32_t key_length = key_bytes > static_cast<std::size_t>(MAX_FILE_OFFSET)
                                ? MAX_FILE_OFFSET
                                : static_cast<std::int32_t>(key_bytes);
  std::printf("dict filename is '%s' search string is '%s' search string length is '%d'\n", path,
              key, static_cast<int>(key_length));

  if (!open_dictionary(path)) {
    std::printf("Failed to open file: %s", path);
    return EXIT_OPEN_FAILED;
  }

  read_exact(header.raw, DICT_HEADER_SIZE);
  decode_header(&header);
  if (header.version_minor != SUPPORTED_VERSION_MINOR ||
      header.version_major != SUPPORTED_VERSION_MAJOR) {
    std::printf("Unsupported dictionary version: %d.%d", static_cast<int>(header.version_major),
                static_cast<int>(header.version_minor));
    return EXIT_BAD_VERSION;
  }

  std::int32_t node_offset = header.root_offset;
  seek_to(node_offset);
  load_node(&current_node);
  std::int32_t node_reads = 1;
  std::int32_t matched_total = 0;
  WalkLimits limits = {0, 0};
  count_node_bytes(&limits, node_offset);

  const unsigned char* key_bytes_u = reinterpret_cast<const unsigned char*>(key);
  while (matched_total < key_length) {
    std::int32_t matched_length = 0;
    std::int32_t index =
        find_child(&current_node, key_bytes_u + matched_total, key_length - matched_total, &matched_length);
    if (index < 0) break;
    if (!walk_take_step(&limits, matched_length)) {
      std::printf("Error walking: too many empty labels in a row at offset=%d", static_cast<int>(node_offset));
      end_with_io_error();
    }
    matched_total += matched_length;
    node_offset = current_node.child_offsets[index];
    seek_to(node_offset);
    load_node(&current_node);
    ++node_reads;
    count_node_bytes(&limits, node_offset);
  }

  if (current_node.article_offset != 0) {
    std::printf("Found %d chars match, disk accessed %d times, offset is %d\n",
                static_cast<int>(matched_total), static_cast<int>(node_reads),
                static_cast<int>(current_node.article_offset));
    print_article(current_node.article_offset);
  } else {
    std::printf("String '%s' wasn't found\n", key);
  }

  std::fclose(dict_stream);
  dict_stream = nullptr;
  // A lookup whose answer could not be written has not succeeded.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return EXIT_IO_ERROR;
  return EXIT_OK;
}
