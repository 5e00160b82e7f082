/* Runs the C code of line.zem (zem gen c -o gen line.zem) on three instants. */
#include <stdio.h>
#include "gen/line.h"

int main(void) {
  const int signal[3] = {line_in_start, line_in_full, line_in_hot}; /* one an instant */
  bool present[LINE_SIGNALS] = {false};
  line_count count[LINE_ACTIONS];
  line_state s;
  line_reset(&s, count);
  for (int i = 0; i < 3; ++i) {
    present[signal[i]] = true;
    line_step(&s, present, count);
    present[signal[i]] = false;
    printf("%-5s -> %-14s heater %u, motor %u\n", line_signal_name[signal[i]],
           line_configuration(&s, NULL), count[LINE_OUT_EMIT_HEATER], count[LINE_OUT_EMIT_MOTOR]);
  }
  return 0;
}
