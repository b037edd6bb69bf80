// Start-up and complaints shared by lexitab and lexitab-serve.
#include "lexitab/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() takes the lowest free descriptor: this one, as those below it are open.
    int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held > fd) close(held);
  }
}

void complain(const char* command, const std::string& message) {
  std::fprintf(stderr, "lexitab %s: %s\n", command, message.c_str());
}
