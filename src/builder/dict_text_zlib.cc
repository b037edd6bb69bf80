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
  // zlib checks each gzip member's trailer (CRC-32 and length) as it reaches
  // it; a stream that stops before its trailer is reported as Z_BUF_ERROR,
  // "unexpected end of file", once everything before the cut was handed out.
  int code = Z_OK;
  std::string why = gzerror(in, &code);
  if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
  gzclose(in);
  if (code == Z_BUF_ERROR) {
    throw BuildError(path + ": truncated: the compressed text ends after " + std::to_string(text.size()) +
                     " bytes, before its end and checksum");
  }
  if (code == Z_DATA_ERROR) throw BuildError(path + ": corrupt compressed text: " + why);
  if (n < 0 || code != Z_OK) throw BuildError(path + ": cannot decompress: " + why);
  return text;
}

bool compressed_dict_available() { return true; }
