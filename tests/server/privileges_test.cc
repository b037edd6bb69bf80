// Giving up root: the switch holds for real (checked in a child process,
// as root only), and root is refused without a user to switch to.
#include "server/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A forked child of a 32-bit ARM process crashes under qemu-user, so under
// an emulator the tests that switch ids in a child are not run.
bool emulated() { return std::string(TEST_CONTEXT) == "emulated"; }

// Runs `work` in a child and gives its exit status.
template <typename Work>
int in_child(Work work) {
  pid_t pid = fork();
  if (pid == 0) _exit(work());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SwitchUser, AsRootBecomesTheUserWithOnlyItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (emulated()) GTEST_SKIP() << "no forked child under qemu-user";
  passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user 'nobody'";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  int status = in_child([&] {
    std::string error;
    if (!switch_user("nobody", &error)) return 10;
    if (getuid() != uid || geteuid() != uid) return 11;
    if (getgid() != gid || getegid() != gid) return 12;
    gid_t groups[8];
    int n = getgroups(8, groups);
    if (n > 1 || (n == 1 && groups[0] != gid)) return 13;
    if (setuid(0) == 0) return 14;
    return 0;
  });
  EXPECT_EQ(status, 0) << "10 switch failed, 11 uid, 12 gid, 13 groups, 14 root came back";
}

TEST(SwitchUser, UnknownUserIsAnError) {
  std::string error;
  EXPECT_FALSE(switch_user("no-such-user-here-2628", &error));
  EXPECT_NE(error.find("no user 'no-such-user-here-2628'"), std::string::npos) << error;
}

TEST(SwitchUser, WithoutRootOnlyTheCurrentUserIsAccepted) {
  if (emulated()) GTEST_SKIP() << "no forked child under qemu-user";
  int status = in_child([] {
    if (geteuid() == 0) {
      passwd* nobody = getpwnam("nobody");
      if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 20;
    }
    std::string error;
    passwd* me = getpwuid(geteuid());
    if (!me || !switch_user(me->pw_name, &error)) return 21;
    if (switch_user("root", &error)) return 22;
    if (error.find("without running as root") == std::string::npos) return 23;
    return 0;
  });
  EXPECT_EQ(status, 0) << "20 setup, 21 current user refused, 22 root granted, 23 message";
}

TEST(SwitchUser, TheCurrentUserChangesNothing) {
  passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  gid_t before[64];
  int n_before = getgroups(64, before);
  std::string error;
  EXPECT_TRUE(switch_user(me->pw_name, &error)) << error;
  gid_t after[64];
  EXPECT_EQ(getgroups(64, after), n_before) << "the groups were left as they were";
  EXPECT_EQ(geteuid(), me->pw_uid);
}

TEST(MayRunAs, RootNeedsAUserNamed) {
  std::string error;
  if (geteuid() == 0) {
    EXPECT_FALSE(may_run_as("", &error));
    EXPECT_NE(error.find("--user"), std::string::npos) << error;
    EXPECT_TRUE(may_run_as("root", &error));
  } else {
    EXPECT_TRUE(may_run_as("", &error));
  }
  EXPECT_TRUE(may_run_as("nobody", &error));
}

}  // namespace
