// A DICT server over the test backend, for running real clients against:
//   fake_dict_server [serve options] WORDS.tsv...
// Each TSV file is one database named after the file. Once listening, it
// prints "listening ADDR:PORT" on standard output, one line per address.
#include <cstdio>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "server/run_server.h"
#include "server/serve_options.h"

int main(int argc, char** argv) {
  ParsedServeOptions parsed = parse_serve_options(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::fputs(serve_usage().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "fake_dict_server: %s\n", parsed.error.c_str());
    return 2;
  }
  std::vector<FakeDatabase> databases;
  for (const std::string& path : parsed.options.files) {
    FakeDatabase db;
    std::string error;
    if (!FakeBackend::read_tsv(path, &db, &error)) {
      std::fprintf(stderr, "fake_dict_server: %s\n", error.c_str());
      return 2;
    }
    databases.push_back(std::move(db));
  }
  FakeBackend backend(std::move(databases));
  ServerHooks hooks;
  hooks.on_listening = [](const std::vector<std::string>& addresses) {
    for (const std::string& a : addresses) std::printf("listening %s\n", a.c_str());
    std::fflush(stdout);
  };
  return run_server(parsed.options, backend, hooks);
}
