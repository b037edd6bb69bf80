// Making the folders a file goes in.
#pragma once

#include <sys/types.h>

#include <string>

// mkdir -p: makes `folder` and the folders above it that are missing, each
// with `mode`; true when `folder` is a folder afterwards ("" is taken for
// the root, which is).
bool make_folders(const std::string& folder, mode_t mode);
