// lexitab dump: entries as TSV on standard output, problems on standard error.
#include <cstdio>
#include <vector>

#include "inputs/tsv_reader.h"
#include "inspect/dump.h"
#include "lexitab/commands.h"

namespace {

const char kDumpHead[] =
    "Usage: lexitab dump FILE\n"
    "Print every entry as TSV (headword TAB article, with \\n \\t \\r \\\\ escapes\n"
    "in the article), each followed by its aliases (alias TAB \\=headword), so\n"
    "that 'lexitab build' of the output, with the key forms 'lexitab info'\n"
    "names, makes a dictionary that dumps the same.\n"
    "\n"
    "The output is for programs: other bytes are written as stored, control\n"
    "characters included, which a terminal may obey ('lexitab define' shows\n"
    "them as U+FFFD).\n"
    "\n"
    "Entries come from the file's entry table, in the order they were first\n"
    "read. A file without one (an earlier build, another writer) lists every\n"
    "string a lookup can reach, in byte order.\n";
const char kDumpTail[] =
    "\n"
    "Exit status: 0 every entry printed, 1 some could not be, or the file is\n"
    "damaged (see standard error), 2 cannot run.\n";

// One TSV line: the name, a tab, the field.
void print_line(std::string_view name, std::string_view field) {
  std::fwrite(name.data(), 1, name.size(), stdout);
  std::fputc('\t', stdout);
  std::fwrite(field.data(), 1, field.size(), stdout);
  std::fputc('\n', stdout);
}

// A name in a TSV line may hold neither a tab nor a line break.
bool printable_name(std::string_view name) { return name.find_first_of("\t\n") == std::string_view::npos; }

// Every entry of the table, each followed by its alias lines; STATUS_OK
// when all were printed.
int dump_table(const std::string& path, DumpTableReader& table) {
  bool complete = true;
  ReadFailure failure;
  for (const std::string& region : table.damaged_regions(&failure)) {
    complain("dump", path + ": the " + region + " does not match its checksum: the file is damaged (see lexitab check)");
    complete = false;
  }
  if (failure.failed) return report_read_failure("dump", path, failure);
  TableEntry entry;
  std::string problem, article;
  for (std::uint32_t i = 0; i < table.entry_count(); ++i) {
    if (!table.read(i, &entry, &problem, &failure)) {
      if (failure.failed) return report_read_failure("dump", path, failure);
      complain("dump", path + ": " + problem);
      complete = false;
      continue;
    }
    if (!printable_name(entry.headword)) {
      complain("dump", path + ": entry " + std::to_string(i) + ": headword holds a tab or line break; not printed");
      complete = false;
      continue;
    }
    article.assign(reinterpret_cast<const char*>(entry.article), static_cast<std::size_t>(entry.article_length));
    print_line(entry.headword, escape_article(article));
    // An alias line ends with the headword, so a carriage return there
    // would be read back as a CRLF line end.
    bool aliases_printable = entry.headword.empty() || entry.headword.back() != '\r';
    for (std::string_view alias : entry.aliases) {
      if (!aliases_printable || !printable_name(alias)) {
        complain("dump", path + ": entry " + std::to_string(i) + ": an alias cannot be written as a TSV line; not printed");
        complete = false;
        continue;
      }
      print_line(alias, std::string(ALIAS_MARK) + std::string(entry.headword));
    }
  }
  return complete ? STATUS_OK : STATUS_FAILED;
}

}  // namespace

int dump_command(const Args& args) {
  std::string path;
  int status = parse_file_command(args, "dump", usage_text(kDumpHead, {}, kDumpTail), {}, &path);
  if (status >= 0) return status;
  return run_on_file("dump", path, [&path](const OpenDictionary& file) {
    DumpTableReader table(file);
    std::string why;
    ReadFailure failure;
    bool complete = true;
    switch (table.locate(&why, &failure)) {
      case TableState::usable:
        return dump_table(path, table);
      case TableState::damaged:
        if (failure.failed) return report_read_failure("dump", path, failure);
        complain("dump", path + ": " + why + "; listing what a lookup reaches instead");
        complete = false;
        break;
      case TableState::absent:
        if (failure.failed) return report_read_failure("dump", path, failure);
        break;
    }
    DumpResult d = collect_entries(file);
    if (d.failure.failed) return report_read_failure("dump", path, d.failure);
    complete = complete && d.problems.empty();
    for (const auto& p : d.problems) complain("dump", path + ": " + p);
    std::vector<char> text;
    for (const auto& e : d.entries) {
      // A headword holding a tab or a line break cannot stand in a TSV line.
      if (e.headword.find_first_of("\t\n") != std::string::npos) {
        complain("dump", path + ": headword at article " + std::to_string(e.article_offset) +
                             " holds a tab or line break; not printed");
        complete = false;
        continue;
      }
      std::int32_t length = 0;
      lexitab_fault fault;
      std::size_t got = 0;
      if (lexitab_article_length(file.handle(), e.article_offset, &length, &fault) == LEXITAB_OK) {
        text.resize(static_cast<std::size_t>(length) + 1);
        if (lexitab_read_article(file.handle(), e.article_offset, text.data(), text.size(), &got, &fault) != LEXITAB_OK) {
          failure.set(fault);
        }
      } else {
        failure.set(fault);
      }
      if (failure.failed) return report_read_failure("dump", path, failure);
      std::fwrite(e.headword.data(), 1, e.headword.size(), stdout);
      std::fputc('\t', stdout);
      std::string field = escape_article(std::string(text.data(), got));
      std::fwrite(field.data(), 1, field.size(), stdout);
      std::fputc('\n', stdout);
    }
    return complete ? STATUS_OK : STATUS_FAILED;
  });
}
