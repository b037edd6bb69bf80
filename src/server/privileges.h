// Giving up root once the listening sockets are bound.
#pragma once

#include <string>

// Makes `user` the process's real, effective and saved user, with that
// user's group as its only group. As a user other than root, only the
// current user is accepted (nothing changes). Gives false with a reason
// when the user is unknown or a switch fails; afterwards, when the target
// is not root, it checks that root cannot be taken back.
bool switch_user(const std::string& user, std::string* error);

// Whether the process may run as it stands: as root only when a user to
// switch to is named ("root" included, for those who mean it). Gives false
// with a reason otherwise.
bool may_run_as(const std::string& user, std::string* error);
