// Dictionaries that are not lexitab files (dictd's and StarDict's as Debian
// installs them), built once into the user's cache on their first use and
// answered from there at the lookup's speed. A cached file's name carries a
// hash of what it was built from (each file the build reads: its path, size
// and modification time) and of how, so a source that changes is built
// again, and a file the name promises is current by its name alone.
#pragma once

#include <string>

enum class CacheKind {
  collection,  // as lexitab build makes it by default: for define and match
  sdcv,        // a StarDict dictionary raw, exact keys: for lexitab sdcv
};

struct CacheRequest {
  std::string input;  // a dictd .index or a StarDict .ifo (any input lexitab build reads)
  CacheKind kind = CacheKind::collection;
  bool progress = true;  // on standard error, when it is a terminal, while a build runs
};

struct CachedDictionary {
  std::string path;     // the current cached file; empty when there is none
  std::string failure;  // why not: the input cannot be read or built, or there is no cache folder
  bool built = false;   // this call built it
};

// The cache's folder: $XDG_CACHE_HOME/lexitab, else $HOME/.cache/lexitab
// (relative settings are ignored, as the XDG rules ask); "" when there is
// neither.
std::string cache_folder();

// The file a current cache entry for the request has, or would have; ""
// with *failure set when a file the input is read from cannot be read or
// there is no cache folder.
std::string cache_path(const CacheRequest& request, std::string* failure);

// Whether the file at `path` looks whole: a header with a sound
// description, the regions it names inside the file and reaching its end
// (a file cut short, or another file's bytes, are not).
bool cached_file_sound(const std::string& path);

// The current cached dictionary for the request: the file there is when it
// is sound, else one built now. Builds take a lock file in the cache
// folder, so that concurrent first uses build once: a second caller waits
// and then finds the file made. A file that is there but not sound (cut
// short, overwritten) is built again, never answered from. With
// `damaged`, the file there is taken as damaged (a lookup found a fault
// in it) and built again.
CachedDictionary cached_dictionary(const CacheRequest& request, bool damaged = false);
