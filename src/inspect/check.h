// `lexitab check`: every fault and oddity of a file, with its offset, and a
// summary. Faults are what can make a lookup fail, loop or read outside the
// file; warnings are what no lookup trips on but leaves entries unreachable,
// ambiguous or bytes wasted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/check_description.h"
#include "inspect/open_dictionary.h"

struct Finding {
  bool fault;
  std::int64_t offset;  // where in the file the finding lies
  std::string what;
};

struct CheckSummary {
  // Distinct headwords: the entry table's count when the header's
  // description is sound, otherwise every key (a file without a
  // description stores each headword once, as it stands).
  std::uint64_t entries = 0;
  std::uint64_t keys = 0;     // reachable nodes with a sound article
  std::uint64_t nodes = 0;    // distinct nodes read
  std::uint64_t max_depth = 0;  // nodes a lookup reads to reach an entry, root included
  double mean_depth = 0;
  std::int64_t file_size = 0;
  std::uint64_t node_bytes = 0;
  std::uint64_t label_bytes = 0;    // label bytes, NULs included
  std::uint64_t article_bytes = 0;  // distinct article records, length fields included
  std::uint64_t records = 0;        // distinct article records
  DescriptionVerdict description = DescriptionVerdict::none;
};

struct CheckReport {
  std::vector<Finding> findings;  // in the order found, at most `max_findings`
  std::uint64_t faults = 0;       // all of them, shown or not
  std::uint64_t warnings = 0;
  CheckSummary summary;
  // Steps taken: nodes and edges visited, label bytes scanned and compared.
  // It stays within a constant times the file's size, whatever the bytes.
  std::uint64_t work = 0;
  // A read failed part-way (the file became shorter, or the system
  // refused): the report is incomplete and says nothing of the file.
  ReadFailure failure;
};

// Checks the file in time linear in its size; never reads outside it.
// REQUIRES: `file` opened, or too short for its header (that is a fault).
CheckReport check_dictionary(const OpenDictionary& file, std::size_t max_findings = 1000);

// A label for a message: printable ASCII as is, other bytes as \xHH, cut
// after `limit` bytes.
std::string quote_bytes(const unsigned char* bytes, std::size_t length, std::size_t limit = 40);
