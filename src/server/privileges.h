// Giving up root once the listening sockets are bound.
#pragma once

#include <string>

// Makes `user` the process's real, effective and saved user, with that
// user's group as its only group. When the process already runs as that
// user (root naming root included), nothing changes; otherwise only root
// can switch. Gives false with a reason when the user is unknown or a
// switch fails; after a switch away from root, it checks that root cannot
// be taken back.
bool switch_user(const std::string& user, std::string* error);

// Whether the process may run as it stands: as root only when a user to
// switch to is named ("root" included, for those who mean it). Gives false
// with a reason otherwise.
bool may_run_as(const std::string& user, std::string* error);
