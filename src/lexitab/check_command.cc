// lexitab check: the report on standard output, the verdict in the status.
#include <cstdio>

#include "inspect/check.h"
#include "lexitab/commands.h"

namespace {

const char kCheckHead[] =
    "Usage: lexitab check [--strict] FILE\n"
    "Prove a lexitab dictionary sound, or list every fault and warning with\n"
    "its byte offset, then a summary.\n"
    "\n"
    "Faults make a lookup fail, loop or read outside the file, or are damage the\n"
    "header's checksums reveal; warnings leave entries unreachable or ambiguous,\n"
    "or bytes unused, but break no lookup. When the header describes the file,\n"
    "the checksums of the node region, the article region and the entry table\n"
    "are verified, its counts compared with the tree, and the entry table read\n"
    "row by row.\n";
const char kCheckTail[] = "\nExit status: 0 sound, 1 faults found, 2 cannot run.\n";

}  // namespace

int check_command(const Args& args) {
  bool strict = false;
  std::string path;
  std::vector<OptionRow> rows = {{"--strict", nullptr, nullptr, "count warnings as faults", set_flag(&strict)}};
  int status = parse_file_command(args, "check", usage_text(kCheckHead, rows, kCheckTail), rows, &path);
  if (status >= 0) return status;
  return run_on_file("check", path, [strict, &path](const OpenDictionary& file) {
    CheckReport r = check_dictionary(file);
    if (r.failure.failed) return report_read_failure("check", path, r.failure);
    for (const auto& f : r.findings) {
      std::printf("%s at %lld: %s\n", f.fault ? "fault" : "warning", static_cast<long long>(f.offset), f.what.c_str());
    }
    std::uint64_t hidden = r.faults + r.warnings - r.findings.size();
    if (hidden > 0) std::printf("... and %llu more findings not shown\n", static_cast<unsigned long long>(hidden));
    const CheckSummary& s = r.summary;
    std::printf("entries: %llu\nkeys: %llu\nnodes: %llu\ndepth: max %llu, mean %.2f\nfile size: %lld bytes\n"
                "node bytes: %llu\nlabel bytes: %llu\narticle bytes: %llu\narticle records: %llu\n",
                static_cast<unsigned long long>(s.entries), static_cast<unsigned long long>(s.keys),
                static_cast<unsigned long long>(s.nodes),
                static_cast<unsigned long long>(s.max_depth), s.mean_depth, static_cast<long long>(s.file_size),
                static_cast<unsigned long long>(s.node_bytes), static_cast<unsigned long long>(s.label_bytes),
                static_cast<unsigned long long>(s.article_bytes), static_cast<unsigned long long>(s.records));
    static const char* const kDescription[] = {
        "none (an earlier build or another writer; nothing to verify)", "of a version this lexitab does not read",
        "checksums, counts and entry table verified", "faults (above)"};
    std::printf("header description: %s\n", kDescription[static_cast<int>(s.description)]);
    bool sound = r.faults == 0 && (!strict || r.warnings == 0);
    std::printf("%s: %llu faults, %llu warnings\n", sound ? "sound" : "not sound",
                static_cast<unsigned long long>(r.faults), static_cast<unsigned long long>(r.warnings));
    return sound ? STATUS_OK : STATUS_FAILED;
  });
}
