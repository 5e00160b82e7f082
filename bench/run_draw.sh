#!/usr/bin/env bash
# Times `zem draw` (SVG, the file's positions) against `skelvo` on the same
# flat files, and measures how the picture grows.
#
#   bench/run_draw.sh            10k, 100k and 300k states, 3 transitions each
#   bench/run_draw.sh quick      10k and 100k
#
#   DRAW_RUNS        runs of each tool per size; the best time counts (default 3)
#   BENCH_BUILD_DIR  release build directory (default: build-bench-draw in the
#                    source tree)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench-draw}
runs=${DRAW_RUNS:-3}
sizes=(10000 100000 300000)
[ "${1:-}" = quick ] && sizes=(10000 100000)
out=$root/bench/out/draw
mkdir -p "$out"

[ -x /usr/bin/time ] || { echo "installing time" >&2; apt-get install -y -qq time >/dev/null; }
echo "building in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF >/dev/null
ninja -C "$build" -j2 skelvo zem draw_phases >/dev/null

# Best wall time of $runs runs of a command, in seconds.
best() {
  local best_time= t
  for _ in $(seq "$runs"); do
    /usr/bin/time -f %e -o "$out/time.txt" "$@" >/dev/null 2>"$out/err.txt" ||
      { echo "failed: $*" >&2; cat "$out/err.txt" >&2; exit 1; }
    t=$(cat "$out/time.txt")
    if [ -z "$best_time" ] || awk "BEGIN{exit !($t < $best_time)}"; then best_time=$t; fi
  done
  echo "$best_time"
}

printf '%-8s %9s %9s %9s %9s %7s %9s %9s %9s %9s %9s %8s %10s\n' states transitions "input MB" \
  "skelvo s" "draw s" ratio "load s" "scene s" "layout s" "write s" "sum s" "sum/load" "SVG B/elem"
for n in "${sizes[@]}"; do
  dir=$out/flat_$n
  mkdir -p "$dir"
  python3 "$root/bench/gen_hierarchy.py" flat "$n" "$dir" 3 >/dev/null 2>&1
  cd "$dir"
  t_skelvo=$(best "$build/skelvo" flat.zem)
  t_draw=$(best "$build/zem" draw flat.zem -o flat.svg)
  transitions=$(grep -c '^From:' flat.zem)
  input=$(stat -c %s flat.zem)
  svg=$(stat -c %s flat.svg)
  read -r load scene layout write _ < <("$build/draw/draw_phases" flat.zem "$runs")
  awk -v n="$n" -v m="$transitions" -v i="$input" -v a="$t_skelvo" -v b="$t_draw" -v s="$svg" \
      -v l="$load" -v c="$scene" -v y="$layout" -v w="$write" 'BEGIN {
    sum = l + c + y + w
    printf "%-8d %9d %9.1f %9.2f %9.2f %7.2f %9.2f %9.2f %9.2f %9.2f %9.2f %8.2f %10.0f\n",
      n, m, i / 1e6, a, b, b / a, l, c, y, w, sum, sum / l, s / (n + m) }'
  cd "$root"
done
