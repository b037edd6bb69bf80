// Runs a program in a child process with its output sent to files.
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The emulator that runs target binaries (empty on the host), set at
// configure time when cross-compiling.
std::vector<std::string> emulator_prefix() {
#ifdef TEST_EMULATOR
  std::string e = TEST_EMULATOR;
  if (!e.empty()) return {e};
#endif
  return {};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  std::string dir = make_scratch_dir();
  std::string out_path = options.stdout_path.empty() ? dir + "/out" : options.stdout_path;
  std::string err_path = dir + "/err";

  std::vector<std::string> full = emulator_prefix();
  bool limit_memory = options.address_space > 0 && memory_caps_apply();
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& a : full) args.push_back(a.data());
  args.push_back(nullptr);

  ProgramResult result;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(options.stdin_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    if (limit_memory) {
      rlimit limit{options.address_space, options.address_space};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.file_size > 0) {
      // Writes past the cap fail with EFBIG instead of killing the program,
      // as a full disk would make them fail.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{options.file_size, options.file_size};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  }
  if (options.stdout_path.empty()) result.out = read_file(out_path);
  result.err = read_file(err_path);
  remove_tree(dir);
  return result;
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
