// mkdir -p.
#include "platform/folders.h"

#include <sys/stat.h>

#include <cerrno>

bool make_folders(const std::string& folder, mode_t mode) {
  if (folder.empty()) return true;
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    if (mkdir(folder.substr(0, at).c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
