// lexitab stats: the pages a lookup touches, by a simulation of its reads.
#include <cstdio>

#include "inspect/page_stats.h"
#include "lexitab/commands.h"

namespace {

const char kStatsHead[] =
    "Usage: lexitab stats FILE\n"
    "Count, for every entry, the distinct 4 KiB pages of the file a lookup of\n"
    "it touches: the header's, each node's on the path, and the first of the\n"
    "article record's. Prints the mean, the maximum and how many entries\n"
    "touch each number of pages.\n";
const char kStatsTail[] = "\nExit status: 0 counted, 1 not a dictionary the lookup reads, 2 cannot run.\n";

}  // namespace

int stats_command(const Args& args) {
  std::string path;
  int status = parse_file_command(args, "stats", usage_text(kStatsHead, {}, kStatsTail), {}, &path);
  if (status >= 0) return status;
  return run_on_file("stats", path, [&path](const OpenDictionary& file) {
    PageStats s = simulate_pages(file);
    if (s.failure.failed) return report_read_failure("stats", path, s.failure);
    if (!s.problem.empty()) {
      complain("stats", path + ": " + s.problem);
      return STATUS_FAILED;
    }
    std::printf("entries: %llu\npages per lookup: mean %.3f, max %llu\n", static_cast<unsigned long long>(s.entries),
                s.mean, static_cast<unsigned long long>(s.max));
    for (std::size_t pages = 0; pages < s.histogram.size(); ++pages) {
      if (s.histogram[pages] > 0) {
        std::printf("  %zu pages: %llu entries\n", pages, static_cast<unsigned long long>(s.histogram[pages]));
      }
    }
    return STATUS_OK;
  });
}
