// The dictionary stream: exact reads, absolute seeks and node loading,
// each of which succeeds or ends the process with a diagnostic.
#include "dictfile/dict_stream.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "dictfile/exit_status.h"

std::FILE* dict_stream = nullptr;

namespace {

// The stream reads whole 4 KiB pages, the unit in which storage hands data
// over: a node read costs at most the page (or two) it lies in, and no more
// is read than a lookup needs. The buffer is static, so the stream takes
// nothing from the heap.
constexpr long long STREAM_PAGE = 4096;
char stream_buffer[STREAM_PAGE];

// Where the next read starts. Reads since the last seek fill the buffer
// page by page, so the page holding the byte before `position` is the one
// buffered.
long long position = 0;

// Bytes skipped forward inside the buffered page land here.
char skipped[STREAM_PAGE];

}  // namespace

bool open_dictionary(const char* path) {
  dict_stream = std::fopen(path, "rb");
  if (dict_stream == nullptr) return false;
  std::setvbuf(dict_stream, stream_buffer, _IOFBF, sizeof stream_buffer);
  position = 0;
  return true;
}

// glibc's fpos_t is a record with a conversion state, not a plain offset,
// so the position comes from ftello (64-bit: large files are compiled in).
long long stream_position(void) {
  return static_cast<long long>(ftello(dict_stream));
}

long long stream_file_size(void) {
  struct stat info;
  if (fstat(fileno(dict_stream), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}

long long bytes_left_in_stream(void) {
  long long size = stream_file_size();
  if (size < 0) return -1;
  long long left = size - position;
  return left > 0 ? left : 0;
}

#ifdef LEXITAB_FUZZING
// Fuzzing harnesses run many lookups in one process: the end of a run is
// handed to them. The shipped program is built without this.
[[noreturn]] void fuzz_end_lookup(int status);
#endif

void end_with_io_error(void) {
#ifdef LEXITAB_FUZZING
  fuzz_end_lookup(EXIT_IO_ERROR);
#else
  std::exit(EXIT_IO_ERROR);
#endif
}

void read_exact(void* destination, std::int32_t n) {
  if (n == 0) return;
  // A negative count is a caller's fault; it is refused like a short read
  // rather than handed to fread as a huge size.
  if (n < 0 || std::fread(destination, static_cast<std::size_t>(n), 1, dict_stream) != 1) {
    std::printf("Error reading: ferror=%d feof=%d fpos=%lld", std::ferror(dict_stream) ? 1 : 0,
                std::feof(dict_stream) ? 1 : 0, stream_position());
    end_with_io_error();
  }
  position += n;
}

void seek_to(std::int32_t offset) {
  // A seek to where the stream already is, or forward inside the page it
  // holds, is served from the buffer: the stdio library would give up the
  // buffer and read the page again. Should the skip come short (the file
  // ends first), the real seek below takes over and the next read reports
  // the end as usual.
  if (offset == position) return;
  long long page_end = position > 0 ? ((position - 1) / STREAM_PAGE + 1) * STREAM_PAGE : 0;
  if (offset > position && offset < page_end) {
    auto gap = static_cast<std::size_t>(offset - position);
    if (std::fread(skipped, gap, 1, dict_stream) == 1) {
      position = offset;
      return;
    }
    std::clearerr(dict_stream);
  }
  position = offset;
  if (std::fseek(dict_stream, offset, SEEK_SET) != 0) {
    std::printf("Error seeking: ferror=%d feof=%d fpos=%d", std::ferror(dict_stream) ? 1 : 0,
                std::feof(dict_stream) ? 1 : 0, static_cast<int>(offset));
    end_with_io_error();
  }
}

void load_node(IndexNode* node) {
  unsigned char head[NODE_HEAD_SIZE];
  read_exact(head, NODE_HEAD_SIZE);
  decode_node_head(head, node);

  int labels_length = label_area_length(node->node_size, node->child_count);
  if (labels_length < 0) {
    // Too small to hold its own child offsets: no label bytes are read.
    std::printf("Error reading node: node_size=%d too small for child_count=%d at offset=%lld",
                static_cast<int>(node->node_size), static_cast<int>(node->child_count),
                stream_position() - NODE_HEAD_SIZE);
    end_with_io_error();
  }

  // The raw offsets land in the slots' own bytes and are decoded in place:
  // slot i's four bytes are exactly raw bytes 4i..4i+3.
  int offsets_length = CHILD_OFFSET_SIZE * node->child_count;
  unsigned char* raw = reinterpret_cast<unsigned char*>(node->child_offsets);
  read_exact(raw, offsets_length);
  for (int i = 0; i < node->child_count; ++i) {
    node->child_offsets[i] = decode_i32le(raw + CHILD_OFFSET_SIZE * i);
  }

  read_exact(node->labels, labels_length);
}
