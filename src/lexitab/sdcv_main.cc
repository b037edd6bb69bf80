// lexitab-sdcv: sdcv's command line over lexitab files, one program to put
// in sdcv's place on a device (see run_sdcv.h).
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "lexitab/program.h"
#include "sdcv/run_sdcv.h"

int main(int argc, char** argv) {
  hold_standard_descriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  int status;
  try {
    status = run_sdcv(args, "lexitab-sdcv");
  } catch (const std::bad_alloc&) {
    std::fputs("lexitab-sdcv: out of memory\n", stderr);
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("lexitab-sdcv: cannot write standard output\n", stderr);
    return 1;
  }
  return status;
}
