/* The step function of generated C code, timed without input or output.
 *
 *   gen_step_bench INSTANTS [ROUNDS]
 *
 * Built with the code zem gen c --prefix bench writes. Reads the instants of
 * INSTANTS once (one a line, signal names separated by spaces, as zem sim
 * reads them; names the model does not read are left out), then runs them
 * ROUNDS times (default 20) through bench_step from bench_reset, and prints
 * the number of instants run, the CPU seconds they took (so that a busy
 * machine does not inflate them) and the instants per second. A
 * checksum of the states and counts keeps the work from being optimised
 * away, and is printed too. */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "bench.h"

static double now(void)
{
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char **argv)
{
  FILE *in;
  char line[4096];
  bool *present = NULL;
  size_t n = 0, room = 0, i, k;
  long rounds = argc > 2 ? atol(argv[2]) : 20, r;
  bench_state s;
  bench_count count[BENCH_ACTIONS + 1];
  unsigned long checksum = 0;
  double t0, t1;

  if (argc < 2 || (in = fopen(argv[1], "r")) == NULL) {
    fprintf(stderr, "usage: gen_step_bench INSTANTS [ROUNDS]\n");
    return 2;
  }
  while (fgets(line, sizeof line, in) != NULL) {
    char *word;
    if (n == room) {
      room = room ? 2 * room : 1024;
      present = realloc(present, room * (BENCH_SIGNALS + 1) * sizeof *present);
      if (present == NULL)
        return 2;
    }
    for (k = 0; k <= BENCH_SIGNALS; ++k)
      present[n * (BENCH_SIGNALS + 1) + k] = false;
    for (word = strtok(line, " \t\r\n,"); word != NULL; word = strtok(NULL, " \t\r\n,"))
      for (k = 0; k < BENCH_SIGNALS; ++k)
        if (strcmp(word, bench_signal_name[k]) == 0)
          present[n * (BENCH_SIGNALS + 1) + k] = true;
    ++n;
  }
  fclose(in);
  if (n == 0)
    return 2;

  t0 = now();
  for (r = 0; r < rounds; ++r) {
    bench_reset(&s, count);
    for (i = 0; i < n; ++i) {
      bench_step(&s, present + i * (BENCH_SIGNALS + 1), count);
      checksum = checksum * 31 + s.state;
      for (k = 0; k < BENCH_ACTIONS; ++k)
        checksum += count[k];
    }
  }
  t1 = now();
  printf("%lu instants in %.6f s: %.0f instants/s (checksum %lu)\n", (unsigned long)(n * rounds),
         t1 - t0, (double)(n * rounds) / (t1 - t0), checksum);
  free(present);
  return 0;
}
