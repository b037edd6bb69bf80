// The words sdcv tries, in turn, for a word that finds nothing in a
// dictionary as typed (unless told -e): other cases of it, then, for a word
// of ASCII alone, the word without an English ending. Learnt by running
// Debian's sdcv 0.5.2 (tests/sdcv holds the cases against it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// In the order they are tried, the first that a dictionary has answering:
//  1. the word in lower case, in upper case, and with its first character
//     upper and the rest lower (Unicode's full mappings), each that differs
//     from the word;
//  2. for ASCII: the word with an ending taken off (or changed), each form
//     followed by the same in lower case when the ending was in capitals or
//     the word begins with one. An ending counts when it is all small or all
//     capital letters ("ED" and "ed", not "Ed"); an added letter takes its
//     case:
//       -s, -ed (the last letter: 'hoped' to 'hope'),
//       -ly (after a doubled consonant that follows a vowel, 'fully' to
//       'ful'; then to 'full'),
//       -ing (after such a doubled consonant, 'running' to 'run'; then
//       'hoping' to 'hop', then to 'hope'),
//       -es after s, x, o, ch or sh in the ending's case ('boxes' to
//       'box', 'BOXES' to 'BOX', not 'BOXes'),
//       -ed (doubled: 'stopped' to 'stop'; then 'hopped' to 'hopp'),
//       -ied and -ies to -y ('tried' to 'try'), -er, -est.
std::vector<std::string> word_variants(std::string_view word);
