// An output file that appears whole or not at all: written under a
// temporary name beside the target and renamed over it only when complete
// and flushed to disk. An existing target is never left half-overwritten.
// For a large file, where a second core is there, a helper thread can hand
// what has been written to the disk as the build goes on, so that the final
// flush has little left to wait for (start_writeback).
//
// Only a regular file is ever replaced: a target that exists as anything
// else (a device, a FIFO, a directory) is refused. A symbolic link is
// written through: the file it names (after every link in a chain) is
// replaced, or made if it does not exist, and the link stays as it is.
//
// While the temporary file exists, SIGHUP, SIGINT, SIGQUIT and SIGTERM
// remove it before the process ends by the signal as it would have (a
// signal that was ignored stays ignored). One AtomicFile at a time.
//
// The target "-" is standard output: the file is made whole in an unnamed
// temporary file and copied there once complete, so that a build refused
// half-way writes nothing. A terminal is refused: a dictionary is no text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

class AtomicFile {
 public:
  // Creates the temporary file; throws BuildError when it cannot, when
  // the target exists and is not a regular file, or when it is "-" and
  // standard output is a terminal.
  explicit AtomicFile(const std::string& target);
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Writes bytes at `offset`, past the end or not, unbuffered; threads may
  // place disjoint stretches at once. Throws BuildError (with the system's
  // reason, a full disk say) when they cannot be written.
  void place(std::int64_t offset, const void* data, std::size_t n);
  // Syncs and renames the file into place, or copies it to
  // standard output; throws BuildError.
  void commit();
  // From now until commit, starts the disk's writing of what has been
  // written every few milliseconds, on a thread of its own, where a second
  // core is there and the file has a name (standard output's is not
  // synced). For files of many megabytes: a small one is synced at once.
  void start_writeback();

 private:
  [[noreturn]] void fail(const char* what);

  void copy_to_standard_output();
  void stop_writeback();

  class Writeback;

  std::string target_;  // as named by the user, for messages
  std::string path_;    // the file replaced: the target, or what its links name; empty for standard output
  std::string temp_;    // empty for standard output, whose temporary file has no name
  int fd_ = -1;
  bool committed_ = false;
  std::unique_ptr<Writeback> writeback_;
};

// The file that writing to `target` replaces: `target` itself, or, when it
// is a symbolic link, the file its chain of links ends at (which may not
// exist yet). Throws BuildError when that exists and is not a regular file,
// when the chain loops, or when the name cannot be looked up.
std::string output_path(const std::string& target);

// The temporary name beside `path`: "." + the file name + ".XXXXXX" for
// mkstemp, the file name shortened so that the whole stays within NAME_MAX.
std::string temporary_name(const std::string& path);

// Whether a target names standard output: "-".
bool is_standard_output(const std::string& target);

// The folder a build's temporary files go in: the target's own (with its
// trailing '/', or "" for the working folder), or for standard output the
// system's ($TMPDIR, else /tmp).
std::string temporary_folder(const std::string& target);
