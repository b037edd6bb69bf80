// Reading dictd text through zlib, which passes plain files through unchanged.
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "builder/dict_text.h"
#include "builder/entry.h"

std::string read_dict_text(const std::string& path) {
  errno = 0;
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) throw BuildError(path + ": " + std::strerror(errno ? errno : ENOENT));
  gzbuffer(in, 1 << 17);
  std::string text;
  char chunk[1 << 16];
  int n;
  while ((n = gzread(in, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  int code = 0;
  const char* message = gzerror(in, &code);
  bool failed = n < 0 || (code != Z_OK && code != Z_BUF_ERROR);
  std::string why = failed ? std::string(message) : "";
  gzclose(in);
  if (failed) throw BuildError(path + ": cannot decompress: " + why);
  return text;
}

bool compressed_dict_available() { return true; }
