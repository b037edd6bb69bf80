// The history file's place.
#include "terminal/history_path.h"

#include <sys/stat.h>

#include <cerrno>

std::string history_path(const char* xdg_state_home, const char* home) {
  if (xdg_state_home != nullptr && xdg_state_home[0] == '/') return std::string(xdg_state_home) + "/lexitab/history";
  if (home == nullptr || home[0] == '\0') return "";
  return std::string(home) + "/.local/state/lexitab/history";
}

bool make_parent_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}
