// Inputs in the formats pyglossary reads and we do not: pyglossary, run as
// a program of its own, converts the input to a StarDict dictionary in a
// private temporary directory, which the StarDict reader then reads (its
// .dict held in memory) before the directory is removed, as it is when
// anything fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "inputs/input_formats.h"
#include "inputs/pyglossary_formats.h"

void read_stardict_input(const std::string& path, const ReadSettings& settings, InputTable& table,
                         Progress& progress);

namespace {

// Debian's program; LEXITAB_PYGLOSSARY names another (tests use it to stand
// for a system without it).
std::string pyglossary_program() {
  const char* named = std::getenv("LEXITAB_PYGLOSSARY");
  return named != nullptr && *named != '\0' ? named : "/usr/bin/pyglossary";
}

// A directory of our own, removed with everything in it when it goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/lexitab-pyglossary.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw BuildError(pattern + ": cannot make a temporary directory: " + std::strerror(errno));
    }
    path = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  std::string path;
};

// What pyglossary said that explains a failure: its [CRITICAL] and [ERROR]
// lines, colours removed, or its last line.
std::string what_it_said(const std::string& output) {
  std::string plain;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      std::size_t m = output.find('m', i);
      if (m != std::string::npos) {
        i = m;
        continue;
      }
    }
    plain += output[i];
  }
  std::string said, last;
  for (std::size_t at = 0; at < plain.size();) {
    std::size_t eol = plain.find('\n', at);
    if (eol == std::string::npos) eol = plain.size();
    std::string line = plain.substr(at, eol - at);
    at = eol + 1;
    if (line.empty()) continue;
    last = line;
    if ((line.rfind("[CRITICAL]", 0) == 0 || line.rfind("[ERROR]", 0) == 0) && said.size() < 1000) {
      said += (said.empty() ? "" : "; ") + line;
    }
  }
  return said.empty() ? last : said;
}

// Runs pyglossary on `input` to write `output` as StarDict; returns its
// exit status (or -1 when killed by a signal) and what it printed (its
// last 64 KiB).
int run_pyglossary(const std::string& program, const std::string& input, const std::string& output,
                   const std::string& format, std::string* printed) {
  std::vector<std::string> args{program, input, output, "--write-format=Stardict",
                                "--write-options=dictzip=False", "--no-progress-bar", "--no-color", "-v1"};
  if (!format.empty()) args.push_back("--read-format=" + format);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw BuildError(std::string("cannot run pyglossary: ") + std::strerror(errno));
  pid_t pid = fork();
  if (pid < 0) {
    int saved = errno;
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    throw BuildError(std::string("cannot run pyglossary: ") + std::strerror(saved));
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  char chunk[4096];
  for (;;) {
    ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    printed->append(chunk, static_cast<std::size_t>(n));
    if (printed->size() > 65536) printed->erase(0, printed->size() - 65536);
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void read_pyglossary_input(const std::string& path, const ReadSettings& settings, InputTable& table,
                           Progress& progress) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) throw BuildError(path + ": " + std::strerror(errno));
  std::string program = pyglossary_program();
  if (access(program.c_str(), X_OK) != 0) {
    throw BuildError(path + ": read through pyglossary, and " + program +
                     " is not there: install Debian's package python3-pyglossary");
  }
  progress.update("converting with pyglossary", 0);
  TemporaryDirectory dir;
  std::string converted = dir.path + "/converted.ifo";
  std::string printed;
  int status = run_pyglossary(program, path, converted, settings.pyglossary_format, &printed);
  struct stat made;
  if (status != 0 || stat(converted.c_str(), &made) != 0) {
    std::string said = what_it_said(printed);
    throw BuildError(path + ": pyglossary could not convert it" +
                     (status == 127 ? std::string(" (") + program + " did not run)" : std::string()) +
                     (said.empty() ? std::string() : ": " + said));
  }
  try {
    ReadSettings stardict = settings;
    stardict.markup = MarkupMode::render;
    read_stardict_input(converted, stardict, table, progress);
  } catch (const BuildError& e) {
    throw BuildError(path + ": pyglossary's conversion of it: " + e.what());
  }
}
