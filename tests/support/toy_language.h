// A Hunspell dictionary of a made-up language "qq", for the tests of
// inflected forms and stemming: regular suffixes (walks, walked, baked),
// one that takes letters off (baby: babies), a prefix (unwalk), irregular
// forms given by stem fields (went: go; axes: axis as well as axe).
#pragma once

#include <filesystem>
#include <string>

#include "run_program.h"

// Writes qq.aff and qq.dic into DIR/hunspell and gives that folder, for
// DICPATH.
inline std::string write_toy_language(const std::string& dir) {
  std::string hunspell = dir + "/hunspell";
  std::filesystem::create_directories(hunspell);
  write_file(hunspell + "/qq.aff",
             "SET UTF-8\nPFX U Y 1\nPFX U 0 un .\nSFX S Y 1\nSFX S 0 s .\nSFX D Y 2\nSFX D 0 ed [^e]\nSFX D 0 d e\n"
             "SFX Y Y 1\nSFX Y y ies [^aeiou]y\n");
  write_file(hunspell + "/qq.dic", "8\nwalk/SDU\nbake/D\nbaby/Y\naxe/S\naxis\naxes st:axis\ngo\nwent st:go\n");
  return hunspell;
}
