// Checking a lookup's outcome against the library's walk over the file's
// bytes.
#include "lookup_outcome.h"

#include <cstdio>
#include <cstring>

#include "dictfile/exit_status.h"
#include "dictfile/node_view.h"
#include "lexitab.h"
#include "lookup/run_lookup.h"

namespace {

bool starts_with(const std::string& s, std::size_t at, const char* prefix) {
  return s.compare(at, std::strlen(prefix), prefix) == 0;
}

const char* const kDiagnostics[] = {"Error reading: ", "Error seeking: ", "Error reading node: ",
                                    "Error reading article: ", "Error walking: ", "Error allocating article: "};

enum class WalkEnd {
  reached,      // the walk ended at `node_offset`
  bad_version,  // the lookup refuses the file
  read_fails,   // the lookup would end with a read or seek diagnostic
  walk_bound,   // too many empty labels in a row, or too many node bytes read
};

struct ExpectedWalk {
  WalkEnd end = WalkEnd::read_fails;
  std::int32_t node_offset = 0;  // the node that decides the result
  std::int32_t matched_total = 0;
  std::int32_t node_reads = 0;
  std::int32_t article_offset = 0;
};

// The lookup's walk for `key` over the file's bytes, by the library.
ExpectedWalk walk_bytes(const std::string& file_bytes, const std::string& key) {
  ExpectedWalk walk;
  lexitab* dict = nullptr;
  lexitab_status opened = lexitab_open_memory(file_bytes.data(), file_bytes.size(), 0, &dict, nullptr);
  if (opened == LEXITAB_E_VERSION) walk.end = WalkEnd::bad_version;
  if (opened != LEXITAB_OK) return walk;
  lexitab_walk_result r;
  lexitab_status s = lexitab_walk(dict, key.data(), key.size(), &r, nullptr);
  lexitab_close(dict);
  walk.node_reads = r.node_reads;
  if (s == LEXITAB_E_EMPTY_LABELS || s == LEXITAB_E_WALK_BUDGET) walk.end = WalkEnd::walk_bound;
  if (s != LEXITAB_OK) return walk;
  walk.end = WalkEnd::reached;
  walk.node_offset = r.node_offset;
  walk.matched_total = r.matched;
  walk.article_offset = r.article_offset;
  return walk;
}

}  // namespace

std::int64_t node_read_bound(std::size_t key_length) {
  auto n = static_cast<std::int64_t>(key_length);
  return 1 + n + (n + 1) * EMPTY_STEP_LIMIT;
}

std::string lookup_outcome_problem(const std::string& file_bytes, const std::string& key, const std::string& path,
                                   int status, const std::string& out) {
  if (status > 128) status -= 256;
  std::string shown_key = key.substr(0, key.find('\0'));
  std::string echo = "dict filename is '" + path + "' search string is '" + shown_key +
                     "' search string length is '" + std::to_string(shown_key.size()) + "'\n";
  if (!starts_with(out, 0, echo.c_str())) return "no echo line first";
  std::size_t at = echo.size();

  FileImage image{reinterpret_cast<const unsigned char*>(file_bytes.data()), static_cast<std::int64_t>(file_bytes.size())};
  ExpectedWalk walk = walk_bytes(file_bytes, shown_key);
  if (walk.node_reads > node_read_bound(shown_key.size())) return "the walk read more nodes than its bound";

  int matched = -1, reads = -1, offset = 0;
  bool found = std::sscanf(out.c_str() + at, "Found %d chars match, disk accessed %d times, offset is %d\n", &matched,
                           &reads, &offset) == 3;
  if (found) {
    if (walk.end != WalkEnd::reached || matched != walk.matched_total || reads != walk.node_reads ||
        offset != walk.article_offset) {
      return "found line disagrees with the walk over the file";
    }
    at = out.find('\n', at) + 1;
  }
  bool documented_error = false;
  for (const char* d : kDiagnostics) {
    std::size_t error_at = out.find(d, at);
    if (error_at != std::string::npos && out.find('\n', error_at) == std::string::npos) documented_error = true;
  }

  switch (status) {
    case EXIT_OK: {
      if (walk.end != WalkEnd::reached) return "status 0 where the walk cannot finish";
      if (!found) {
        if (out.compare(at, std::string::npos, "String '" + shown_key + "' wasn't found\n") != 0) {
          return "neither a found nor a not-found line";
        }
        if (walk.article_offset != 0) return "not found where the node has an article";
        break;
      }
      const unsigned char* text = nullptr;
      std::int32_t length = 0;
      if (view_article(image, walk.article_offset, &text, &length) != ArticleProblem::none) {
        return "status 0 with an article the file does not hold";
      }
      std::string body(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
      body = body.substr(0, body.find('\0'));
      if (out.compare(at, std::string::npos, "Article size: " + std::to_string(length) + "\nArticle is:\n" + body) != 0) {
        return "article lines differ from the article in the file";
      }
      break;
    }
    case EXIT_IO_ERROR:
      if (!documented_error) return "status -2 without a diagnostic at the end";
      if (walk.end == WalkEnd::reached) {
        const unsigned char* text = nullptr;
        std::int32_t length = 0;
        if (walk.article_offset == 0) return "status -2 where the walk finds nothing to read";
        bool sound = view_article(image, walk.article_offset, &text, &length) == ArticleProblem::none;
        if (sound && out.find("Error allocating article: ") == std::string::npos) {
          return "status -2 although the article is sound";
        }
      }
      if (walk.end == WalkEnd::walk_bound && out.find("Error walking: ") == std::string::npos) {
        return "the walk's bound was passed without its diagnostic";
      }
      break;
    case EXIT_BAD_VERSION:
      if (walk.end != WalkEnd::bad_version || !starts_with(out, at, "Unsupported dictionary version: ")) {
        return "version refusal disagrees with the header";
      }
      break;
    default:
      return "status " + std::to_string(status);
  }
  return "";
}
