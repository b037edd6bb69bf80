// Index nodes and article records located inside a whole-file image,
// bounds-checked against the image and never copied: for tests and fuzz
// targets that hold a whole file; the tools read through the library, and
// the lookup through its stream.
#pragma once

#include <cstdint>
#include <vector>

#include "dictfile/format.h"
#include "dictfile/node_bytes.h"

// A file's bytes: `data` holds `size` readable bytes.
struct FileImage {
  const unsigned char* data;
  std::int64_t size;
};

// Locates the node at `offset`. Head fields are filled whenever the head
// lies inside the file, even when the node itself is malformed.
NodeProblem view_node(const FileImage& file, std::int64_t offset, NodeView* node);

// The labels the area holds, in order, at most child_count of them;
// fewer when the area runs out.
std::vector<LabelSpan> node_labels(const NodeView& node);

// Checks the article record at `offset` (not 0) and gives its text.
ArticleProblem view_article(const FileImage& file, std::int32_t offset, const unsigned char** text,
                            std::int32_t* length);
