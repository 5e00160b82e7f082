/* The step function of generated C code, timed without input or output,
 * beside the floor of what any step must do.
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
 * away, and is printed too.
 *
 * The floor: for each state, the signals its outcome depends on (found
 * before the timing by running bench_step from that state on every set of
 * signals) and a table from their values to the next state. Each instant the
 * floor reads those signals of the active state, and only those, packs them
 * into an index and moves to the state the table gives: it reads what the
 * active state's guards read and moves as the step does, with no condition
 * to evaluate and no action to count, so no step can take less. It runs the
 * same instants the same number of rounds, and must pass through the same
 * states (a checksum of the states of each is compared). Its line:
 * "floor: N instants in T s: R instants/s (...)". Skipped (with a line that
 * says so) where the model has more than 10 signals, whose sets would take
 * too long to try. */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stdint.h>
#include <time.h>

#include "bench.h"

static double now(void)
{
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* One state of the floor: where its table starts, how many signals it
 * reads, and which. */
typedef struct floor_state {
  uint32_t first;
  uint8_t reads;
  uint8_t signal[10];
} floor_state;

/* The next state and counts of bench_step from state `from` on `present`. */
static unsigned long outcome(uint32_t from, const bool *present, bench_count *count)
{
  bench_state s;
  unsigned long sum;
  size_t k;
  memset(&s, 0, sizeof s);
  s.state = (uint32_t)from;
  bench_step(&s, present, count);
  sum = s.state;
  for (k = 0; k < BENCH_ACTIONS; ++k)
    sum = sum * 257 + count[k];
  return sum;
}

static int floor_bench(const bool *present, size_t n, long rounds)
{
  enum { SIGNALS = BENCH_SIGNALS };
  bench_state s;
  bench_count count[BENCH_ACTIONS + 1];
  floor_state *fs;
  uint32_t *next, cur, room = 0, used = 0, st;
  bool in[BENCH_SIGNALS + 1];
  unsigned long set, sets = 1UL << SIGNALS, state_sum = 0, floor_sum = 0;
  size_t i, k;
  long r;
  double t0, t1;

  if (SIGNALS > 10) {
    printf("floor: not measured (more than 10 signals: too many sets to try)\n");
    return 0;
  }
  fs = malloc(BENCH_STATES * sizeof *fs);
  next = NULL;
  if (fs == NULL)
    return 2;
  for (st = 0; st < BENCH_STATES; ++st) {
    /* The signals whose value changes the outcome from some set of the others. */
    uint8_t reads = 0;
    uint32_t entries;
    for (k = 0; k < SIGNALS; ++k) {
      bool depends = false;
      for (set = 0; set < sets && !depends; ++set) {
        unsigned long a, b;
        if (set & (1UL << k))
          continue;
        for (i = 0; i < SIGNALS; ++i)
          in[i] = (set >> i) & 1U;
        a = outcome(st, in, count);
        in[k] = true;
        b = outcome(st, in, count);
        depends = a != b;
      }
      if (depends)
        fs[st].signal[reads++] = (uint8_t)k;
    }
    fs[st].reads = reads;
    fs[st].first = used;
    entries = 1U << reads;
    if (used + entries > room) {
      room = room ? 2 * room : 1024;
      while (used + entries > room)
        room *= 2;
      next = realloc(next, room * sizeof *next);
      if (next == NULL)
        return 2;
    }
    for (set = 0; set < entries; ++set) {
      bench_state t;
      memset(in, 0, sizeof in);
      for (i = 0; i < reads; ++i)
        in[fs[st].signal[i]] = (set >> i) & 1U;
      memset(&t, 0, sizeof t);
      t.state = st;
      bench_step(&t, in, count);
      next[used + set] = t.state;
    }
    used += entries;
  }

  /* The step's states alone, to compare with the floor's. */
  for (r = 0; r < rounds; ++r) {
    bench_reset(&s, count);
    for (i = 0; i < n; ++i) {
      bench_step(&s, present + i * (BENCH_SIGNALS + 1), count);
      state_sum = state_sum * 31 + s.state;
    }
  }

  t0 = now();
  for (r = 0; r < rounds; ++r) {
    bench_reset(&s, count);
    cur = s.state;
    for (i = 0; i < n; ++i) {
      const bool *p = present + i * (BENCH_SIGNALS + 1);
      const floor_state *f = &fs[cur];
      uint32_t index = 0, j;
      for (j = 0; j < f->reads; ++j)
        index |= (uint32_t)p[f->signal[j]] << j;
      cur = next[f->first + index];
      floor_sum = floor_sum * 31 + cur;
    }
  }
  t1 = now();
  printf("floor: %lu instants in %.6f s: %.0f instants/s (%lu table entries; states checksum %lu, "
         "the step's %lu)\n", (unsigned long)(n * rounds), t1 - t0,
         (double)(n * rounds) / (t1 - t0), (unsigned long)used, floor_sum, state_sum);
  free(fs);
  free(next);
  return floor_sum == state_sum ? 0 : 1;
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
  int status;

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
  status = floor_bench(present, n, rounds);
  free(present);
  return status;
}
