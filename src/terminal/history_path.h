// Where the interactive mode keeps the words typed at its prompt.
#pragma once

#include <string>

// $XDG_STATE_HOME/lexitab/history, or ~/.local/state/lexitab/history when
// XDG_STATE_HOME is unset, empty or not absolute (as the XDG base directory
// rules say); "" when HOME is not set either.
std::string history_path(const char* xdg_state_home, const char* home);
