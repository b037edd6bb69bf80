/* The floor every lookup is measured against: a static C program that
 * opens the dictionary and exits. Nothing can answer in less. */
#include <fcntl.h>

int main(int argc, char** argv) {
  return argc > 1 && open(argv[1], O_RDONLY) >= 0 ? 0 : 1;
}
