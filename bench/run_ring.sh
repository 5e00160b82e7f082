#!/usr/bin/env bash
# Local signals in the complete flattening: a ring of N regions passing a
# token through N locals in one instant (gen_locals.py token), N = 8, 16, 32, 64.
#
#   bench/run_ring.sh [N...]
#
# Uses the release build of run_bench.sh (BENCH_BUILD_DIR, default
# build-bench beside the source tree; BENCH_BIN to name a skelvo) and writes
# into bench/out/ring_*/. Runs skelvo -full -notrace, and zem equiv of the
# hierarchy and its result when BENCH_ZEM names a zem. For each run: regions,
# states and transitions of the result, wall time and peak memory.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
sizes=${*:-8 16 32 64}
. "$here/full_run.sh"
full_build ring

printf '%4s %7s %12s %9s %9s %s\n' N states transitions wall_s peak_MB status
for n in $sizes; do
  dir=$here/out/ring_$n
  rm -rf "$dir"
  python3 "$here/gen_locals.py" token "$n" "$dir" >/dev/null
  full_run "$dir"
  word=ok; [ "$status" != 0 ] && word="failed($status)"
  if [ "$status" = 0 ] && [ -n "${BENCH_ZEM:-}" ]; then
    (cd "$dir" && "$BENCH_ZEM" equiv main.zem main_expand.zem >equiv 2>&1) || word="not equivalent"
  fi
  printf '%4s %7s %12s %9s %9.1f %s\n' "$n" "${states:--}" "${trans:--}" "$wall" \
         "$(echo "${rss:-0} / 1024" | bc -l)" "$word"
done
