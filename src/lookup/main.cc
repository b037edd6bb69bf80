// The lookup program's entry point.
#include "lookup/run_lookup.h"

int main(int argc, char** argv) {
  return run_lookup(argc, argv);
}
