// Inflected forms as keys: each form of the language whose root is a
// headword becomes an alias of that headword's entry, so that the lookup
// finds 'went', 'mice' and 'chevaux' at its usual speed.
#pragma once

#include <cstdint>

#include "inputs/entry.h"
#include "platform/progress.h"
#include "keys/inflections.h"

// Adds an alias line for every form whose root is a headword of the table
// (compared case-folded, so that Hunspell's 'haus' finds 'Haus'), unless
// the form is that headword up to case. Returns the number of
// (form, headword) pairs added. Throws BuildError when the language's files
// cannot be read.
std::uint64_t add_inflected_forms(InputTable& table, const LanguageData& language, Progress& progress);
