# Sourced by the benchmarks of skelvo -full (run_ring.sh, run_par.sh).
#
# full_build NAME: builds the release skelvo of run_bench.sh (BENCH_BUILD_DIR,
# default build-bench beside the source tree) unless BENCH_BIN names one, the
# build's log in bench/out/build_NAME.txt; sets `bin` to the skelvo to run.
# full_run DIR [timeout]: runs `skelvo main -full -notrace` in DIR, timed;
# sets `status`, `wall`, `rss` (kB), `states` and `trans`.
full_build() {
  local build=${BENCH_BUILD_DIR:-$(dirname "$root")/build-bench}
  mkdir -p "$here/out"
  if [ -z "${BENCH_BIN:-}" ]; then
    if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF &&
           ninja -C "$build" skelvo; } >"$here/out/build_$1.txt" 2>&1; then
      echo "build failed, see $here/out/build_$1.txt" >&2
      exit 1
    fi
  fi
  bin=${BENCH_BIN:-$build/skelvo}
}

full_run() {
  local dir=$1
  (cd "$dir" && /usr/bin/time -f '%e %M' -o time timeout "${2:-0}" "$bin" main -full -notrace >out 2>err)
  status=$?
  wall=- rss=0 states= trans=
  read -r wall rss < <(tail -n 1 "$dir/time")
  read -r states trans < <(sed -n 's/^finding \([0-9]*\) states and \([0-9]*\) transitions$/\1 \2/p' \
                             "$dir/out")
}
