// setgroups, setgid and setuid, in that order, and a check they held.
#include "server/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

bool switch_user(const std::string& user, std::string* error) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0 || !found) {
    *error = "no user '" + user + "'" + (rc ? std::string(": ") + std::strerror(rc) : "");
    return false;
  }
  const uid_t uid = found->pw_uid;
  const gid_t gid = found->pw_gid;
  // Already that user ("--user root" as root): nothing to give up.
  if (uid == geteuid() && uid == getuid()) return true;
  if (geteuid() != 0) {
    *error = "cannot switch to user '" + user + "' without running as root";
    return false;
  }
  if (setgroups(1, &gid) != 0) {
    *error = std::string("setgroups: ") + std::strerror(errno);
    return false;
  }
  if (setgid(gid) != 0) {
    *error = std::string("setgid: ") + std::strerror(errno);
    return false;
  }
  if (setuid(uid) != 0) {
    *error = std::string("setuid: ") + std::strerror(errno);
    return false;
  }
  if (uid != 0 && (setuid(0) == 0 || geteuid() == 0)) {
    *error = "root could be taken back after switching to '" + user + "'";
    return false;
  }
  return true;
}

bool may_run_as(const std::string& user, std::string* error) {
  if (geteuid() == 0 && user.empty()) {
    *error = "refusing to serve as root: give --user NAME (or --user root to stay root)";
    return false;
  }
  return true;
}
