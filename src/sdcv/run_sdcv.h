// lexitab sdcv and the lexitab-sdcv program: sdcv's command line over
// lexitab files. Given the same StarDict folders, flags and words, it prints
// what Debian's sdcv 0.5.2 prints (learnt by running it), from the lexitab
// file made of each dictionary: beside its .ifo, or built once into the
// cache.
#pragma once

#include <string>
#include <vector>

// Runs sdcv's command line `args` (without the program's name); `program`
// names the program in messages. Returns the exit status: 0, or 1 for a
// command line sdcv refuses.
int run_sdcv(const std::vector<std::string>& args, const char* program);
