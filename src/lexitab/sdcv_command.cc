// lexitab sdcv: sdcv's command line over lexitab files (see run_sdcv.h).
#include "lexitab/commands.h"
#include "sdcv/run_sdcv.h"

int sdcv_command(const Args& args) { return run_sdcv(args, "lexitab sdcv"); }
