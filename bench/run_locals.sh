#!/usr/bin/env bash
# Local signals: the simulator, the checker and the complete flattening on
# hierarchies whose regions talk through locals (bench/gen_locals.py): a
# ring of N regions passing a token through its locals in one instant (N =
# 4, 8, 16, 32, 64, listed in order and last first) and a machine
# controller with 20 locals.
#
#   bench/run_locals.sh [CASE...]   (default: every ring and the controller;
#                                    a CASE is ring-N, ring-reversed-N or
#                                    controller)
#
# BENCH_ZEM and BENCH_SKELVO name the binaries to time (default: the build
# of the source tree, BENCH_BUILD_DIR, default build beside the sources).
# Each run is stopped after BENCH_TIMEOUT seconds (default 120), a run of
# skelvo -full after BENCH_FULL_TIMEOUT (default 30; not tried again on a
# larger ring once one timed out). BENCH_INSTANTS instants (default 20000)
# are simulated, dense (the ring's input or the controller's inputs in
# every instant) and sparse (one instant in 50); the time per instant is
# that of the run less that of a run of one instant, over the instants
# left (each run best of three). For each case: zem sim's time to
# the first instant, its time per instant dense and sparse (microseconds);
# zem check's time and peak memory; skelvo -full's time, states and
# transitions. The flattening does not resolve local signals on this branch
# (its result reads them as inputs): the last column says so.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build}
zem=${BENCH_ZEM:-$build/zem}
skelvo=${BENCH_SKELVO:-$build/skelvo}
timeout=${BENCH_TIMEOUT:-120}
full_timeout=${BENCH_FULL_TIMEOUT:-30}
instants=${BENCH_INSTANTS:-20000}
cases=${*:-ring-4 ring-8 ring-16 ring-32 ring-64 ring-reversed-64 controller}
out=$here/out/locals
mkdir -p "$out"

# Seconds taken by a command, best of three (or "timeout"), its standard
# input from $1.
seconds() {
  local input=$1; shift
  local t0 t1 all=
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    timeout "$timeout" "$@" <"$input" >/dev/null 2>&1
    [ $? = 124 ] && { echo timeout; return; }
    t1=$(date +%s.%N)
    all="$all $(echo "$t1 - $t0" | bc -l)"
  done
  echo "$all" | tr ' ' '\n' | sed '/^$/d' | sort -g | head -n 1
}

# The instants: the ring's input I, or the controller's inputs.
instants() {  # CASE COUNT EVERY
  python3 - "$@" <<'EOF'
import random, sys
case, count, every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
r = random.Random(7)
for i in range(count):
    if i % every:
        print("")
    elif case.startswith("ring"):
        print("I")
    else:
        print(" ".join(s for s in ["auto", "part", "jam", "hot", "door", "ack", "stop"]
                       if r.random() < (0.7 if s in ("auto", "part") else 0.05)))
EOF
}

per_instant() {  # SECONDS_MANY SECONDS_ONE
  case "$1$2" in *timeout*) echo timeout; return;; esac
  printf '%.1f' "$(echo "($1 - $2) * 1000000 / ($instants - 1)" | bc -l)"
}

printf '%-18s %9s %10s %10s %9s %9s %9s %9s %11s %s\n' case first_s dense_us sparse_us check_s \
       check_MB full_s states transitions full
for c in $cases; do
  dir=$out/$c
  rm -rf "$dir"
  case $c in
    controller) python3 "$here/gen_locals.py" controller "$dir" >/dev/null ;;
    ring-reversed-*) python3 "$here/gen_locals.py" ring-reversed "${c#ring-reversed-}" "$dir" >/dev/null ;;
    ring-*) python3 "$here/gen_locals.py" ring "${c#ring-}" "$dir" >/dev/null ;;
    *) echo "unknown case $c" >&2; continue ;;
  esac
  instants "$c" 1 1 >"$dir/one.txt"
  instants "$c" "$instants" 1 >"$dir/dense.txt"
  instants "$c" "$instants" 50 >"$dir/sparse.txt"
  first=$(cd "$dir" && seconds one.txt "$zem" sim --first main.zem)
  dense=$(cd "$dir" && seconds dense.txt "$zem" sim --first main.zem)
  sparse=$(cd "$dir" && seconds sparse.txt "$zem" sim --first main.zem)
  (cd "$dir" && /usr/bin/time -f '%e %M' -o check.time timeout "$timeout" "$zem" check main.zem \
     >check.out 2>&1)
  [ $? = 124 ] && check="timeout 0" || check=$(tail -n 1 "$dir/check.time")
  read -r check_s check_kb <<<"$check"
  status=skipped
  if [ -z "${full_failed:-}" ] || [ "$c" = controller ]; then
    (cd "$dir" && /usr/bin/time -f '%e' -o full.time timeout "$full_timeout" "$skelvo" main -full \
       -notrace >full.out 2>full.err)
    status=$?
    [ "$status" = 124 ] && case $c in ring*) full_failed=1;; esac
  fi
  touch "$dir/full.time" "$dir/full.out"
  read -r states trans < <(sed -n 's/^finding \([0-9]*\) states and \([0-9]*\) transitions$/\1 \2/p' \
                             "$dir/full.out")
  word="locals not resolved yet"
  case $status in
    0) ;;
    124) word="timeout (${full_timeout} s)" ;;
    skipped) word="not run (a smaller ring timed out)" ;;
    *) word="failed($status)" ;;
  esac
  printf '%-18s %9.3f %10s %10s %9s %9.1f %9s %9s %11s %s\n' "$c" \
         "$(case $first in timeout) echo 0;; *) echo "$first";; esac)" \
         "$(per_instant "$dense" "$first")" "$(per_instant "$sparse" "$first")" \
         "$check_s" "$(echo "${check_kb:-0} / 1024" | bc -l)" "$(tail -n 1 "$dir/full.time" | grep . || echo -)" \
         "${states:--}" "${trans:--}" "$word"
  [ "$first" = timeout ] && echo "  ($c: the first instant took longer than ${timeout} s)"
  rm -f "$dir/main_expand.zem"
done
