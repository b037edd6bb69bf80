/* A preloaded hook that makes a file shorter while a program reads it, at
 * a chosen moment: before the Nth positioned read of the file, or right
 * after the file is mapped. Set LEXITAB_SHRINK_PATH to the file,
 * LEXITAB_SHRINK_AFTER to N (0: on mapping only) and LEXITAB_SHRINK_TO to
 * the size it is cut to. Once cut, the hook stands aside. */
/* pread and mmap here are the functions of those names, not redirections. */
#undef _FILE_OFFSET_BITS
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int cut;
static long reads;

/* Whether fd is the file to cut. */
static int is_target(int fd, const char **path) {
  struct stat target, open_file;
  *path = getenv("LEXITAB_SHRINK_PATH");
  if (cut || *path == NULL || fd < 0) return 0;
  if (stat(*path, &target) != 0 || fstat(fd, &open_file) != 0) return 0;
  return target.st_dev == open_file.st_dev && target.st_ino == open_file.st_ino;
}

static void cut_now(const char *path) {
  const char *to = getenv("LEXITAB_SHRINK_TO");
  if (truncate(path, to != NULL ? atoll(to) : 0) == 0) cut = 1;
}

static void before_read(int fd) {
  const char *path;
  const char *after = getenv("LEXITAB_SHRINK_AFTER");
  if (!is_target(fd, &path) || after == NULL || atol(after) <= 0) return;
  if (++reads >= atol(after)) cut_now(path);
}

ssize_t pread64(int fd, void *buffer, size_t n, off64_t offset) {
  static ssize_t (*real)(int, void *, size_t, off64_t);
  if (real == NULL) real = (ssize_t(*)(int, void *, size_t, off64_t))dlsym(RTLD_NEXT, "pread64");
  before_read(fd);
  return real(fd, buffer, n, offset);
}

ssize_t pread(int fd, void *buffer, size_t n, off_t offset) {
  static ssize_t (*real)(int, void *, size_t, off_t);
  if (real == NULL) real = (ssize_t(*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, "pread");
  before_read(fd);
  return real(fd, buffer, n, offset);
}

static void after_map(int fd, void *mapped) {
  const char *path;
  if (mapped != MAP_FAILED && is_target(fd, &path)) cut_now(path);
}

void *mmap64(void *address, size_t n, int protection, int flags, int fd, off64_t offset) {
  static void *(*real)(void *, size_t, int, int, int, off64_t);
  if (real == NULL) real = (void *(*)(void *, size_t, int, int, int, off64_t))dlsym(RTLD_NEXT, "mmap64");
  void *mapped = real(address, n, protection, flags, fd, offset);
  after_map(fd, mapped);
  return mapped;
}

void *mmap(void *address, size_t n, int protection, int flags, int fd, off_t offset) {
  static void *(*real)(void *, size_t, int, int, int, off_t);
  if (real == NULL) real = (void *(*)(void *, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
  void *mapped = real(address, n, protection, flags, fd, offset);
  after_map(fd, mapped);
  return mapped;
}
