// Runs a program in a child process with its output sent to files.
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// The emulator that runs target binaries (empty on the host), set at
// configure time when cross-compiling.
std::vector<std::string> emulator_prefix() {
  std::vector<std::string> words;
#ifdef TEST_EMULATOR
  std::istringstream line(TEST_EMULATOR);
  for (std::string w; line >> w;) words.push_back(w);
#endif
  return words;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif

}  // namespace

// The child is started by posix_spawn, not fork: a forked child of a
// dynamically linked 32-bit ARM process crashes under qemu-user. Limits
// are set by util-linux's prlimit in front of the program, and SIGXFSZ is
// ignored here so that the child inherits it ignored: writes past the file
// size cap then fail with EFBIG, as on a full disk, instead of killing it.
ProgramResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  std::string dir = make_scratch_dir();
  std::string out_path = options.stdout_path.empty() ? dir + "/out" : options.stdout_path;
  std::string err_path = dir + "/err";

  std::vector<std::string> full;
  if ((options.address_space > 0 && memory_caps_apply()) || options.file_size > 0) {
    full.push_back("prlimit");
    if (options.address_space > 0 && memory_caps_apply()) full.push_back("--as=" + std::to_string(options.address_space));
    if (options.file_size > 0) full.push_back("--fsize=" + std::to_string(options.file_size));
    full.push_back("--");
  }
  for (auto& w : emulator_prefix()) full.push_back(w);
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& a : full) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, options.stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  auto previous = signal(SIGXFSZ, options.file_size > 0 ? SIG_IGN : SIG_DFL);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
  signal(SIGXFSZ, previous);
  posix_spawn_file_actions_destroy(&files);

  ProgramResult result;
  int wstatus = 0;
  rusage usage{};
  if (spawned == 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
    pid_t done;
    while ((done = wait4(pid, &wstatus, options.timeout_ms > 0 ? WNOHANG : 0, &usage)) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        result.timed_out = true;
        kill(pid, SIGKILL);
        done = wait4(pid, &wstatus, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (done == pid && WIFEXITED(wstatus) && !result.timed_out) result.status = WEXITSTATUS(wstatus);
    result.max_rss_kb = usage.ru_maxrss;
  }
  if (options.stdout_path.empty()) result.out = read_file(out_path);
  result.err = read_file(err_path);
  remove_tree(dir);
  return result;
}

pid_t start_program(const std::vector<std::string>& argv, int* stdout_fd, const std::string& stderr_path) {
  std::vector<std::string> full = emulator_prefix();
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& a : full) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_addopen(&files, 2, stderr_path.empty() ? "/dev/null" : stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return -1;
  }
  *stdout_fd = out[0];
  return pid;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool memory_caps_apply() { return emulator_prefix().empty() && !SANITIZED_BUILD; }

std::string make_scratch_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lexitab-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

void remove_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}
