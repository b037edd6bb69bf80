// The lookup program's entry point.
#include <cstdio>

#include "lookup/run_lookup.h"

// Standard output's buffer: static, so that printing takes nothing from the
// heap, and fully buffered, so that a lookup's lines leave in one write and
// the library need not ask whether the output is a terminal.
static char output_buffer[4096];

int main(int argc, char** argv) {
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  return run_lookup(argc, argv);
}
