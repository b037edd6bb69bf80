// The one read-only stream through which a dictionary is read. Every
// operation either succeeds or prints a diagnostic to standard output and
// ends the process with EXIT_IO_ERROR; callers never see a failure.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dictfile/format.h"

// The open dictionary of the process; set by open_dictionary.
extern std::FILE* dict_stream;

// Opens `path` read-only into dict_stream. Prints nothing; returns false
// when the file cannot be opened.
bool open_dictionary(const char* path);

// Reads exactly n bytes at the current position into destination; n == 0
// does nothing. On a short read prints
// "Error reading: ferror=%d feof=%d fpos=%d" and exits.
void read_exact(void* destination, std::int32_t n);

// Moves to the absolute offset. When the stream refuses, prints
// "Error seeking: ferror=%d feof=%d fpos=%d" with the asked-for offset and
// exits. A seek past the end is not refused: the next read fails.
void seek_to(std::int32_t offset);

// Loads the node at the current position into `node`: the head, then the
// child offsets, then the labels. A node_size too small for its children
// is reported right after the head and ends the process.
void load_node(IndexNode* node);

// The stream's byte position, for diagnostics.
long long stream_position(void);

// Prints nothing more, and ends the process with EXIT_IO_ERROR. Everything
// printed so far still reaches standard output.
[[noreturn]] void end_with_io_error(void);

// The size of the file, or -1 when the stream is not a regular file.
long long stream_file_size(void);

// Bytes from the current position to the end of the file, or -1 when the
// stream is not a regular file and its size cannot be known.
long long bytes_left_in_stream(void);
