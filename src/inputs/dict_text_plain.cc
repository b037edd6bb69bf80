// Reading input files in a build without zlib: plain files only.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "inputs/dict_text.h"
#include "inputs/entry.h"

struct InputText::State {
  int fd = -1;
  std::uint64_t size = 0;
};

void InputText::Close::operator()(State* state) const {
  if (state->fd >= 0) close(state->fd);
  delete state;
}

InputText::InputText(const std::string& path) : path_(path) {
  auto named = [&](const char* suffix) { return path.size() > 3 && path.compare(path.size() - 3, 3, suffix) == 0; };
  if (named(".dz") || named(".gz")) {
    throw BuildError(path + ": a compressed file needs zlib, and this lexitab was built without it");
  }
  state_.reset(new State);
  state_->fd = open_regular_file(path, &state_->size);
}

std::size_t InputText::read(char* into, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(state_->fd, into, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw BuildError(path_ + ": read failed: " + std::strerror(errno));
  }
}

std::int64_t InputText::known_size() const { return static_cast<std::int64_t>(state_->size); }

std::uint64_t InputText::size_hint() const { return state_->size; }

std::uint64_t InputText::most_held() const { return UINT64_MAX; }

bool compressed_dict_available() { return false; }
