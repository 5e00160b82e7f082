#!/usr/bin/env bash
# The product of parallel automata (skelvo -full): N regions of K states, for
# the shapes of gen_par.py (own, shared, mix), N from 2 to 12 and K = 2 and 4.
#
#   bench/run_par.sh [SHAPE...]          (default: own shared mix)
#
# Uses the release build of run_bench.sh (BENCH_BUILD_DIR, default
# build-bench beside the source tree) and writes into bench/out/par_*/. Runs
# with -notrace. A run whose product would exceed BENCH_PAR_MAX transitions
# (default 20 million; only the "own" shape can tell beforehand: K^N states
# of 2^N - 1 transitions each) is not made; one that takes longer than
# BENCH_TIMEOUT seconds (default 600) is stopped. For each run: regions,
# states per region, states and transitions of the result, wall time and
# peak memory.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
shapes=${*:-own shared mix}
max=${BENCH_PAR_MAX:-20000000}
timeout=${BENCH_TIMEOUT:-600}
. "$here/full_run.sh"
full_build par

printf '%-7s %3s %2s %10s %12s %9s %9s %s\n' shape N K states transitions wall_s peak_MB status
for shape in $shapes; do
  for k in 2 4; do
    for n in 2 4 6 8 10 12; do
      if [ "$shape" = own ]; then
        predicted=$(echo "$k^$n * (2^$n - 1)" | bc)
        if [ "$predicted" -gt "$max" ]; then
          printf '%-7s %3s %2s %10s %12s %9s %9s %s\n' "$shape" "$n" "$k" "$(echo "$k^$n" | bc)" \
                 "$predicted" - - "not run"
          continue
        fi
      fi
      dir=$here/out/par_${shape}_${n}_${k}
      rm -rf "$dir"
      python3 "$here/gen_par.py" "$shape" "$n" "$k" "$dir"
      full_run "$dir" "$timeout"
      word=ok; [ "$status" = 124 ] && word=timeout; [ "$status" != 0 ] && [ "$status" != 124 ] && word="failed($status)"
      printf '%-7s %3s %2s %10s %12s %9s %9.1f %s\n' "$shape" "$n" "$k" "${states:--}" "${trans:--}" \
             "$wall" "$(echo "${rss:-0} / 1024" | bc -l)" "$word"
      rm -f "$dir/main_expand.zem"
    done
  done
done
