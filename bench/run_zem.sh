#!/usr/bin/env bash
# Times every zem command on big flat automata: the flat shape at 100k and 1M
# states, and skelvo's result of the wide shape at 100k. Each command runs
# once, as a user runs it (files on disk, output to a file), under
# /usr/bin/time: wall seconds and peak memory.
#
#   bench/run_zem.sh [CASE...]      (cases: flat_100k flat_1m wide_100k; default all)
#
# Environment:
#   BENCH_BUILD_DIR  release build directory (default: build-bench beside the
#                    source tree)
#   BENCH_TIMEOUT    seconds allowed to one command (default 900)
#   BENCH_INSTANTS   instants of the long simulation (default 10000)
#   BENCH_ZEM, BENCH_BIN  a zem and a skelvo to time instead of building them
#
# The generator's condition "above(level, limit)" is not a Boolean condition
# over signals: it is renamed to the signal above_level_limit first, or the
# simulator, the checks and the comparison would stop at the first state that
# reads it. Each case goes to bench/out/zem_<case>/.
#
# What is timed:
#   check        zem check FILE
#   equiv_self   zem equiv FILE FILE (equivalent)
#   equiv_diff   zem equiv FILE CHANGED, CHANGED the same file where one
#                transition in the middle also emits alarm (a counterexample);
#                the generated flat files are non-deterministic (two
#                transitions of a state may both be enabled), so the
#                comparison follows sets of configurations
#   equiv_det    the same on a deterministic file of the same size: the
#                flat file with only the first transition of each state
#   convert      zem convert -o FILE.zt FILE
#   draw_svg     zem draw -o FILE.svg FILE (the layout by positions)
#   sim_1        zem sim on one instant (loading and the first instant)
#   sim_N        zem sim --first on BENCH_INSTANTS instants; per instant = (N - 1) / instants
#   gen_c        zem gen c -o DIR FILE (generation only, no compiler)
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$(dirname "$root")/build-bench}
limit=${BENCH_TIMEOUT:-900}
instants=${BENCH_INSTANTS:-10000}
out=$here/out
cases=${*:-flat_100k flat_1m wide_100k}

[ -x /usr/bin/time ] || { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null; }
if [ -n "${BENCH_ZEM:-}" ] && [ -n "${BENCH_BIN:-}" ]; then
  zem=$BENCH_ZEM skelvo=$BENCH_BIN
else
  echo "building zem and skelvo (Release) in $build" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF >/dev/null &&
    ninja -C "$build" -j2 skelvo zem >/dev/null || { echo "build failed" >&2; exit 2; }
  zem=$build/zem skelvo=$build/skelvo
fi

# prepare CASE DIR: writes DIR/model.zem (and DIR/changed.zem), prints nothing.
prepare() {
  local case=$1 dir=$2 top
  rm -rf "$dir" && mkdir -p "$dir"
  case $case in
    flat_100k | flat_1m)
      local size=100000
      [ "$case" = flat_1m ] && size=1000000
      top=$(python3 "$here/gen_hierarchy.py" flat "$size" "$dir/gen") ;;
    wide_100k) top=$(python3 "$here/gen_hierarchy.py" wide 100000 "$dir/gen") ;;
    *) echo "unknown case $case" >&2; return 1 ;;
  esac
  find "$dir/gen" -name '*.zem' -exec sed -i 's/above(level, limit)/above_level_limit/g' {} +
  if [ "$case" = wide_100k ]; then
    (cd "$dir/gen" && "$skelvo" "$(basename "$top")" -notrace >/dev/null 2>&1)
    mv "$dir/gen/$(basename "${top%.zem}")_expand.zem" "$dir/model.zem"
  else
    mv "$top" "$dir/model.zem"
  fi
  rm -rf "$dir/gen"
  # One transition half-way down the table also emits alarm (action 2 of
  # every generated file's table).
  change() {
    awk '/^Transition:/ { t = NR } { line[NR] = $0 } END {
           n = NR - t; mid = t + int(n / 2)
           while (mid < NR && line[mid] !~ / \/ ,$/) mid++
           for (i = 1; i <= NR; i++) {
             if (i == mid) sub(/ \/ ,$/, " / 2,", line[i])
             print line[i]
           }
         }' "$1" >"$2"
  }
  change "$dir/model.zem" "$dir/changed.zem"
  if [ "$case" != wide_100k ]; then
    # The first transition of each state (the generator's chain) alone.
    awk '/^Transition:/ { t = 1; keep[NR] = $0; next }
         t && /^From:/ { if (seen[$2]++) next; line = $0; if (line !~ /,$/) line = line ","; last = NR; keep[NR] = line; next }
         t && /^;/ { if (last) sub(/,$/, "", keep[last]) }
         { keep[NR] = $0 }
         END { for (i = 1; i <= NR; i++) if (i in keep) print keep[i] }' "$dir/model.zem" >"$dir/det.zem"
    change "$dir/det.zem" "$dir/det_changed.zem"
  fi
  # Instants: the signals of the generated conditions, in turn.
  python3 - "$dir" "$instants" <<'PY'
import sys
d, n = sys.argv[1], int(sys.argv[2])
sets = ["a", "b", "a b", "tick", "c", "a tick", "above_level_limit", "", "stop", "b c"]
open(f"{d}/one.in", "w").write("a\n")
open(f"{d}/many.in", "w").write("".join(sets[i % len(sets)] + "\n" for i in range(n)))
PY
}

# timed DIR NAME COMMAND...: runs COMMAND in DIR, prints "NAME secs MB status".
timed() {
  local dir=$1 name=$2
  shift 2
  (cd "$dir" && timeout "$limit" /usr/bin/time -f '%e %M' -o "$name.time" "$@" >"$name.out" 2>"$name.err")
  local status=$? secs kb
  read -r secs kb < <(tail -n 1 "$dir/$name.time" 2>/dev/null) || true
  [ "$status" = 124 ] && secs=timeout
  printf '%s\t%s\t%s\t%s\n' "$name" "${secs:--}" "$(( ${kb:-0} / 1024 ))" "$status"
}

printf '| case | states | transitions | input MB | command | wall s | peak MB | exit |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for case in $cases; do
  dir=$out/zem_$case
  echo "$case: generating" >&2
  prepare "$case" "$dir" || continue
  states=$(grep -c '^[NF]S: ' "$dir/model.zem")
  transitions=$(awk '/^Transition:/ { f = 1; next } f && /^From:/ { n++ } END { print n + 0 }' "$dir/model.zem")
  mb=$(awk -v b="$(stat -c %s "$dir/model.zem")" 'BEGIN { printf "%.1f", b / 1048576 }')
  mkdir -p "$dir/gen_c"
  {
    timed "$dir" check "$zem" check model.zem
    timed "$dir" equiv_self "$zem" equiv model.zem model.zem
    timed "$dir" equiv_diff "$zem" equiv model.zem changed.zem
    [ -f "$dir/det.zem" ] && timed "$dir" equiv_det "$zem" equiv det.zem det_changed.zem
    timed "$dir" convert "$zem" convert -o model.zt model.zem
    timed "$dir" draw_svg "$zem" draw -o model.svg model.zem
    timed "$dir" sim_1 "$zem" sim --first --inputs one.in model.zem
    timed "$dir" sim_N "$zem" sim --first --inputs many.in model.zem
    timed "$dir" gen_c "$zem" gen c -o gen_c model.zem
  } | while IFS=$'\t' read -r name secs peak status; do
    echo "$case $name: ${secs}s ${peak}MB exit $status" >&2
    printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$case" "$states" "$transitions" "$mb" "$name" "$secs" "$peak" "$status"
  done
done
