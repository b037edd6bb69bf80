// What a file that is not a regular one is, in words for a message.
#pragma once

#include <sys/stat.h>

// "a directory", "a FIFO", "a character device", "a block device", "a
// socket"; "something other" for any other kind.
inline const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something other";
}
