/* Runs the C code of line.zem (zem gen c -o gen line.zem) on three instants. */
#include <stdio.h>
#include "gen/line.h"

int main(void) {
  const int signal[3] = {line_in2_start, line_in0_full, line_in1_hot}; /* one an instant */
  unsigned char present[LINE_SIGNALS] = {0};
  line_count count[LINE_ACTIONS];
  line_state s;
  line_reset(&s, count);
  for (int i = 0; i < 3; ++i) {
    present[signal[i]] = 1;
    line_step(&s, present, count);
    present[signal[i]] = 0;
    printf("%-5s -> %-14s heater %u, motor %u\n", line_signal_name[signal[i]],
           line_configuration(&s, NULL), count[line_out0_emit_heater], count[line_out1_emit_motor]);
  }
  return 0;
}
