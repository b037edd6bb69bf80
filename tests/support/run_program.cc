// Runs a program in a child process with its output sent to files.
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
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

// qemu-user crashes a dynamically linked 32-bit ARM program that starts a
// thread: under an emulator every program the tests start keeps to one
// (the builder's sorts, the server's workers).
const bool kOneThreadUnderEmulator = [] {
  if (!emulator_prefix().empty()) setenv("LEXITAB_THREADS", "1", 1);
  return true;
}();

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif

}  // namespace

static long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The child is started by posix_spawn, not fork: a forked child of a
// dynamically linked 32-bit ARM process crashes under qemu-user. Limits
// are set by util-linux's prlimit in front of the program. The child starts
// with no signal blocked and the default action for the signals a user
// sends, whatever this process does with them, except those the options
// ask to be ignored: ignored dispositions are inherited, so they are set
// here around the spawn. SIGXFSZ is ignored so by default: writes past the
// file size cap then fail with EFBIG, as on a full disk, instead of killing
// the child.
RunningProgram start_program(const std::vector<std::string>& argv, const RunOptions& options) {
  RunningProgram program;
  program.options = options;
  program.scratch_dir = make_scratch_dir();
  program.out_path = options.stdout_path.empty() ? program.scratch_dir + "/out" : options.stdout_path;
  program.err_path = program.scratch_dir + "/err";

  std::vector<std::string> full;
  if ((options.address_space > 0 && memory_caps_apply()) || options.file_size > 0 || options.open_files > 0) {
    full.push_back("prlimit");
    if (options.address_space > 0 && memory_caps_apply()) full.push_back("--as=" + std::to_string(options.address_space));
    if (options.file_size > 0) full.push_back("--fsize=" + std::to_string(options.file_size));
    if (options.open_files > 0) full.push_back("--nofile=" + std::to_string(options.open_files));
    full.push_back("--");
  }
  if (!options.host_tool) {
    for (auto& w : emulator_prefix()) full.push_back(w);
  }
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& a : full) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  int stdin_pipe[2] = {-1, -1};
  if (options.stdin_pipe && pipe2(stdin_pipe, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&files, stdin_pipe[0], 0);
    program.stdin_writer = stdin_pipe[1];
  } else if (options.stdin_path.empty()) {
    posix_spawn_file_actions_addclose(&files, 0);
  } else {
    posix_spawn_file_actions_addopen(&files, 0, options.stdin_path.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&files, 1, program.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, program.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<int> ignored = options.ignored_signals;
  if (options.file_size > 0 && options.file_size_signal_ignored) ignored.push_back(SIGXFSZ);
  sigset_t defaults, none;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, s);
  std::vector<std::pair<int, struct sigaction>> previous;
  for (int s : ignored) {
    sigdelset(&defaults, s);
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(s, &ignore, &old);
    previous.emplace_back(s, old);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // A child ended by a signal whose default action dumps core (SIGQUIT)
  // leaves no core file: the limit is inherited.
  rlimit core{}, no_core{};
  getrlimit(RLIMIT_CORE, &core);
  no_core.rlim_max = core.rlim_max;
  setrlimit(RLIMIT_CORE, &no_core);
  pid_t pid = 0;
  program.started_ms = now_ms();
  std::vector<std::string> variables;
  const std::vector<std::string>& environment = options.environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const std::string& given : environment) {
      replaced = replaced || v.compare(0, given.find('=') + 1, given, 0, given.find('=') + 1) == 0;
    }
    if (!replaced) variables.push_back(v);
  }
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&pid, args[0], &files, &attributes, args.data(), envp.data()) == 0) program.pid = pid;
  setrlimit(RLIMIT_CORE, &core);
  for (auto it = previous.rbegin(); it != previous.rend(); ++it) sigaction(it->first, &it->second, nullptr);
  if (stdin_pipe[0] >= 0) close(stdin_pipe[0]);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  return program;
}

ProgramResult finish_program(RunningProgram& program) {
  ProgramResult result;
  if (program.stdin_writer >= 0) {
    close(program.stdin_writer);
    program.stdin_writer = -1;
  }
  int wstatus = 0;
  rusage usage{};
  if (program.pid > 0) {
    const int timeout_ms = program.options.timeout_ms;
    pid_t done;
    while ((done = wait4(program.pid, &wstatus, timeout_ms > 0 ? WNOHANG : 0, &usage)) == 0) {
      if (now_ms() - program.started_ms > timeout_ms) {
        result.timed_out = true;
        kill(program.pid, SIGKILL);
        done = wait4(program.pid, &wstatus, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (done == program.pid && !result.timed_out) {
      if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
      if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    }
    result.max_rss_kb = usage.ru_maxrss;
    program.pid = -1;
  }
  if (program.options.stdout_path.empty()) result.out = read_file(program.out_path);
  result.err = read_file(program.err_path);
  remove_tree(program.scratch_dir);
  return result;
}

ProgramResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  RunningProgram program = start_program(argv, options);
  return finish_program(program);
}

pid_t start_background_program(const std::vector<std::string>& argv, int* stdout_fd, const std::string& stderr_path) {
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

bool preload_hooks_apply() { return emulator_prefix().empty() && !SANITIZED_BUILD; }

bool under_emulator() { return !emulator_prefix().empty(); }

bool programs_can_fork_and_thread() {
#if defined(__arm__)
  return !under_emulator();
#else
  return true;
#endif
}

bool programs_run_slowly() { return !emulator_prefix().empty() || SANITIZED_BUILD; }

std::string make_scratch_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lexitab-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

void remove_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}
