/* Times whole programs the way a user meets them: one process per run.
 *
 *   pairtime once CMD [ARG...]
 *       runs CMD once; prints "wall_seconds max_rss_kib"
 *   pairtime rss CMD [ARG...]
 *       runs CMD once under ptrace and prints its peak resident memory in
 *       KiB (VmHWM read just before it exits: the program's own, not the
 *       parent's it was started from)
 *   pairtime pair RUNS FLOOR [ARG...] -- CMD [ARG...]
 *       runs FLOOR and CMD alternately RUNS times each (so both see the same
 *       machine at the same moment) and prints
 *       "median_ratio median_cmd_us median_floor_us max_rss_kib",
 *       the ratio being the median of the per-pair ratios cmd / floor.
 * Standard output of the programs goes to /dev/null. Programs are started
 * from this small process, so their peak memory is their own. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/* Runs argv; returns wall seconds and sets *rss (KiB). Exits on failure to start. */
static double run(char** argv, long* rss) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  double start = now();
  if (posix_spawn(&pid, argv[0], &files, NULL, argv, environ) != 0) {
    fprintf(stderr, "pairtime: cannot start %s\n", argv[0]);
    exit(2);
  }
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  double wall = now() - start;
  posix_spawn_file_actions_destroy(&files);
  *rss = usage.ru_maxrss;
  return wall;
}

static long peak_rss_kib(char** argv) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execv(argv[0], argv);
    _exit(127);
  }
  int status;
  long hwm = -1;
  waitpid(pid, &status, 0); /* stopped at its exec */
  ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)PTRACE_O_TRACEEXIT);
  ptrace(PTRACE_CONT, pid, NULL, NULL);
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int signal_to_pass = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      char path[64], line[256];
      snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
      FILE* f = fopen(path, "r");
      while (f && fgets(line, sizeof line, f)) {
        if (strncmp(line, "VmHWM:", 6) == 0) hwm = atol(line + 6);
      }
      if (f) fclose(f);
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal_to_pass = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, NULL, (void*)(long)signal_to_pass);
  }
  return hwm;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* v, int n) {
  qsort(v, n, sizeof *v, by_value);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "once") == 0) {
    long rss;
    double wall = run(argv + 2, &rss);
    printf("%.3f %ld\n", wall, rss);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "rss") == 0) {
    printf("%ld\n", peak_rss_kib(argv + 2));
    return 0;
  }
  if (argc < 6 || strcmp(argv[1], "pair") != 0) {
    fprintf(stderr, "usage: pairtime once|rss CMD... | pairtime pair RUNS FLOOR... -- CMD...\n");
    return 2;
  }
  int runs = atoi(argv[2]);
  char** floor_argv = argv + 3;
  char** cmd_argv = NULL;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      cmd_argv = argv + i + 1;
    }
  }
  if (runs < 1 || cmd_argv == NULL || cmd_argv[0] == NULL) return 2;
  double* ratio = calloc(runs, sizeof *ratio);
  double* cmd = calloc(runs, sizeof *cmd);
  double* flo = calloc(runs, sizeof *flo);
  long rss = 0, r;
  for (int i = 0; i < 3; ++i) { run(floor_argv, &r); run(cmd_argv, &r); } /* warm the cache */
  for (int i = 0; i < runs; ++i) {
    flo[i] = run(floor_argv, &r);
    cmd[i] = run(cmd_argv, &r);
    if (r > rss) rss = r;
    ratio[i] = cmd[i] / flo[i];
  }
  printf("%.3f %.0f %.0f %ld\n", median(ratio, runs), median(cmd, runs) * 1e6, median(flo, runs) * 1e6, rss);
  return 0;
}
