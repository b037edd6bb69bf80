// Where sdcv finds its dictionaries, and the .ifo files found there.
#pragma once

#include <string>
#include <vector>

// The folders, in sdcv's order: unless `only_data_dir`, ~/.stardict/dic
// (when HOME is set: no user database is asked) and then the data folder
// (`data_dir`, else $STARDICT_DATA_DIR, else /usr/share/stardict/dic);
// with `only_data_dir`, `data_dir` alone, and no folder without it.
std::vector<std::string> stardict_folders(const std::string& data_dir, bool only_data_dir);

// Every file ending in ".ifo" under the folders, each folder's entries in
// the order the system lists them (as sdcv reads them, so that the two list
// dictionaries alike), folders within followed as they come; hidden
// folders and those named "res" (a dictionary's pictures and sounds) are
// not entered.
std::vector<std::string> find_ifo_files(const std::vector<std::string>& folders);
