// lexitab: build, check, dump and describe lexitab dictionary files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "inspect/mapped_file.h"
#include "lexitab/commands.h"

namespace {

const char kUsage[] =
    "Usage: lexitab COMMAND [OPTIONS] ...\n"
    "Build, check, dump, describe and serve lexitab dictionary files, as read by lookup(1).\n"
    "\n"
    "Commands:\n"
    "  build -o OUTPUT INPUT...   make a dictionary from TSV or dictd files\n"
    "  check FILE                 prove a dictionary sound or list its faults\n"
    "  dump FILE                  print every entry and its aliases as TSV\n"
    "  info [--json] FILE         the header's description of a dictionary\n"
    "  serve [OPTIONS] FILE...    answer DICT clients (RFC 2229) from dictionaries\n"
    "  stats FILE                 pages of the file a lookup touches, per entry\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help; 'lexitab COMMAND --help' for a command's\n"
    "  -V, --version  show the version\n";

// A standard descriptor that was closed when the program started is taken
// by /dev/null before any file is opened, so that no file the command opens
// becomes its standard input or output. Standard input is opened for
// writing and the others for reading, so that using them still fails as it
// would have (reading "-" then reports a bad descriptor).
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() takes the lowest free descriptor: this one, as those below it are open.
    int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held > fd) close(held);
  }
}

}  // namespace

void complain(const char* command, const std::string& message) {
  std::fprintf(stderr, "lexitab %s: %s\n", command, message.c_str());
}

int parse_file_arguments(const Args& args, const char* command, const char* usage, std::string* path,
                         const std::vector<Flag>& flags) {
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") {
      std::fputs(usage, stdout);
      return STATUS_OK;
    }
    bool is_flag = false;
    for (const Flag& f : flags) {
      if (a == f.name) *f.value = is_flag = true;
    }
    if (is_flag) continue;
    if (!path->empty() || (a.size() > 1 && a[0] == '-')) {
      complain(command, "unexpected argument '" + a + "'\n" + usage);
      return STATUS_CANNOT_RUN;
    }
    *path = a;
  }
  if (path->empty()) {
    complain(command, std::string("a file is needed\n") + usage);
    return STATUS_CANNOT_RUN;
  }
  return -1;
}

int run_on_file(const char* command, const std::string& path, const std::function<int(const FileImage&)>& work) {
  try {
    MappedFile file(path);
    return work(file.image());
  } catch (const std::runtime_error& e) {
    complain(command, e.what());
  } catch (const std::bad_alloc&) {
    complain(command, path + ": out of memory");
  }
  return STATUS_CANNOT_RUN;
}

int main(int argc, char** argv) {
  hold_standard_descriptors();
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return STATUS_CANNOT_RUN;
  }
  const char* command = argv[1];
  Args args(argv + 2, argv + argc);
  int status;
  if (!std::strcmp(command, "-h") || !std::strcmp(command, "--help")) {
    std::fputs(kUsage, stdout);
    status = STATUS_OK;
  } else if (!std::strcmp(command, "-V") || !std::strcmp(command, "--version")) {
    std::printf("lexitab %s\n", LEXITAB_VERSION);
    status = STATUS_OK;
  } else if (!std::strcmp(command, "build")) {
    status = build_command(args);
  } else if (!std::strcmp(command, "check")) {
    status = check_command(args);
  } else if (!std::strcmp(command, "dump")) {
    status = dump_command(args);
  } else if (!std::strcmp(command, "info")) {
    status = info_command(args);
  } else if (!std::strcmp(command, "serve")) {
    status = serve_command(args);
  } else if (!std::strcmp(command, "stats")) {
    status = stats_command(args);
  } else {
    std::fprintf(stderr, "lexitab: unknown command '%s'\n%s", command, kUsage);
    return STATUS_CANNOT_RUN;
  }
  // Output that could not be written is a failure, whatever the command.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (command[0] == '-') {
      std::fputs("lexitab: cannot write standard output\n", stderr);
    } else {
      std::fprintf(stderr, "lexitab %s: cannot write standard output\n", command);
    }
    return status == STATUS_OK ? STATUS_FAILED : status;
  }
  return status;
}
