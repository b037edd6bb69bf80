// The user's collection of dictionaries: lexitab files in the folders of a
// search path, and the dictd and StarDict dictionaries installed on the
// system, which join by themselves (built into the cache on first use,
// cache.h). define and match search it when no file is named; list shows
// it; add builds into its first folder.
#pragma once

#include <string>
#include <vector>

// The folders lexitab files are found in, in order: the folders of
// $LEXITAB_PATH (colon-separated) when it is set and not empty, else
// $XDG_DATA_HOME/lexitab (default ~/.local/share/lexitab) and then
// lexitab/ in each folder of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), where packages install theirs.
std::vector<std::string> dictionary_folders();

// The folder lexitab add builds into: the first of dictionary_folders();
// "" when there is none.
std::string user_folder();

// The folders installed dictionaries are found in, in order: those of
// $LEXITAB_SOURCE_PATH when it is set and not empty, else /usr/share/dictd (Debian's
// dict-* packages), /usr/share/stardict/dic (stardict-* packages),
// ~/.stardict/dic and $STARDICT_DATA_DIR.
std::vector<std::string> source_folders();

struct CollectionEntry {
  std::string name;    // what -d takes: the file's name without its folder and ending ("gcide")
  std::string file;    // the lexitab file; for an installed dictionary, its cached file once ready()
  std::string source;  // the dictd .index or StarDict .ifo it is built from; "" for a lexitab file
  std::string format;  // "lexitab", or the source's input format ("dictd", "stardict")
};

// The collection, in the order define and match search it: the lexitab
// files of each folder of dictionary_folders() (each folder's by name),
// then the installed dictionaries of each of source_folders() (by name,
// folders within followed, hidden ones and res/ not). A name met again is
// left out: the first dictionary of a name is the one.
std::vector<CollectionEntry> find_collection();

// Makes an installed dictionary's cached file current (cached_dictionary),
// building it when needed; false with *failure when it cannot be.
bool make_ready(CollectionEntry* entry, bool progress, std::string* failure);
