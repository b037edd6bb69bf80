// Finding StarDict dictionaries as sdcv does.
#include "sdcv/data_folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

// Folders within folders are followed this deep at most, so that a link
// to a folder above ends.
constexpr int MAX_DEPTH = 16;

void find_in(const std::string& folder, int depth, std::vector<std::string>* found) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (name[0] != '.' && name != "res" && depth < MAX_DEPTH) find_in(path, depth + 1, found);
    } else if (S_ISREG(st.st_mode) && name.size() > 4 && name.compare(name.size() - 4, 4, ".ifo") == 0) {
      found->push_back(path);
    }
  }
  closedir(dir);
}

}  // namespace

std::vector<std::string> stardict_folders(const std::string& data_dir, bool only_data_dir) {
  std::vector<std::string> folders;
  if (only_data_dir) {
    if (!data_dir.empty()) folders.push_back(data_dir);
    return folders;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') folders.push_back(std::string(home) + "/.stardict/dic");
  const char* env = std::getenv("STARDICT_DATA_DIR");
  folders.push_back(!data_dir.empty() ? data_dir : env != nullptr && env[0] != '\0' ? env : "/usr/share/stardict/dic");
  return folders;
}

std::vector<std::string> find_ifo_files(const std::vector<std::string>& folders) {
  std::vector<std::string> found;
  for (const std::string& folder : folders) find_in(folder, 0, &found);
  return found;
}
