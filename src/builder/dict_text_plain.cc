// Reading dictd text in a build without zlib: plain .dict files only.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "builder/dict_text.h"
#include "builder/entry.h"

std::string read_dict_text(const std::string& path) {
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".dz") == 0) {
    throw BuildError(path + ": compressed .dict.dz needs zlib, and this lexitab was built without it");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildError(path + ": " + std::strerror(errno ? errno : ENOENT));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw BuildError(path + ": read failed");
  return text.str();
}

bool compressed_dict_available() { return false; }
