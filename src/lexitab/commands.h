// The companion's commands. Each takes the arguments after its name and
// returns the exit status; errors go to standard error.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "inspect/open_dictionary.h"
#include "lexitab/options.h"
#include "lexitab/program.h"

// Exit statuses shared by the commands.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;  // refused input, faults found, incomplete dump
constexpr int STATUS_CANNOT_RUN = 2;  // usage, unreadable file

int build_command(const Args& args);
int check_command(const Args& args);
int dump_command(const Args& args);
int info_command(const Args& args);
int serve_command(const Args& args);
int stats_command(const Args& args);
int define_command(const Args& args);
// define, and lexitab without a command (`bare`): without a word, words are
// read at a prompt on a terminal, else one a line from standard input; a
// script that gives none is refused as a command line without a word is
// (with lexitab's usage when `bare`).
int define_or_read_words(const Args& args, bool bare);
int match_command(const Args& args);
int sdcv_command(const Args& args);
int list_command(const Args& args);
int add_command(const Args& args);

// Reads the arguments of a command that takes one FILE and the options of
// `rows` (parse_options): --help prints `usage` and gives STATUS_OK; a
// refused option, a missing file or a second one prints the reason and the
// usage on standard error and gives STATUS_CANNOT_RUN; otherwise gives -1
// with *path set.
int parse_file_command(const Args& args, const char* command, const std::string& usage,
                       const std::vector<OptionRow>& rows, std::string* path);

// Opens `path` through the library and runs `work` on it, returning its
// status; a file that cannot be opened, or running out of memory, is
// reported as `command`'s error with STATUS_CANNOT_RUN. A file too short
// for its header is handed to `work`, which says what that means.
int run_on_file(const char* command, const std::string& path, const std::function<int(const OpenDictionary&)>& work);

// Reports a read that failed part-way (the file became shorter while it
// was read, or the system refused) and gives STATUS_CANNOT_RUN.
int report_read_failure(const char* command, const std::string& path, const ReadFailure& failure);
