// Building dictionaries into the user's cache on first use.
#include "collection/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "builder/build_dictionary.h"
#include "inputs/entry.h"
#include "dictfile/header_info.h"
#include "platform/folders.h"
#include "lexitab.h"

namespace {

// Bumped when what a cached file holds changes in a way its inputs do not
// show (a new kind of key, another rendering).
constexpr char CACHE_LAYOUT[] = "lexitab cache 2";  // 2: with the key list

std::string hex32(std::uint64_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIx32, static_cast<std::uint32_t>(v));
  return text;
}

const char* kind_name(CacheKind kind) { return kind == CacheKind::sdcv ? "sdcv" : "collection"; }

// The input's name without its folder and its format's ending.
std::string input_stem(const std::string& input) {
  std::string name = input.substr(input.find_last_of('/') + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::string("dictionary") : name;
}

BuildOptions build_options(const CacheRequest& request, const std::string& output) {
  BuildOptions options;
  options.inputs = {request.input};
  options.output = output;
  options.progress = request.progress;
  options.tool = std::string("lexitab ") + LEXITAB_VERSION;
  if (request.kind == CacheKind::sdcv) {
    options.markup = MarkupMode::raw;
    options.key_forms = KEY_EXACT;
    options.language = "none";
  } else {
    // match's substring, suffix, regular expression, soundex and word
    // strategies then read the keys from the file instead of walking the
    // whole tree into memory at each command (gcide: 0.25 s to 0.02 s, for
    // 8 % more file).
    options.key_list = true;
  }
  return options;
}

// "stem-P-" for the request, P naming the input and the kind: every cached
// file of this input starts so, whatever it was built from.
std::string name_prefix(const CacheRequest& request, const std::string& absolute) {
  std::string which = std::string(kind_name(request.kind)) + '\0' + absolute;
  return input_stem(request.input) + "-" + hex32(checksum_of(which.data(), which.size())) + "-";
}

// Holds an exclusive lock on a file until destroyed.
class LockFile {
 public:
  explicit LockFile(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~LockFile() {
    if (fd_ >= 0) close(fd_);
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Removes the input's other cached files: what older sources built.
void remove_stale(const std::string& folder, const std::string& prefix, const std::string& keep) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != keep && name.compare(0, prefix.size(), prefix) == 0 && name.size() > 8 &&
        name.compare(name.size() - 8, 8, ".lexitab") == 0) {
      unlink((folder + "/" + name).c_str());
    }
  }
  closedir(dir);
}

}  // namespace

std::string cache_folder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/lexitab";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/lexitab";
  return "";
}

std::string cache_path(const CacheRequest& request, std::string* failure) {
  std::string folder = cache_folder();
  if (folder.empty()) {
    *failure = "no cache folder: neither XDG_CACHE_HOME nor HOME is set";
    return "";
  }
  char* resolved = realpath(request.input.c_str(), nullptr);
  if (resolved == nullptr) {
    *failure = request.input + ": " + std::strerror(errno);
    return "";
  }
  std::string absolute = resolved;
  std::free(resolved);
  BuildOptions options = build_options(request, "");
  ReadSettings settings;
  settings.markup = options.markup;
  // What the build reads, and how: a change to any of it is a new name.
  std::string stamp = std::string(CACHE_LAYOUT) + '\0' + kind_name(request.kind) + '\0' + options.tool + '\0';
  for (const std::string& file : input_format(options, absolute).files(absolute, settings)) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
      *failure = file + ": " + std::strerror(errno);
      return "";
    }
    char line[96];
    std::snprintf(line, sizeof line, "%lld %lld.%09ld", static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    stamp += file + '\0' + line + '\0';
  }
  return folder + "/" + name_prefix(request, absolute) + hex32(checksum_of(stamp.data(), stamp.size())) + ".lexitab";
}

bool cached_file_sound(const std::string& path) {
  lexitab* dict = nullptr;
  lexitab_fault fault;
  if (lexitab_open(path.c_str(), 0, &dict, &fault) != LEXITAB_OK) return false;
  // Every region the description names inside the file, the last ending
  // where the file does: a build cut short is built again.
  unsigned char header[DICT_HEADER_SIZE];
  lexitab_info file;
  HeaderInfo info;
  bool sound = lexitab_read_bytes(dict, 0, header, sizeof header, &fault) == LEXITAB_OK &&
               lexitab_get_info(dict, &file) == LEXITAB_OK &&
               decode_header_info(header, &info) == HeaderInfoProblem::none;
  lexitab_close(dict);
  std::int64_t end = 0;
  for (int r = 0; sound && r < described_regions(info); ++r) {
    sound = region_in_file(file.file_size, info.regions[r]);
    end = std::max<std::int64_t>(end, std::int64_t{info.regions[r].offset} + info.regions[r].length);
  }
  return sound && end == file.file_size;
}

CachedDictionary cached_dictionary(const CacheRequest& request, bool damaged) {
  CachedDictionary result;
  std::string path = cache_path(request, &result.failure);
  if (path.empty()) return result;
  if (!damaged && cached_file_sound(path)) {
    result.path = path;
    return result;
  }
  std::string folder = path.substr(0, path.find_last_of('/'));
  if (!make_folders(folder, 0700)) {  // as the XDG rules ask
    result.failure = folder + ": cannot make the cache folder: " + std::strerror(errno);
    return result;
  }
  struct stat before;
  const bool had = stat(path.c_str(), &before) == 0;
  std::string name = path.substr(folder.size() + 1);
  std::string prefix = name.substr(0, name.size() - std::strlen("12345678.lexitab"));
  LockFile lock(folder + "/" + prefix.substr(0, prefix.size() - 1) + ".lock");
  if (!lock.held()) {
    result.failure = folder + ": cannot lock the cache: " + std::strerror(errno);
    return result;
  }
  // Another process may have built it while this one waited for the lock
  // (a damaged file it replaced is another file now).
  struct stat now;
  if (cached_file_sound(path) && stat(path.c_str(), &now) == 0 &&
      (!damaged || !had || now.st_ino != before.st_ino || now.st_dev != before.st_dev)) {
    result.path = path;
    return result;
  }
  if (request.progress && isatty(STDERR_FILENO)) {
    std::fprintf(stderr, "lexitab: building %s once into %s\n", request.input.c_str(), folder.c_str());
  }
  try {
    build_dictionary(build_options(request, path));
  } catch (const BuildError& e) {
    result.failure = e.what();
    return result;
  } catch (const std::bad_alloc&) {
    result.failure = request.input + ": out of memory";
    return result;
  }
  remove_stale(folder, prefix, name);
  result.path = path;
  result.built = true;
  return result;
}
