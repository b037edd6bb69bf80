// The history file's place.
#include "terminal/history_path.h"

std::string history_path(const char* xdg_state_home, const char* home) {
  if (xdg_state_home != nullptr && xdg_state_home[0] == '/') return std::string(xdg_state_home) + "/lexitab/history";
  if (home == nullptr || home[0] == '\0') return "";
  return std::string(home) + "/.local/state/lexitab/history";
}
