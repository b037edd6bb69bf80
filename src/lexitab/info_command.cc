// lexitab info: the header's description of a file, as text or JSON.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "keys/utf8.h"

#include "dictfile/header_info.h"
#include "lexitab/commands.h"
#include "query/screen_text.h"

namespace {

const char kInfoHead[] =
    "Usage: lexitab info [--json] FILE\n"
    "Print the header's description of a lexitab dictionary: its name and\n"
    "description, the tool that wrote it, the key forms it stores, how many\n"
    "entries, keys and article records it holds, and the extent and XXH64\n"
    "checksum of its node region, article region and entry table, and of its\n"
    "key list when it has one (which 'lexitab check' verifies). Files\n"
    "written by earlier builds or other writers carry no description; that\n"
    "is not an error.\n";
const char kInfoTail[] =
    "\n"
    "Exit status: 0 described or carrying no description, 1 the description\n"
    "is damaged or of an unknown version, or the file is no lexitab file,\n"
    "2 cannot run.\n";

const char* const kRegionKeys[REGION_SLOTS] = {"nodes", "articles", "entry_table", "key_list"};

// A JSON string: quotes, backslashes and control bytes escaped, and bytes
// that are not UTF-8 replaced by U+FFFD, so that the output is valid JSON
// whatever another writer put in the header.
std::string json_string(const char* text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + std::strlen(text);
  while (p < end) {
    int n = utf8_character_length(p, end);
    if (n == 0) {
      out += "\\ufffd";
      n = 1;
    } else if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p == '\n' || *p == '\t' || *p == '\r') {
      out += *p == '\n' ? "\\n" : *p == '\t' ? "\\t" : "\\r";
    } else if (*p < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
      out += escaped;
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    }
    p += n;
  }
  return out + "\"";
}

std::string hex64(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

std::string forms_list(std::uint32_t forms, const char* separator, bool quoted) {
  std::string out;
  for (int f = 0; f < KEY_FORM_COUNT; ++f) {
    if ((forms & (1u << f)) == 0) continue;
    if (!out.empty()) out += separator;
    out += quoted ? json_string(KEY_FORM_NAMES[f]) : KEY_FORM_NAMES[f];
  }
  if (forms & KEY_INFLECTED) {
    if (!out.empty()) out += separator;
    out += quoted ? json_string(KEY_INFLECTED_NAME) : KEY_INFLECTED_NAME;
  }
  return out;
}

// Continuation lines of a text indented under its label.
std::string indented(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    out += *p;
    if (*p == '\n' && p[1] != 0 && p[1] != '\n') out += "  ";
  }
  return out;
}

void print_text(const std::string& path, HeaderInfoProblem problem, const HeaderInfo& info) {
  std::printf("file: %s\n", path.c_str());
  switch (problem) {
    case HeaderInfoProblem::no_description:
      std::printf("header description: none (an earlier build or another writer)\n");
      return;
    case HeaderInfoProblem::unknown_version:
      std::printf("header description: version %u, which this lexitab does not read\n", info.ext_version);
      return;
    case HeaderInfoProblem::bad_self_checksum:
      std::printf("header description: damaged (its checksum does not match); as it reads:\n");
      break;
    case HeaderInfoProblem::none:
      break;
  }
  // The texts as another writer may have put them: shown, not obeyed.
  std::printf("name: %s\n", indented(screen_text(info.name).c_str()).c_str());
  std::printf("description: %s\n", indented(screen_text(info.description).c_str()).c_str());
  std::printf("written by: %s\n", screen_text(info.tool).c_str());
  std::printf("key forms: %s\n", forms_list(info.key_forms, ", ", false).c_str());
  if (info.language[0] != 0) {
    std::printf("language: %s, %" PRIu32 " inflected forms stored\n", info.language, info.inflected_count);
  }
  std::printf("entries: %" PRIu32 "\nkeys: %" PRIu32 "\narticle records: %" PRIu32 "\n", info.entry_count,
              info.key_count, info.article_count);
  for (int r = 0; r < described_regions(info); ++r) {
    std::printf("%s: offset %" PRId32 ", %" PRId32 " bytes, XXH64 %s\n", REGION_NAMES[r], info.regions[r].offset,
                info.regions[r].length, hex64(info.checksums[r]).c_str());
  }
}

void print_json(const std::string& path, HeaderInfoProblem problem, const HeaderInfo& info) {
  bool described = problem == HeaderInfoProblem::none || problem == HeaderInfoProblem::bad_self_checksum;
  std::printf("{\"file\": %s, \"extension_version\": %u, \"described\": %s", json_string(path.c_str()).c_str(),
              info.ext_version, described ? "true" : "false");
  if (described) {
    std::printf(", \"checksum_ok\": %s, \"name\": %s, \"description\": %s, \"tool\": %s, \"key_forms\": [%s], "
                "\"language\": %s, \"inflected_forms\": %" PRIu32 ", "
                "\"entries\": %" PRIu32 ", \"keys\": %" PRIu32 ", \"article_records\": %" PRIu32 ", \"regions\": {",
                problem == HeaderInfoProblem::none ? "true" : "false", json_string(info.name).c_str(),
                json_string(info.description).c_str(), json_string(info.tool).c_str(),
                forms_list(info.key_forms, ", ", true).c_str(), json_string(info.language).c_str(),
                info.inflected_count, info.entry_count, info.key_count, info.article_count);
    for (int r = 0; r < described_regions(info); ++r) {
      std::printf("%s\"%s\": {\"offset\": %" PRId32 ", \"length\": %" PRId32 ", \"xxh64\": \"%s\"}", r ? ", " : "",
                  kRegionKeys[r], info.regions[r].offset, info.regions[r].length, hex64(info.checksums[r]).c_str());
    }
    std::printf("}");
  }
  std::printf("}\n");
}

}  // namespace

int info_command(const Args& args) {
  bool json = false;
  std::string path;
  std::vector<OptionRow> rows = {{"--json", nullptr, nullptr, "one JSON object instead of text", set_flag(&json)}};
  int status = parse_file_command(args, "info", usage_text(kInfoHead, rows, kInfoTail), rows, &path);
  if (status >= 0) return status;
  return run_on_file("info", path, [&path, json](const OpenDictionary& file) {
    if (file.too_short()) {
      complain("info", path + ": not a lexitab file: shorter than its 1024-byte header");
      return STATUS_FAILED;
    }
    unsigned char header[DICT_HEADER_SIZE];
    lexitab_fault fault;
    if (lexitab_read_bytes(file.handle(), 0, header, sizeof header, &fault) != LEXITAB_OK) {
      ReadFailure failure;
      failure.set(fault);
      return report_read_failure("info", path, failure);
    }
    HeaderInfo info;
    HeaderInfoProblem problem = decode_header_info(header, &info);
    (json ? print_json : print_text)(path, problem, info);
    bool readable = problem == HeaderInfoProblem::none || problem == HeaderInfoProblem::no_description;
    return readable ? STATUS_OK : STATUS_FAILED;
  });
}
