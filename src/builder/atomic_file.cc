// Writing to a temporary file and renaming it over the target.
#include "builder/atomic_file.h"

#include "platform/file_kind.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "inputs/entry.h"
#include "platform/cores.h"

namespace {

// The temporary file's name, for the signal handler. Written only while
// the signals below are blocked, so the handler never sees half a name.
char temp_path[PATH_MAX];
volatile sig_atomic_t temp_path_set = 0;

const int kCleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int kSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];
struct sigaction previous_actions[kSignalCount];
bool handler_installed[kSignalCount];

extern "C" void remove_temp_and_end(int sig) {
  if (temp_path_set) unlink(temp_path);
  // SA_RESETHAND has restored the default action; the signal stays blocked
  // until this handler returns, and then ends the process.
  raise(sig);
}

sigset_t cleanup_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  return set;
}

// Blocks the cleanup signals for as long as it lives.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set = cleanup_signals();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// With the signals blocked: the handler removes `path` from now on.
void register_temp(const std::string& path) {
  std::memcpy(temp_path, path.c_str(), path.size() + 1);
  temp_path_set = 1;
  struct sigaction action {};
  action.sa_handler = remove_temp_and_end;
  action.sa_mask = cleanup_signals();
  action.sa_flags = SA_RESETHAND;
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    sigaction(kCleanupSignals[i], nullptr, &current);
    handler_installed[i] = current.sa_handler != SIG_IGN;  // nohup and the like keep their way
    if (handler_installed[i]) sigaction(kCleanupSignals[i], &action, &previous_actions[i]);
  }
}

// With the signals blocked: the handler has nothing to remove any more.
void forget_temp() {
  temp_path_set = 0;
  for (int i = 0; i < kSignalCount; ++i) {
    if (handler_installed[i]) sigaction(kCleanupSignals[i], &previous_actions[i], nullptr);
    handler_installed[i] = false;
  }
}

// Throws unless `mode` is a regular file's.
void require_regular(const std::string& target, mode_t mode) {
  if (!S_ISREG(mode)) throw BuildError(target + ": is " + file_kind(mode) + ", not a regular file, and is not replaced");
}

[[noreturn]] void refuse(const std::string& target, int error) {
  throw BuildError(target + ": " + std::strerror(error));
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

// Starts the disk's work on the bytes written so far every few
// milliseconds, without waiting for it: the pages are written while the
// build computes, instead of all at the final fsync (on a 316 MB file,
// about 0.17 s of waiting saved). The thread takes none of the cleanup
// signals, which stay with the thread that writes.
class AtomicFile::Writeback {
 public:
  explicit Writeback(int fd) {
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    thread_ = std::thread([this, fd] { run(fd); });
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  ~Writeback() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Writeback(const Writeback&) = delete;
  Writeback& operator=(const Writeback&) = delete;

 private:
  void run(int fd) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; })) {
      lock.unlock();
      // Only a start: a failure (a file system without it, say) shows at
      // the final fsync, which does the work anyway.
      sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

std::string output_path(const std::string& target) {
  struct stat info;
  if (stat(target.c_str(), &info) == 0) {
    require_regular(target, info.st_mode);
  } else if (errno != ENOENT) {
    refuse(target, errno);
  }
  // Follow the links by hand, so that a link whose file does not exist yet
  // still names where the dictionary goes.
  std::string path = target;
  for (int links = 0; links <= 40; ++links) {
    if (lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      refuse(target, errno);
    }
    if (!S_ISLNK(info.st_mode)) {
      require_regular(target, info.st_mode);
      return path;
    }
    char link[PATH_MAX];
    ssize_t n = readlink(path.c_str(), link, sizeof link);
    if (n < 0) refuse(target, errno);
    if (static_cast<std::size_t>(n) == sizeof link) refuse(target, ENAMETOOLONG);
    std::string next(link, static_cast<std::size_t>(n));
    path = next[0] == '/' ? next : folder_of(path) + next;
  }
  refuse(target, ELOOP);
}

bool is_standard_output(const std::string& target) { return target == "-"; }

std::string temporary_folder(const std::string& target) {
  if (!is_standard_output(target)) return folder_of(target);
  const char* system = std::getenv("TMPDIR");
  std::string folder = system != nullptr && *system != '\0' ? system : "/tmp";
  return folder.back() == '/' ? folder : folder + "/";
}

std::string temporary_name(const std::string& path) {
  std::string folder = folder_of(path);
  std::string name = path.substr(folder.size());
  const std::size_t room = NAME_MAX - std::strlen("..XXXXXX");
  if (name.size() > room) name.resize(room);
  return folder + "." + name + ".XXXXXX";
}

AtomicFile::AtomicFile(const std::string& target) : target_(target) {
  if (is_standard_output(target)) {
    if (isatty(STDOUT_FILENO)) {
      throw BuildError("-: standard output is a terminal, and the dictionary is not written to one "
                       "(redirect it to a file or a pipe)");
    }
    // Unnamed at once: nothing is left behind, whatever ends the build.
    std::string temp = temporary_folder(target) + ".lexitab-output.XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
      throw BuildError("-: cannot create a temporary file in " + temporary_folder(target) + ": " + std::strerror(errno));
    }
    unlink(temp.c_str());
    fd_ = fd;
    return;
  }
  path_ = output_path(target);
  std::string temp = temporary_name(path_);
  if (temp.size() >= sizeof temp_path) refuse(target, ENAMETOOLONG);
  int fd;
  {
    SignalsBlocked blocked;
    fd = mkstemp(temp.data());
    if (fd >= 0) {
      temp_ = temp;
      register_temp(temp_);
    }
  }
  if (fd < 0) {
    throw BuildError(target + ": cannot create a temporary file beside " +
                     (path_ == target ? std::string("it") : path_) + ": " + std::strerror(errno));
  }
  // The finished file gets the permissions a newly created file would.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  fd_ = fd;
}

AtomicFile::~AtomicFile() {
  stop_writeback();
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) {
    SignalsBlocked blocked;
    unlink(temp_.c_str());
    forget_temp();
  }
}

void AtomicFile::fail(const char* what) {
  throw BuildError(target_ + ": " + what + ": " + std::strerror(errno));
}

void AtomicFile::place(std::int64_t offset, const void* data, std::size_t n) {
  const auto* bytes = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = pwrite(fd_, bytes, n, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;
    if (put <= 0) fail("write failed");
    bytes += put;
    offset += put;
    n -= static_cast<std::size_t>(put);
  }
}

void AtomicFile::commit() {
  if (path_.empty()) {
    copy_to_standard_output();
    return;
  }
  stop_writeback();
  if (fsync(fd_) != 0) fail("sync failed");
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) fail("close failed");
  struct stat info;  // the file may have been replaced by something else meanwhile
  if (lstat(path_.c_str(), &info) == 0) require_regular(target_, info.st_mode);
  SignalsBlocked blocked;
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) fail("cannot rename the finished file into place");
  committed_ = true;
  forget_temp();
}

void AtomicFile::start_writeback() {
  if (writeback_ == nullptr && fd_ >= 0 && !path_.empty() && usable_threads() >= 2) {
    writeback_ = std::make_unique<Writeback>(fd_);
  }
}

void AtomicFile::stop_writeback() { writeback_.reset(); }

void AtomicFile::copy_to_standard_output() {
  std::vector<char> chunk(std::size_t{1} << 16);
  for (off_t at = 0;;) {
    ssize_t n = pread(fd_, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read the temporary file back");
    if (n == 0) break;
    at += n;
    for (ssize_t done = 0; done < n;) {
      ssize_t put = ::write(STDOUT_FILENO, chunk.data() + done, static_cast<std::size_t>(n - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) fail("cannot write standard output");
      done += put;
    }
  }
  close(fd_);
  fd_ = -1;
  committed_ = true;
}
