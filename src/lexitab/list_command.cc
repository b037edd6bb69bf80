// lexitab list: the collection, in the order define and match search it.
#include <sys/stat.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "collection/collection.h"
#include "inspect/open_dictionary.h"
#include "lexitab/commands.h"
#include "lexitab/options.h"
#include "query/stemming.h"

namespace {

const char kListHead[] =
    "Usage: lexitab list [--json]\n"
    "List the dictionaries of the collection, in the order define and match\n"
    "search them: each one's name (what define -d takes), entries, headwords'\n"
    "language, size and file. The lexitab files of the search path come first\n"
    "($LEXITAB_PATH, else ~/.local/share/lexitab, then /usr/local/share/lexitab\n"
    "and /usr/share/lexitab), then the dictionaries installed for dictd and\n"
    "StarDict, marked [dictd] or [stardict] after their file: these are built\n"
    "into ~/.cache/lexitab on their first use (now, if not yet) and again when\n"
    "they change. A name met twice is the first one's.\n";
const char kListTail[] =
    "\n"
    "Exit status: 0, 1 when an installed dictionary could not be built or a file\n"
    "could not be read (said on standard error; the others are listed).\n";

std::string human_size(long long bytes) {
  const char* units[] = {"B", "KB", "MB", "GB"};
  double v = static_cast<double>(bytes);
  int u = 0;
  while (v >= 1000 && u < 3) {
    v /= 1000;
    ++u;
  }
  char text[32];
  std::snprintf(text, sizeof text, u == 0 || v >= 100 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return text;
}

struct Row {
  CollectionEntry entry;
  std::string title, language;
  unsigned long long entries = 0;
  long long size = 0;
};

}  // namespace

int list_command(const Args& args) {
  bool json = false;
  std::vector<std::string> positionals;
  std::vector<OptionRow> options = {
      {"--json", nullptr, nullptr,
       "one JSON object per dictionary and line: name, title (the\nheader's name), file (the lexitab file), source "
       "(the\ninstalled dictionary it is built from, or null), format,\nentries, language, size (bytes of the "
       "lexitab file)",
       set_flag(&json)}};
  const std::string usage = usage_text(kListHead, options, kListTail);
  int status = parse_options(args, "list", usage, options, &positionals);
  if (status >= 0) return status;
  if (!positionals.empty()) {
    complain("list", "unexpected argument '" + positionals[0] + "'\n" + usage);
    return STATUS_CANNOT_RUN;
  }
  bool failed = false;
  std::vector<Row> rows;
  for (CollectionEntry& e : find_collection()) {
    std::string failure;
    if (!make_ready(&e, true, &failure)) {
      complain("list", e.source + ": " + failure);
      failed = true;
      continue;
    }
    OpenDictionary file = OpenDictionary::file(e.file, 0);
    if (file.handle() == nullptr) {
      complain("list", e.file + ": " + file.failure());
      failed = true;
      continue;
    }
    Row row{e, "", "", 0, file.size()};
    lexitab_info info;
    if (lexitab_get_info(file.handle(), &info) == LEXITAB_OK) {
      row.title = info.name != nullptr ? info.name : "";
      row.entries = info.description_status == LEXITAB_OK ? info.entry_count : 0;
    }
    row.language = file_language(file.handle());
    rows.push_back(std::move(row));
  }
  if (json) {
    using Json = nlohmann::ordered_json;
    for (const Row& r : rows) {
      Json object{{"name", r.entry.name},
                  {"title", r.title},
                  {"file", r.entry.file},
                  {"source", r.entry.source.empty() ? Json(nullptr) : Json(r.entry.source)},
                  {"format", r.entry.format},
                  {"entries", r.entries},
                  {"language", r.language.empty() ? Json(nullptr) : Json(r.language)},
                  {"size", r.size}};
      std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return failed ? STATUS_FAILED : STATUS_OK;
  }
  std::size_t width = 4;
  for (const Row& r : rows) width = std::max(width, r.entry.name.size());
  std::string out;
  char line[128];
  std::snprintf(line, sizeof line, "%-*s  %9s  %-8s  %8s  %s\n", static_cast<int>(width), "NAME", "ENTRIES", "LANGUAGE",
                "SIZE", "FILE");
  out += line;
  for (const Row& r : rows) {
    std::string file = r.entry.source.empty() ? r.entry.file : r.entry.source + " [" + r.entry.format + "]";
    std::snprintf(line, sizeof line, "  %9llu  %-8s  %8s  ", r.entries, r.language.empty() ? "-" : r.language.c_str(),
                  human_size(r.size).c_str());
    out += r.entry.name + std::string(width - r.entry.name.size(), ' ') + line + file + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return failed ? STATUS_FAILED : STATUS_OK;
}
