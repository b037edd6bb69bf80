// lexitab-serve: the DICT server over the dictionaries named. It is a
// program of its own, always linked dynamically: it looks users up by
// name (--user), and the C library's lookup loads the system's name
// service modules, which a statically linked program cannot do safely.
// `lexitab serve` runs this program.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lexitab/commands.h"
#include "lexitab/program.h"
#include "server/library_backend.h"
#include "server/run_server.h"
#include "server/serve_options.h"

int main(int argc, char** argv) {
  hold_standard_descriptors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "-V" || args[0] == "--version")) {
    std::printf("lexitab-serve %s\n", LEXITAB_VERSION);
    return STATUS_OK;
  }
  try {
    ParsedServeOptions parsed = parse_serve_options(args);
    if (parsed.help) {
      std::fputs(serve_usage().c_str(), stdout);
      return std::fflush(stdout) == 0 ? STATUS_OK : STATUS_CANNOT_RUN;
    }
    if (!parsed.error.empty()) {
      complain("serve", parsed.error + "\n" + serve_usage());
      return STATUS_CANNOT_RUN;
    }
    // Every file is opened before anything is bound, and before the switch
    // to another user: a file that cannot be served stops the start.
    LibraryBackend backend;
    std::string error;
    if (!backend.open(parsed.options.files, &error)) {
      complain("serve", error);
      return STATUS_CANNOT_RUN;
    }
    return run_server(parsed.options, backend);
  } catch (const std::bad_alloc&) {
    complain("serve", "out of memory");
    return STATUS_CANNOT_RUN;
  }
}
