// Exit statuses of the lookup; the shell sees them modulo 256.
#pragma once

constexpr int EXIT_OK = 0;            // the lookup finished, found or not
constexpr int EXIT_OPEN_FAILED = -1;  // 255: the dictionary could not be opened
constexpr int EXIT_IO_ERROR = -2;     // 254: a read, seek or write failed, or the file is malformed
constexpr int EXIT_USAGE = -3;        // 253: fewer than two arguments
constexpr int EXIT_BAD_VERSION = -4;  // 252: the version is not 1.0
