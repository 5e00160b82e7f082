#!/usr/bin/env bash
# Generated code on flat automata of 1k, 10k and 100k states (by default):
# how long zem gen takes, how long the C takes to compile, how big it is, and
# how fast its step function runs beside the floor of any step and beside
# zem sim on the same instants.
#
#   bench/run_gen.sh [SIZE...]
#
# Both forms of the C step (STYLES, default "switch table": a case a state,
# or constant tables walked by an interpreter) are measured at every size.
#
# Uses the release build of run_bench.sh (BENCH_BUILD_DIR, default
# build-bench beside the source tree; only zem is built, BENCH_JOBS jobs at
# once, default 2) and writes into bench/out/gen_<size>/. The models are
# bench/gen_hierarchy.py's flat shape, whose one condition the simulator
# cannot read (a function call, "above(level, limit)") replaced by
# "tick and c", and a transition added from the final state back to the
# start.
#
# Every size runs the same INSTANTS (default 100000) random instants, twice:
# dense (each signal present with probability 0.4: the automaton moves at
# almost every instant, to a state the processor cannot guess) and sparse
# (0.05: it mostly stays, as a controller between events). The step function
# runs them ROUNDS times (default 20) from memory, and so does the floor
# (bench/gen_step_bench.c: each instant, read only the signals the active
# state's outcome depends on and move to the next state by a table lookup,
# through the same states); zem sim once, from a file, with its output thrown
# away.
#
# First table: states, transitions; zem gen c (CPU seconds, peak MB); the C
# source (bytes per state and per transition); cc -O2 -c and cc -O0 -c (CPU
# seconds, peak MB); the -O2 object's code and data (bytes per state);
# zem gen verilog (CPU seconds). Second table: the step, the floor and
# zem sim --first in instants per CPU second (zem sim's run on no instant
# taken off), and the step's cost per instant over the floor's. CPU seconds
# (user + system) rather than wall clock, so that a busy machine does not
# inflate them.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$(dirname "$root")/build-bench}
sizes=${*:-1000 10000 100000}
instants=${INSTANTS:-100000}
rounds=${ROUNDS:-20}
cc=${CC:-cc}

mkdir -p "$here/out"
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF &&
       ninja -C "$build" -j "${BENCH_JOBS:-2}" zem; } >"$here/out/build_gen.txt" 2>&1; then
  echo "build failed, see $here/out/build_gen.txt" >&2
  exit 1
fi
zem=$build/zem

# The seconds and peak MB of a command, from /usr/bin/time.
timed() {  # timed OUT COMMAND...
  local out=$1
  shift
  /usr/bin/time -f '%e %M %U %S' -o "$out" "$@"
}
mb() { echo "scale=1; $1 / 1024" | bc; }
per() { echo "scale=1; $1 / $2" | bc; }

speed=$here/out/gen_speed.txt
: >"$speed"
styles=${STYLES:-switch table}
printf '%-7s %-6s %7s %7s | %6s %6s | %6s %6s | %7s %6s %7s %6s | %7s | %6s\n' \
  size style states trans gen_s gen_MB 'c_B/s' 'c_B/t' O2_s O2_MB O0_s O0_MB 'obj_B/s' vlog_s
for size in $sizes; do
  dir=$here/out/gen_$size
  rm -rf "$dir"
  mkdir -p "$dir"
  python3 "$here/gen_hierarchy.py" flat "$size" "$dir" >/dev/null 2>"$dir/gen.err" || {
    echo "generator failed: $(cat "$dir/gen.err")" >&2; continue; }
  # Conditions the simulator reads, and a way from the final state back to
  # the start, so that a long run keeps moving through the automaton instead
  # of resting in its final state.
  sed -i 's/"above(level, limit)"/"tick and c"/' "$dir/flat.zem"
  sed -i "s/^Transition:\$/Transition:\nFrom: $((size - 1)) To: 0 Type: 1 By: : 0 0 0 \"go\" \/ ,/" \
    "$dir/flat.zem"
  # Two sets of instants: dense (each signal present with probability 0.4:
  # the automaton moves at almost every instant, to a state hard to guess)
  # and sparse (0.05: it mostly stays, as a controller between events).
  for kind in dense sparse; do
    python3 - "$instants" "$kind" >"$dir/$kind.txt" <<'EOF2'
import random, sys
rng = random.Random(7)
p = 0.4 if sys.argv[2] == "dense" else 0.05
names = ["a", "b", "c", "tick", "hold", "go", "stop"]
for _ in range(int(sys.argv[1])):
    print(" ".join(n for n in names if rng.random() < p))
EOF2
  done
  : >"$dir/none.txt"
  cd "$dir" || exit 1
  for style in $styles; do
  rm -rf c
  timed gen.time "$zem" gen c --style "$style" --prefix bench -o c flat.zem >gen.out 2>gen.err || {
    echo "zem gen c failed on $size: $(tail -3 gen.err)" >&2; continue; }
  read -r _ gen_kb gen_u gen_s <gen.time
  gen_s=$(echo "$gen_u + $gen_s" | bc)
  timed vlog.time "$zem" gen verilog --prefix bench -o v flat.zem >/dev/null 2>&1
  read -r _ _ vlog_u vlog_s <vlog.time
  vlog_s=$(echo "$vlog_u + $vlog_s" | bc)
  states=$(sed -n 's/^.*: \([0-9]*\) states\{0,1\}, \([0-9]*\) transitions\{0,1\},.*$/\1/p' gen.out)
  trans=$(sed -n 's/^.*: \([0-9]*\) states\{0,1\}, \([0-9]*\) transitions\{0,1\},.*$/\2/p' gen.out)
  csize=$(stat -c %s c/bench.c)
  timed o2.time "$cc" -std=c99 -O2 -c c/bench.c -o c/bench.o
  read -r _ o2_kb o2_u o2_s <o2.time
  o2_s=$(echo "$o2_u + $o2_s" | bc)
  timed o0.time "$cc" -std=c99 -O0 -c c/bench.c -o c/bench_O0.o
  read -r _ o0_kb o0_u o0_s <o0.time
  o0_s=$(echo "$o0_u + $o0_s" | bc)
  obj=$(size -B c/bench.o | awk 'NR == 2 { print $1 + $2 }')
  printf '%-7s %-6s %7s %7s | %6s %6s | %6s %6s | %7s %6s %7s %6s | %7s | %6s\n' \
    "$size" "$style" "$states" "$trans" "$gen_s" "$(mb "$gen_kb")" "$(per "$csize" "$states")" \
    "$(per "$csize" "$trans")" "$o2_s" "$(mb "$o2_kb")" "$o0_s" "$(mb "$o0_kb")" \
    "$(per "$obj" "$states")" "$vlog_s"
  "$cc" -std=c99 -O2 -I c -o step "$here/gen_step_bench.c" c/bench.o
  # zem sim: the same instants, its run on no instant taken off.
  timed sim0.time "$zem" sim --first --inputs none.txt flat.zem >/dev/null 2>&1
  read -r _ _ sim0_u sim0_s <sim0.time
  for kind in dense sparse; do
    ./step "$kind.txt" "$rounds" >"step_$kind.out" ||
      echo "the floor does not pass through the step's states on $size $style $kind" >&2
    step_rate=$(sed -n '1s/.*: \([0-9]*\) instants\/s.*/\1/p' "step_$kind.out")
    floor_rate=$(sed -n 's/^floor: .*: \([0-9]*\) instants\/s.*/\1/p' "step_$kind.out")
    timed "sim_$kind.time" "$zem" sim --first --inputs "$kind.txt" flat.zem >/dev/null 2>&1
    read -r _ _ sim_u sim_s <"sim_$kind.time"
    sim_rate=$(echo "scale=0; $instants / ($sim_u + $sim_s - $sim0_u - $sim0_s + 0.001)" | bc)
    printf '%-7s %-6s %-6s %12s %12s %10s %8s\n' "$size" "$style" "$kind" "$step_rate" \
      "${floor_rate:--}" "$sim_rate" \
      "$(if [ -n "$floor_rate" ]; then echo "scale=2; $floor_rate / $step_rate" | bc; else echo -; fi)" \
      >>"$speed"
  done
  done
  cd "$here" || exit 1
done
echo
printf '%-7s %-6s %-6s %12s %12s %10s %8s\n' size style inputs 'step_i/s' 'floor_i/s' 'sim_i/s' \
  'step/floor'
cat "$speed"
