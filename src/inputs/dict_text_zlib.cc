// Reading input files through zlib, which passes plain files through unchanged.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "inputs/dict_text.h"
#include "inputs/entry.h"

namespace {

// Deflate expands its input at most about 1032 times.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

}  // namespace

struct InputText::State {
  gzFile in = nullptr;
  int fd = -1;                   // zlib's, for its messages
  std::uint64_t file_size = 0;
  bool compressed = false;       // the file starts with gzip's magic
  std::uint64_t trailer_size = 0;  // what the last gzip trailer gives (modulo 2^32)
  std::uint64_t handed_out = 0;  // bytes of text read so far
};

void InputText::Close::operator()(State* state) const {
  if (state->in != nullptr) gzclose(state->in);
  delete state;
}

InputText::InputText(const std::string& path) : path_(path), state_(new State) {
  int fd = open_regular_file(path, &state_->file_size);
  unsigned char magic[2], trailer[4];
  const std::uint64_t size = state_->file_size;
  state_->compressed = size >= 18 && pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
  if (state_->compressed && pread(fd, trailer, 4, static_cast<off_t>(size - 4)) == 4) {
    state_->trailer_size = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | std::uint64_t{trailer[3]} << 24;
  }
  errno = 0;
  state_->fd = fd;
  state_->in = gzdopen(fd, "rb");
  if (state_->in == nullptr) {
    int saved = errno;
    close(fd);
    throw BuildError(path + ": " + std::strerror(saved ? saved : ENOMEM));
  }
  gzbuffer(state_->in, 1 << 17);
}

std::size_t InputText::read(char* into, std::size_t n) {
  int got = gzread(state_->in, into, static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)));
  if (got > 0) {
    state_->handed_out += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }
  // zlib checks each gzip member's trailer (CRC-32 and length) as it reaches
  // it; a stream that stops before its trailer is reported as Z_BUF_ERROR,
  // "unexpected end of file", once everything before the cut was handed out.
  int code = Z_OK;
  std::string why = gzerror(state_->in, &code);
  const std::string named = "<fd:" + std::to_string(state_->fd) + ">: ";  // how zlib names a stream it was handed
  if (why.compare(0, named.size(), named) == 0) why.erase(0, named.size());
  if (code == Z_BUF_ERROR) {
    throw BuildError(path_ + ": truncated: the compressed text ends after " + std::to_string(state_->handed_out) +
                     " bytes, before its end and checksum");
  }
  if (code == Z_DATA_ERROR) throw BuildError(path_ + ": corrupt compressed text: " + why);
  if (got < 0 || code != Z_OK) throw BuildError(path_ + ": cannot decompress: " + why);
  return 0;
}

std::int64_t InputText::known_size() const {
  return state_->compressed ? -1 : static_cast<std::int64_t>(state_->file_size);
}

std::uint64_t InputText::size_hint() const {
  if (!state_->compressed) return state_->file_size;
  return std::min(state_->trailer_size, state_->file_size * MAX_DEFLATE_RATIO);
}

std::uint64_t InputText::most_held() const {
  if (!state_->compressed) return UINT64_MAX;
  if (state_->file_size > UINT64_MAX / MAX_EXPANSION) return UINT64_MAX;
  return std::max(EXPANSION_ALLOWANCE, state_->file_size * MAX_EXPANSION);
}

bool compressed_dict_available() { return true; }
