// lexitab dump: entries as TSV on standard output, problems on standard error.
#include <cstdio>

#include "builder/tsv_reader.h"
#include "inspect/dump.h"
#include "lexitab/commands.h"

namespace {

const char kDumpUsage[] =
    "Usage: lexitab dump FILE\n"
    "Print every entry a lookup can reach as TSV (headword TAB article, with\n"
    "\\n \\t \\r \\\\ escapes in the article), in byte order of headword, so that\n"
    "'lexitab build' of the output makes a dictionary that dumps the same.\n"
    "\n"
    "Exit status: 0 every entry printed, 1 some could not be (see standard\n"
    "error), 2 cannot run.\n";

}  // namespace

int dump_command(const Args& args) {
  std::string path;
  int status = parse_file_arguments(args, "dump", kDumpUsage, &path);
  if (status >= 0) return status;
  return run_on_file("dump", path, [&path](const FileImage& image) {
    DumpResult d = collect_entries(image);
    bool complete = d.problems.empty();
    for (const auto& p : d.problems) complain("dump", path + ": " + p);
    std::string article;
    for (const auto& e : d.entries) {
      // A headword holding a tab or a line break cannot stand in a TSV line.
      if (e.headword.find_first_of("\t\n") != std::string::npos) {
        complain("dump", path + ": headword at article " + std::to_string(e.article_offset) +
                             " holds a tab or line break; not printed");
        complete = false;
        continue;
      }
      const unsigned char* text = nullptr;
      std::int32_t length = 0;
      view_article(image, e.article_offset, &text, &length);  // sound: collect_entries checked it
      article.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
      std::fwrite(e.headword.data(), 1, e.headword.size(), stdout);
      std::fputc('\t', stdout);
      std::string field = escape_article(article);
      std::fwrite(field.data(), 1, field.size(), stdout);
      std::fputc('\n', stdout);
    }
    return complete ? STATUS_OK : STATUS_FAILED;
  });
}
