// lexitab: build, check, dump, describe and query lexitab dictionary files.
// The commands are the rows of command_table.cc.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "lexitab/command_table.h"
#include "lexitab/program.h"

int parse_file_command(const Args& args, const char* command, const std::string& usage,
                       const std::vector<OptionRow>& rows, std::string* path) {
  std::vector<std::string> positionals;
  int status = parse_options(args, command, usage, rows, &positionals);
  if (status >= 0) return status;
  if (positionals.size() != 1) {
    complain(command, (positionals.empty() ? std::string("a file is needed")
                                           : "one file at a time: '" + positionals[1] + "' follows '" +
                                                 positionals[0] + "'") + "\n" + usage);
    return STATUS_CANNOT_RUN;
  }
  *path = positionals[0];
  return -1;
}

int run_on_file(const char* command, const std::string& path, const std::function<int(const OpenDictionary&)>& work) {
  try {
    OpenDictionary file = OpenDictionary::file(path);
    if (file.handle() == nullptr && !file.too_short()) {
      complain(command, path + ": " + file.failure());
      return STATUS_CANNOT_RUN;
    }
    return work(file);
  } catch (const std::bad_alloc&) {
    complain(command, path + ": out of memory");
  }
  return STATUS_CANNOT_RUN;
}

int report_read_failure(const char* command, const std::string& path, const ReadFailure& failure) {
  complain(command, path + ": " + failure.message());
  return STATUS_CANNOT_RUN;
}

int main(int argc, char** argv) {
  hold_standard_descriptors();
  // lexitab alone reads words to define: at a prompt, or from a script.
  const char* command = argc < 2 ? "define" : argv[1];
  Args args(argv + std::min(argc, 2), argv + argc);
  int status;
  int unwritten_output = STATUS_FAILED;
  if (argc < 2) {
    unwritten_output = find_command(command)->unwritten_output;
    try {
      status = define_or_read_words(args, true);
    } catch (const std::bad_alloc&) {
      std::fputs("lexitab: out of memory\n", stderr);
      status = STATUS_CANNOT_RUN;
    }
  } else if (!std::strcmp(command, "-h") || !std::strcmp(command, "--help")) {
    std::fputs(lexitab_usage().c_str(), stdout);
    status = STATUS_OK;
  } else if (!std::strcmp(command, "-V") || !std::strcmp(command, "--version")) {
    std::printf("lexitab %s\n", LEXITAB_VERSION);
    status = STATUS_OK;
  } else if (const Command* c = find_command(command)) {
    unwritten_output = c->unwritten_output;
    // Memory a command cannot have ends it with a message, not an abort.
    try {
      status = c->run(args);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "lexitab %s: out of memory\n", command);
      status = STATUS_CANNOT_RUN;
    }
  } else {
    std::fprintf(stderr, "lexitab: unknown command '%s'\n%s", command, lexitab_usage().c_str());
    return STATUS_CANNOT_RUN;
  }
  // Output that could not be written is a failure, whatever the command.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (command[0] == '-') {
      std::fputs("lexitab: cannot write standard output\n", stderr);
    } else {
      std::fprintf(stderr, "lexitab %s: cannot write standard output\n", command);
    }
    // define and match: 1 says nothing was found, which must not be what
    // a lost answer reads as.
    return status == STATUS_OK || (status == STATUS_FAILED && unwritten_output != STATUS_FAILED) ? unwritten_output
                                                                                                : status;
  }
  return status;
}
