// The in-process lookup runner and its outcome checks.
#include "lookup_runner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dictfile/dict_stream.h"
#include "dictfile/exit_status.h"
#include "dictfile/node_view.h"
#include "inspect/image_lookup.h"
#include "lookup/run_lookup.h"

namespace {

std::jmp_buf* run_end = nullptr;
int ended_with = 0;

[[noreturn]] void fail(const std::string& why, const std::string& out) {
  std::fprintf(stderr, "undocumented outcome: %s\noutput was:\n%s\n", why.c_str(), out.c_str());
  std::abort();
}

bool starts_with(const std::string& s, std::size_t at, const char* prefix) {
  return s.compare(at, std::strlen(prefix), prefix) == 0;
}

const char* const kDiagnostics[] = {"Error reading: ", "Error seeking: ", "Error reading node: ",
                                    "Error reading article: ", "Error walking: ", "Error allocating article: "};

}  // namespace

[[noreturn]] void fuzz_end_lookup(int status) {
  ended_with = status;
  std::longjmp(*run_end, 1);
}

std::int64_t node_read_bound(std::size_t key_length) {
  auto n = static_cast<std::int64_t>(key_length);
  return 1 + n + (n + 1) * EMPTY_STEP_LIMIT;
}

LookupRun run_lookup_in_process(const std::string& file_bytes, const std::string& key) {
  static int fd = memfd_create("dictionary", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, file_bytes.data(), file_bytes.size(), 0) != static_cast<ssize_t>(file_bytes.size())) {
    std::abort();
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::string key_arg = key;
  char program[] = "lookup";
  char* argv[] = {program, path.data(), key_arg.data(), nullptr};

  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* saved = stdout;
  stdout = open_memstream(&buffer, &length);
  std::jmp_buf here;
  run_end = &here;
  LookupRun run{};
  run.path = path;
  if (setjmp(here) == 0) {
    run.status = run_lookup(3, argv);
  } else {
    run.status = ended_with;
    release_article_in_flight();
    if (dict_stream != nullptr) std::fclose(dict_stream);
    dict_stream = nullptr;
  }
  std::fclose(stdout);
  stdout = saved;
  run.out.assign(buffer, length);
  std::free(buffer);
  return run;
}

void expect_documented_outcome(const std::string& file_bytes, const std::string& key, const LookupRun& run) {
  const std::string& out = run.out;
  std::string shown_key = key.substr(0, key.find('\0'));
  std::string echo = "dict filename is '" + run.path + "' search string is '" + shown_key +
                     "' search string length is '" + std::to_string(shown_key.size()) + "'\n";
  if (!starts_with(out, 0, echo.c_str())) fail("no echo line first", out);
  std::size_t at = echo.size();

  FileImage image{reinterpret_cast<const unsigned char*>(file_bytes.data()), static_cast<std::int64_t>(file_bytes.size())};
  ImageWalk walk = walk_image(image, shown_key);
  if (walk.node_reads > node_read_bound(shown_key.size())) fail("the walk read more nodes than its bound", out);

  int matched = -1, reads = -1, offset = 0;
  bool found = std::sscanf(out.c_str() + at, "Found %d chars match, disk accessed %d times, offset is %d\n", &matched,
                           &reads, &offset) == 3;
  if (found) {
    if (walk.end != WalkEnd::reached || matched != walk.matched_total || reads != walk.node_reads ||
        offset != walk.article_offset) {
      fail("found line disagrees with the walk over the image", out);
    }
    at = out.find('\n', at) + 1;
  }
  bool documented_error = false;
  for (const char* d : kDiagnostics) {
    std::size_t error_at = out.find(d, at);
    if (error_at != std::string::npos && out.find('\n', error_at) == std::string::npos) documented_error = true;
  }

  switch (run.status) {
    case EXIT_OK: {
      if (walk.end != WalkEnd::reached) fail("status 0 where the walk cannot finish", out);
      if (!found) {
        if (out.compare(at, std::string::npos, "String '" + shown_key + "' wasn't found\n") != 0) {
          fail("neither a found nor a not-found line", out);
        }
        if (walk.article_offset != 0) fail("not found where the node has an article", out);
        break;
      }
      const unsigned char* text = nullptr;
      std::int32_t length = 0;
      if (view_article(image, walk.article_offset, &text, &length) != ArticleProblem::none) {
        fail("status 0 with an article the file does not hold", out);
      }
      std::string body(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
      body = body.substr(0, body.find('\0'));
      if (out.compare(at, std::string::npos, "Article size: " + std::to_string(length) + "\nArticle is:\n" + body) != 0) {
        fail("article lines differ from the article in the file", out);
      }
      break;
    }
    case EXIT_IO_ERROR:
      if (!documented_error) fail("status -2 without a diagnostic at the end", out);
      if (walk.end == WalkEnd::reached) {
        const unsigned char* text = nullptr;
        std::int32_t length = 0;
        if (walk.article_offset == 0) fail("status -2 where the walk finds nothing to read", out);
        bool sound = view_article(image, walk.article_offset, &text, &length) == ArticleProblem::none;
        if (sound && out.find("Error allocating article: ") == std::string::npos) {
          fail("status -2 although the article is sound", out);
        }
      }
      if (walk.end == WalkEnd::walk_bound && out.find("Error walking: ") == std::string::npos) {
        fail("the walk's bound was passed without its diagnostic", out);
      }
      break;
    case EXIT_BAD_VERSION:
      if (walk.end != WalkEnd::bad_version || !starts_with(out, at, "Unsupported dictionary version: ")) {
        fail("version refusal disagrees with the header", out);
      }
      break;
    default:
      fail("status " + std::to_string(run.status), out);
  }
}
