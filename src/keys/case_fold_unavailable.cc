// Case folding in a build without ICU: not available, and said so.
#include "builder/case_fold.h"

bool fold_case_utf8(const std::string&, std::string*) { return false; }

bool case_folding_available() { return false; }

bool KeyDeriver::derive(std::string_view, std::string*, std::string*) { return false; }
