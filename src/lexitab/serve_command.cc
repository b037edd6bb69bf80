// lexitab serve: runs lexitab-serve, the server's own program, with the
// same arguments, in this process (exec), so that signals sent to the pid
// a script started reach the server.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lexitab/commands.h"
#include "server/serve_options.h"

namespace {

// lexitab-serve beside this program (the build tree, or a prefix where
// both are in one folder), else where it is installed.
std::vector<std::string> server_candidates() {
  std::vector<std::string> candidates;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) candidates.push_back(path.substr(0, slash + 1) + "lexitab-serve");
  }
  candidates.push_back(LEXITAB_SERVE_PROGRAM);
  return candidates;
}

}  // namespace

int serve_command(const Args& args) {
  // The command line is read here first: --help and a usage error need no
  // server, and are answered where no second program can be started (a
  // program under an emulator).
  ParsedServeOptions parsed = parse_serve_options(args);
  if (parsed.help) {
    std::fputs(SERVE_USAGE, stdout);
    return STATUS_OK;
  }
  if (!parsed.error.empty()) {
    complain("serve", parsed.error + "\n" + SERVE_USAGE);
    return STATUS_CANNOT_RUN;
  }
  std::vector<char*> argv;
  std::string name = "lexitab-serve";
  argv.push_back(name.data());
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string tried;
  int failure = ENOENT;
  for (const std::string& program : server_candidates()) {
    execv(program.c_str(), argv.data());
    if (errno != ENOENT) failure = errno;
    tried += (tried.empty() ? "" : ", ") + program;
  }
  complain("serve", "cannot run the server program lexitab-serve (looked for " + tried + "): " +
                        std::strerror(failure) + "; it is installed with lexitab (package lexitab)");
  return STATUS_CANNOT_RUN;
}
