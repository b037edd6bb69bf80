/* A preloaded hook that notes every file a program renames into a folder:
 * a line in LEXITAB_RENAME_LOG for each rename whose target starts with
 * LEXITAB_RENAME_UNDER (a build of a dictionary ends with one). Used to
 * count the builds of concurrent processes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int rename(const char *from, const char *to) {
  int (*real)(const char *, const char *) = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  int result = real(from, to);
  const char *log = getenv("LEXITAB_RENAME_LOG");
  const char *under = getenv("LEXITAB_RENAME_UNDER");
  if (result == 0 && log != NULL && under != NULL && strncmp(to, under, strlen(under)) == 0) {
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char line[4096];
      int n = snprintf(line, sizeof line, "%s\n", to);
      if (n > 0 && (size_t)n < sizeof line) (void)!write(fd, line, (size_t)n);
      close(fd);
    }
  }
  return result;
}
