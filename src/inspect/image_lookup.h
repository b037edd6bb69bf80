// The lookup's walk, run over a file image instead of the stream, with the
// lookup's own matcher: where a search string ends up, without a process.
#pragma once

#include <cstdint>
#include <string_view>

#include "dictfile/node_view.h"

enum class WalkEnd {
  reached,      // the walk ended at `node_offset`
  bad_version,  // the lookup refuses the file
  read_fails,   // the lookup would end with a read or seek diagnostic
  walk_bound,   // too many empty labels in a row, or too many node bytes read
};

struct ImageWalk {
  WalkEnd end;
  std::int32_t node_offset = 0;   // the node that decides the result
  std::int32_t matched_total = 0;
  std::int32_t node_reads = 0;
  std::int32_t article_offset = 0;
};

ImageWalk walk_image(const FileImage& file, std::string_view key);
