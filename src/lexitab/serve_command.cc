// lexitab serve: the DICT server over the dictionaries named.
#include <cstdio>

#include "lexitab/commands.h"
#include "server/library_backend.h"
#include "server/run_server.h"
#include "server/serve_options.h"

int serve_command(const Args& args) {
  ParsedServeOptions parsed = parse_serve_options(args);
  if (parsed.help) {
    std::fputs(SERVE_USAGE, stdout);
    return STATUS_OK;
  }
  if (!parsed.error.empty()) {
    complain("serve", parsed.error + "\n" + SERVE_USAGE);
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
}
