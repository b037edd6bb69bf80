// What define and match search, and for which words, from their command
// line: files named, dictionaries of the collection picked by name, or
// else the whole collection.
#pragma once

#include <string>
#include <vector>

#include "lexitab/commands.h"

// A dictionary to search.
struct QueryTarget {
  std::string path;  // the lexitab file
  std::string name;  // the name to show when its header gives none ("" : the file's)
  bool named;        // given by the user: a failure to read it is the command's failure
};

// Picks made by options, in the order given: -d NAME (a dictionary of the
// collection), -f FILE, or -a (the whole collection).
struct QueryPick {
  enum Kind { name, file, all } kind;
  std::string value;
};

struct QueryPlan {
  std::vector<QueryTarget> targets;
  std::vector<std::string> words;
};

// Splits `positionals` into the files given (*files) and the words
// (*words): without picks, the leading positionals that end in
// ".lexitab", or name an existing file (not a folder) and are not the
// last, are files, and the rest words; with picks, every positional is a
// word (so a word that names a file is given after -a, -d or -f).
void split_query_arguments(const std::vector<QueryPick>& picks, const std::vector<std::string>& positionals,
                           std::vector<std::string>* files, std::vector<std::string>* words);

// The dictionaries the picks and the files name, in order. With no file
// and no pick but -a, the whole collection is searched, its installed
// dictionaries built first when they must be (a progress line on a
// terminal). Returns -1 with *targets set, or STATUS_CANNOT_RUN after
// complaining: a name the collection lacks, or an empty collection.
int plan_targets(const char* command, const std::vector<QueryPick>& picks, const std::vector<std::string>& files,
                 std::vector<QueryTarget>* targets);

// Works out the plan: the words and the dictionaries, as above. Returns -1
// with *plan set, or STATUS_CANNOT_RUN after complaining: no word, or what
// plan_targets refuses.
int plan_query(const char* command, const std::string& usage, const std::vector<QueryPick>& picks,
               const std::vector<std::string>& positionals, QueryPlan* plan);
