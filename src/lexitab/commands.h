// The companion's commands. Each takes the arguments after its name and
// returns the exit status; errors go to standard error.
#pragma once

#include <string>
#include <vector>

using Args = std::vector<std::string>;

// Exit statuses shared by the commands.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;  // refused input, faults found, incomplete dump
constexpr int STATUS_CANNOT_RUN = 2;  // usage, unreadable file

int build_command(const Args& args);
int check_command(const Args& args);
int dump_command(const Args& args);

// Prints "lexitab COMMAND: message" on standard error.
void complain(const char* command, const std::string& message);
