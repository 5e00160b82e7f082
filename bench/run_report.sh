#!/usr/bin/env bash
# How quickly the HTML report of a big flattened result opens and moves in a
# real browser: the wide hierarchy (bench/gen_hierarchy.py) at about N
# flattened states, its report by `zem draw --html`, opened in headless
# Chromium driven through its DevTools protocol (bench/report_timing.py,
# Debian's python3-websocket): the time to the page's load event and to its
# first frame, and from a zoom, a pan and a search to the frame that shows
# them (median of RUNS each), on the flattened picture seen whole, then close
# up where the search left it (zoom1, pan1, at the scale scale1).
#
#   bench/run_report.sh [N...]        default: 1000 3000
#
#   RUNS             zooms, pans and searches measured per page (default 5)
#   BENCH_BUILD_DIR  release build directory (default: build-bench-draw in
#                    the source tree)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench-draw}
runs=${RUNS:-5}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 3000)
out=$root/bench/out/report
mkdir -p "$out"
echo "building in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF >/dev/null
ninja -C "$build" -j2 skelvo zem >/dev/null

printf '%-8s %8s %9s %8s %9s %9s %9s %9s %9s %9s %9s %7s\n' states "draw s" "page MB" elements "load ms" \
  "frame ms" "zoom ms" "pan ms" "find ms" "zoom1 ms" "pan1 ms" scale1
for n in "${sizes[@]}"; do
  dir=$out/wide_$n
  rm -rf "$dir"
  python3 "$root/bench/gen_hierarchy.py" wide "$n" "$dir" 50 >/dev/null 2>&1
  (cd "$dir" && "$build/skelvo" wide.zem -notrace >/dev/null)
  start=$(date +%s.%N)
  (cd "$dir" && "$build/zem" draw --html wide.zem wide_expand.zem -o report.html 2>/dev/null)
  end=$(date +%s.%N)
  /usr/bin/python3 "$root/bench/report_timing.py" "$dir/report.html" "$runs" "$n" "$(echo "$end - $start" | bc)"
done
