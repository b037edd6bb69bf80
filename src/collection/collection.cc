// Finding the user's dictionaries.
#include "collection/collection.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "inputs/input_formats.h"
#include "collection/cache.h"

namespace {

constexpr int MAX_DEPTH = 16;  // folders within folders, so that a link to a folder above ends

std::string environment(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The absolute folders of a colon-separated list (relative ones are
// ignored, as the XDG rules ask).
void split_path(const std::string& list, const std::string& suffix, std::vector<std::string>* out) {
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(at, end - at);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && folder[0] == '/') out->push_back(folder + suffix);
    at = end + 1;
  }
}

bool ends_with(const std::string& s, const char* end) {
  std::string e = end;
  return s.size() > e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

std::string stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The names in a folder, sorted.
std::vector<std::string> sorted_names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The dictd indexes and StarDict .ifo files under a folder.
void find_sources(const std::string& folder, int depth, std::vector<std::string>* found) {
  for (const std::string& name : sorted_names(folder)) {
    std::string path = folder + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (name[0] != '.' && name != "res" && depth < MAX_DEPTH) find_sources(path, depth + 1, found);
    } else if (S_ISREG(st.st_mode) && (ends_with(name, ".index") || ends_with(name, ".ifo"))) {
      found->push_back(path);
    }
  }
}

}  // namespace

std::vector<std::string> dictionary_folders() {
  std::vector<std::string> folders;
  if (std::string path = environment("LEXITAB_PATH"); !path.empty()) {
    split_path(path, "", &folders);
    return folders;
  }
  std::string data_home = environment("XDG_DATA_HOME");
  if (data_home.empty() || data_home[0] != '/') {
    std::string home = environment("HOME");
    data_home = home.empty() || home[0] != '/' ? "" : home + "/.local/share";
  }
  if (!data_home.empty()) folders.push_back(data_home + "/lexitab");
  std::string data_dirs = environment("XDG_DATA_DIRS");
  split_path(data_dirs.empty() ? "/usr/local/share:/usr/share" : data_dirs, "/lexitab", &folders);
  return folders;
}

std::string user_folder() {
  std::vector<std::string> folders = dictionary_folders();
  return folders.empty() ? "" : folders[0];
}

std::vector<std::string> source_folders() {
  std::vector<std::string> folders;
  if (std::string path = environment("LEXITAB_SOURCE_PATH"); !path.empty()) {
    split_path(path, "", &folders);
    return folders;
  }
  folders = {"/usr/share/dictd", "/usr/share/stardict/dic"};
  std::string home = environment("HOME");
  if (!home.empty() && home[0] == '/') folders.push_back(home + "/.stardict/dic");
  split_path(environment("STARDICT_DATA_DIR"), "", &folders);
  return folders;
}

std::vector<CollectionEntry> find_collection() {
  std::vector<CollectionEntry> entries;
  std::set<std::string> names;
  for (const std::string& folder : dictionary_folders()) {
    for (const std::string& name : sorted_names(folder)) {
      std::string path = folder + "/" + name;
      struct stat st;
      if (!ends_with(name, ".lexitab") || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (names.insert(stem(path)).second) entries.push_back({stem(path), path, "", "lexitab"});
    }
  }
  std::set<std::string> seen_sources;
  for (const std::string& folder : source_folders()) {
    std::vector<std::string> found;
    find_sources(folder, 0, &found);
    for (const std::string& source : found) {
      char* real = realpath(source.c_str(), nullptr);
      std::string key = real != nullptr ? real : source;
      std::free(real);
      if (!seen_sources.insert(key).second || !names.insert(stem(source)).second) continue;
      entries.push_back({stem(source), "", source, input_format_for_name(source).name});
    }
  }
  return entries;
}

bool make_ready(CollectionEntry* entry, bool progress, std::string* failure) {
  if (entry->source.empty()) return true;
  CachedDictionary cached = cached_dictionary({entry->source, CacheKind::collection, progress});
  if (cached.path.empty()) {
    *failure = cached.failure;
    return false;
  }
  entry->file = cached.path;
  return true;
}
