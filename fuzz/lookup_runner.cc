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
#include "lookup/run_lookup.h"
#include "lookup_outcome.h"

namespace {

std::jmp_buf* run_end = nullptr;
int ended_with = 0;


}  // namespace

[[noreturn]] void fuzz_end_lookup(int status) {
  ended_with = status;
  std::longjmp(*run_end, 1);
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
  }
  // Only a finished lookup closes its stream; every other ending leaves that
  // to process exit, which here is the harness's job.
  if (dict_stream != nullptr) std::fclose(dict_stream);
  dict_stream = nullptr;
  std::fclose(stdout);
  stdout = saved;
  run.out.assign(buffer, length);
  std::free(buffer);
  return run;
}

void expect_documented_outcome(const std::string& file_bytes, const std::string& key, const LookupRun& run) {
  std::string problem = lookup_outcome_problem(file_bytes, key, run.path, run.status, run.out);
  if (!problem.empty()) {
    std::fprintf(stderr, "undocumented outcome: %s\noutput was:\n%s\n", problem.c_str(), run.out.c_str());
    std::abort();
  }
}

LookupInput split_lookup_input(const std::uint8_t* data, std::size_t size) {
  std::size_t key_length = data[0] % 32;
  if (size - 1 < key_length) key_length = size - 1;
  std::string key(reinterpret_cast<const char*>(data + 1), key_length);
  key = key.substr(0, key.find('\0'));
  return {key, std::string(reinterpret_cast<const char*>(data + 1 + key_length), size - 1 - key_length)};
}
