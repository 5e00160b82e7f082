#!/usr/bin/env bash
# Complete flattening against the plain one on the same hierarchies: the
# "aborts" shape (deep chains whose run states are also left by a suspension
# and a weak abort), at about 10k and 100k flattened states by default.
#
#   bench/run_full.sh [SIZE...]
#
# Uses the release build of run_bench.sh (BENCH_BUILD_DIR, default
# build-bench beside the source tree) and writes into bench/out/full_<size>/.
# For each size and mode: states, transitions, the longest and the mean
# condition length of the result, wall time and peak memory.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$(dirname "$root")/build-bench}
sizes=${*:-10000 100000}

mkdir -p "$here/out"
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF &&
       ninja -C "$build" skelvo; } >"$here/out/build_full.txt" 2>&1; then
  echo "build failed, see $here/out/build_full.txt" >&2
  exit 1
fi
bin=$build/skelvo

printf '%-8s %-6s %9s %11s %9s %9s %8s %8s\n' size mode states transitions max_cond mean_cond wall_s peak_MB
for size in $sizes; do
  dir=$here/out/full_$size
  rm -rf "$dir"
  python3 "$here/gen_hierarchy.py" aborts "$size" "$dir" >/dev/null 2>"$dir.gen" || {
    echo "generator failed: $(cat "$dir.gen")" >&2; continue; }
  for mode in plain full; do
    flag=; [ "$mode" = full ] && flag=-full
    (cd "$dir" && /usr/bin/time -f '%e %M' -o "$mode.time" "$bin" aborts.zem $flag -rename "$mode" \
       >"$mode.out" 2>"$mode.err")
    read -r wall rss <"$dir/$mode.time"
    read -r states trans < <(sed -n 's/^finding \([0-9]*\) states and \([0-9]*\) transitions$/\1 \2/p' \
                               "$dir/$mode.out")
    read -r maxc meanc < <(awk -F'"' '/^From: / { n++; l = length($2); s += l; if (l > m) m = l }
                                      END { printf "%d %.1f\n", m, n ? s / n : 0 }' "$dir/$mode.zem")
    printf '%-8s %-6s %9s %11s %9s %9s %8s %8.1f\n' "$size" "$mode" "${states:--}" "${trans:--}" \
           "$maxc" "$meanc" "$wall" "$(echo "$rss / 1024" | bc -l)"
  done
done
