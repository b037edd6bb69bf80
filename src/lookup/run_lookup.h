// The lookup command: arguments, echo line, open, header, walk, result.
#pragma once

#include "lookup/walk_step.h"

// Runs one lookup for argv[1] (the dictionary) and argv[2] (the search
// string) and returns its exit status. A failed read or seek, or a
// malformed file, ends the process inside the dictionary stream instead.
int run_lookup(int argc, char** argv);

// Prints the usage text and its line break.
void show_usage(void);

#ifdef LEXITAB_FUZZING
// Frees the article buffer of a run that a failed read ended.
void release_article_in_flight(void);
#endif
