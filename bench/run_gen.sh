#!/usr/bin/env bash
# Generated code on flat automata of 1k, 10k and 100k states (by default):
# how long zem gen takes, how long the C takes to compile, how big it is, and
# how fast its step function runs beside zem sim on the same instants.
#
#   bench/run_gen.sh [SIZE...]
#
# Uses the release build of run_bench.sh (BENCH_BUILD_DIR, default
# build-bench beside the source tree; only zem is built) and writes into
# bench/out/gen_<size>/. The models are bench/gen_hierarchy.py's flat shape,
# whose one condition the simulator cannot read (a function call,
# "above(level, limit)") replaced by "tick and c". Every size runs the same
# INSTANTS (default 100000) random instants; the step function runs them
# ROUNDS times (default 20) from memory, zem sim once from a file with its
# output thrown away.
#
# Columns: states, transitions; zem gen c (seconds, peak MB); the C source
# (bytes per state and per transition); cc -O2 -c and cc -O0 -c (seconds,
# peak MB); the object's code and data (bytes per state); zem gen verilog
# (seconds); the step (instants per second); zem sim --first (instants per
# second, its load time taken off); step over sim.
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
       ninja -C "$build" zem; } >"$here/out/build_gen.txt" 2>&1; then
  echo "build failed, see $here/out/build_gen.txt" >&2
  exit 1
fi
zem=$build/zem

# The seconds and peak MB of a command, from /usr/bin/time.
timed() {  # timed OUT COMMAND...
  local out=$1
  shift
  /usr/bin/time -f '%e %M' -o "$out" "$@"
}
mb() { echo "scale=1; $1 / 1024" | bc; }
per() { echo "scale=1; $1 / $2" | bc; }

printf '%-7s %7s %7s | %6s %6s | %6s %6s | %7s %6s %7s %6s | %6s | %6s | %11s %9s %8s\n' \
  size states trans gen_s gen_MB 'c_B/s' 'c_B/t' O2_s O2_MB O0_s O0_MB 'obj_B/s' vlog_s \
  'step_i/s' 'sim_i/s' ratio
for size in $sizes; do
  dir=$here/out/gen_$size
  rm -rf "$dir"
  mkdir -p "$dir"
  python3 "$here/gen_hierarchy.py" flat "$size" "$dir" >/dev/null 2>"$dir/gen.err" || {
    echo "generator failed: $(cat "$dir/gen.err")" >&2; continue; }
  sed -i 's/"above(level, limit)"/"tick and c"/' "$dir/flat.zem"
  python3 - "$instants" >"$dir/instants.txt" <<'EOF'
import random, sys
rng = random.Random(7)
names = ["a", "b", "c", "tick", "hold", "go", "stop"]
for _ in range(int(sys.argv[1])):
    print(" ".join(n for n in names if rng.random() < 0.4))
EOF
  : >"$dir/none.txt"
  cd "$dir" || exit 1
  timed gen.time "$zem" gen c --prefix bench -o c flat.zem >gen.out 2>gen.err || {
    echo "zem gen c failed on $size: $(tail -3 gen.err)" >&2; continue; }
  read -r gen_s gen_kb <gen.time
  timed vlog.time "$zem" gen verilog --prefix bench -o v flat.zem >/dev/null 2>&1
  read -r vlog_s _ <vlog.time
  states=$(sed -n 's/^.*: \([0-9]*\) states\{0,1\}, \([0-9]*\) transitions\{0,1\},.*$/\1/p' gen.out)
  trans=$(sed -n 's/^.*: \([0-9]*\) states\{0,1\}, \([0-9]*\) transitions\{0,1\},.*$/\2/p' gen.out)
  csize=$(stat -c %s c/bench.c)
  timed o2.time "$cc" -std=c99 -O2 -c c/bench.c -o c/bench.o
  read -r o2_s o2_kb <o2.time
  timed o0.time "$cc" -std=c99 -O0 -c c/bench.c -o c/bench_O0.o
  read -r o0_s o0_kb <o0.time
  obj=$(size -B c/bench.o | awk 'NR == 2 { print $1 + $2 }')
  "$cc" -std=c99 -O2 -I c -o step "$here/gen_step_bench.c" c/bench.o
  ./step instants.txt "$rounds" >step.out
  step_rate=$(sed -n 's/.*: \([0-9]*\) instants\/s.*/\1/p' step.out)
  # zem sim: the same instants, its load time (no instant) taken off.
  timed sim0.time "$zem" sim --first --inputs none.txt flat.zem >/dev/null 2>&1
  timed sim.time "$zem" sim --first --inputs instants.txt flat.zem >/dev/null 2>sim.err
  read -r sim0_s _ <sim0.time
  read -r sim_s _ <sim.time
  sim_rate=$(echo "scale=0; $instants / ($sim_s - $sim0_s + 0.001)" | bc)
  ratio=$(echo "scale=0; $step_rate / $sim_rate" | bc)
  printf '%-7s %7s %7s | %6s %6s | %6s %6s | %7s %6s %7s %6s | %6s | %6s | %11s %9s %8s\n' \
    "$size" "$states" "$trans" "$gen_s" "$(mb "$gen_kb")" "$(per "$csize" "$states")" \
    "$(per "$csize" "$trans")" "$o2_s" "$(mb "$o2_kb")" "$o0_s" "$(mb "$o0_kb")" \
    "$(per "$obj" "$states")" "$vlog_s" "$step_rate" "$sim_rate" "$ratio"
  cd "$here" || exit 1
done
