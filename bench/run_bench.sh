#!/usr/bin/env bash
# Benchmarks skelvo on generated hierarchies: flat, wide and deep shapes at
# about 10k, 100k and 1M flattened states (only 10k and 100k with "quick").
#
#   bench/run_bench.sh [quick]
#
# Environment:
#   BENCH_TIMEOUT    seconds allowed to one run of the tool (default 600)
#   BENCH_BUILD_DIR  release build directory (default: build-bench beside the
#                    source tree)
#   BENCH_SHAPES     shapes to run (default "flat wide deep")
#   BENCH_SIZES      target sizes to run instead of the default ones
#   BENCH_BIN        a skelvo binary to time instead of building one (to
#                    time an earlier version with the same method)
#
# Every case is generated into bench/out/<shape>_<size>/ and the tool runs
# there, so its output and trace files stay for inspection; the raw figures
# go to bench/out/results.tsv.
#
# Beside each run the script times the floor: reading every input file once
# and writing as many bytes as the run wrote, into one new file of the same
# directory, best of three. No tool whose job is to read and write those bytes
# can be faster; the report gives every run's time as a multiple of it. Each
# case also runs with -notrace (in <case>/notrace/), whose floor counts the
# output file only.
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$(dirname "$root")/build-bench}
limit=${BENCH_TIMEOUT:-600}
shapes=${BENCH_SHAPES:-flat wide deep}
out=$here/out
results=$out/results.tsv

case "${1:-}" in
  quick) sizes="10000 100000" ;;
  "") sizes="10000 100000 1000000" ;;
  *) echo "usage: $0 [quick]" >&2; exit 1 ;;
esac
sizes=${BENCH_SIZES:-$sizes}

note() { echo "bench: $*" >&2; }

# --- tools -------------------------------------------------------------------
missing=0
for tool in cmake ninja bison g++ python3; do
  command -v "$tool" >/dev/null 2>&1 || missing=1
done
if [ "$missing" = 1 ]; then
  note "installing the build tools"
  bash "$root/scripts/deps.sh" || { note "cannot install the build tools"; exit 1; }
fi
if [ ! -x /usr/bin/time ]; then
  note "installing /usr/bin/time (Debian package time)"
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time; } >/dev/null ||
    { note "cannot install the package time"; exit 1; }
fi

# --- release build -----------------------------------------------------------
mkdir -p "$out"
if [ -n "${BENCH_BIN:-}" ]; then
  bin=$(realpath "$BENCH_BIN")
  note "timing $bin"
else
  note "building $build/skelvo"
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF &&
         ninja -C "$build" skelvo; } >"$out/build.txt" 2>&1; then
    note "build failed, see $out/build.txt"
    tail -n 20 "$out/build.txt" >&2
    exit 1
  fi
  bin=$build/skelvo
fi

# --- same conditions for every timed run -------------------------------------
# settle DIR INPUTS: writes the dirty pages of the runs before, and, when the
# script may (root), empties the page cache, then reads the inputs listed in
# INPUTS (paths relative to DIR) once, so that every timed run starts with its
# inputs cached and memory free. Without it the gigabytes that earlier runs
# left in the page cache must be reclaimed while a run writes, and that costs
# the kernel seconds at 1M, more or less from one run to the next.
settle() {
  sync
  if [ -w /proc/sys/vm/drop_caches ]; then
    echo 3 >/proc/sys/vm/drop_caches
    # The programs timed, and their libraries, back in the cache.
    "$bin" -v >/dev/null 2>&1
    dd if=/dev/null of=/dev/null status=none
    : | xargs cat
  fi
  (cd "$1" && xargs -d '\n' cat <"$2" >/dev/null)
}

# --- one run of the tool -----------------------------------------------------
# run_tool DIR INPUTS FILE [ARG...]: runs the tool on FILE (and ARGs) inside DIR under the time
# limit, after settle DIR INPUTS, and
# prints one tab-separated line:
#   status states transitions wall_seconds peak_rss_kb bytes_written cpu_seconds
# (cpu: user + system time, which a busy machine inflates less than the wall time)
# status is ok, timeout, or failed(N) for any other exit status or a missing
# "finding" line.  Bytes written: the output file and every trace file.
run_tool() {
  local dir=$1 list=$2 file=$3 base rc t0 t1 wall rss states trans status bytes cpu
  shift 3
  base=${file%.zem}
  settle "$dir" "$list"
  (
    cd "$dir" || exit 99
    t0=$(date +%s%N)
    /usr/bin/time -v -o run.time timeout -k 10 "$limit" "$bin" "$file" "$@" >run.out 2>run.err
    echo $? >run.rc
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000000 )) >run.ms
  )
  rc=$(cat "$dir/run.rc" 2>/dev/null || echo 99)
  wall=$(awk '{ printf "%.3f", $1 / 1000 }' "$dir/run.ms" 2>/dev/null)
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/run.time" 2>/dev/null)
  cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { printf "%.2f", u + s }' \
          "$dir/run.time" 2>/dev/null)
  read -r states trans < <(sed -n 's/^finding \([0-9]*\) states and \([0-9]*\) transitions$/\1 \2/p' \
                             "$dir/run.out" | tail -n 1)
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    status=timeout
  elif [ "$rc" != 0 ] || [ -z "${states:-}" ]; then
    status="failed($rc)"
  else
    status=ok
  fi
  bytes=$( { find "$dir" -maxdepth 1 -name "${base}_expand.zem" -printf '%s\n'
             [ -f "$dir/$base.log" ] && stat -c %s "$dir/$base.log"
             find "$dir" -name '*.zem.log' -printf '%s\n'; } | awk '{ s += $1 } END { printf "%.0f\n", s }')
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$status" "${states:--}" "${trans:--}" \
         "${wall:--}" "${rss:--}" "$bytes" "${cpu:--}"
}

# floor_time DIR BYTES INPUTS: the best of three wall times (seconds) of
# reading every file listed in INPUTS once and writing BYTES bytes to a new
# file in DIR, with large blocks; the file is removed afterwards.
floor_time() {
  local dir=$1 bytes=$2 inputs=$3 k t0 t1 ms best=""
  for k in 1 2 3; do
    rm -f "$dir/floor.out"
    settle . "$inputs"  # the paths are relative to the case directory
    t0=$(date +%s%N)
    xargs -d '\n' cat <"$inputs" >/dev/null
    dd if=/dev/zero of="$dir/floor.out" bs=1M count="$bytes" iflag=count_bytes status=none
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  rm -f "$dir/floor.out"
  sync
  awk -v ms="$best" 'BEGIN { printf "%.3f", ms / 1000 }'
}

# record SHAPE SIZE RUN DIR INPUTS INPUT_BYTES LINE: appends a run and its floor
# to the results.
record() {
  local floor="-" bytes
  bytes=$(echo "$7" | cut -f6)
  if [ "${7%%$'\t'*}" = ok ]; then
    note "$1 $2: floor of the $3 run"
    floor=$(floor_time "$4" "$bytes" "$5")
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$(echo "$7" | cut -f1-6)" "$6" "$floor" \
         "$(echo "$7" | cut -f7)" >>"$results"
  note "$1 $2 $3: $(echo "$7" | cut -f1,4 | tr '\t' ' ')s, floor ${floor}s"
}

# --- the cases ---------------------------------------------------------------
printf 'shape\tsize\trun\tstatus\tstates\ttransitions\twall_s\tpeak_rss_kb\tbytes_written\tinput_bytes\tfloor_s\tcpu_s\n' >"$results"
for shape in $shapes; do
  for size in $sizes; do
    dir=$out/${shape}_$size
    rm -rf "$dir"
    note "$shape $size: generating"
    if ! main=$(python3 "$here/gen_hierarchy.py" "$shape" "$size" "$dir" 2>"$out/gen.err"); then
      note "$shape $size: generator failed: $(cat "$out/gen.err")"
      printf '%s\t%s\texpand\tgen-failed\t-\t-\t-\t-\t-\t-\t-\t-\n' "$shape" "$size" >>"$results"
      continue
    fi
    note "$shape $size: $(cat "$out/gen.err")"
    file=$(basename "$main")
    (cd "$dir" && find . -name '*.zem' | sort) >"$out/inputs_${shape}_$size.txt"
    inputs=$out/inputs_${shape}_$size.txt
    input=$(cd "$dir" && xargs -d '\n' stat -c %s <"$inputs" | awk '{ s += $1 } END { printf "%.0f\n", s }')
    # A copy of the inputs for the run without traces.
    mkdir -p "$dir/notrace"
    (cd "$dir" && xargs -d '\n' cp --parents -t notrace <"$inputs")
    (cd "$dir" && sed 's|^\./|notrace/|' "$inputs") >"$out/inputs_${shape}_${size}_notrace.txt"

    note "$shape $size: running (limit ${limit}s)"
    line=$(run_tool "$dir" "$inputs" "$file")
    (cd "$dir" && record "$shape" "$size" expand "$dir" "$inputs" "$input" "$line")

    note "$shape $size: running with -notrace"
    nline=$(run_tool "$dir/notrace" "$inputs" "$file" -notrace)
    (cd "$dir" && record "$shape" "$size" notrace "$dir/notrace" "$out/inputs_${shape}_${size}_notrace.txt" \
                         "$input" "$nline")

    # The same flat automaton without any expansion: the tool on its own
    # output, copied to a fresh name in a directory of its own.
    if [ "$shape" != flat ] && [ "${line%%$'\t'*}" = ok ]; then
      rdir=$dir/reload
      mkdir -p "$rdir"
      cp "$dir/${file%.zem}_expand.zem" "$rdir/${shape}_flat.zem"
      echo "./${shape}_flat.zem" >"$out/inputs_${shape}_${size}_reload.txt"
      note "$shape $size: running on its own output"
      rline=$(run_tool "$rdir" "$out/inputs_${shape}_${size}_reload.txt" "${shape}_flat.zem")
      (cd "$rdir" && record "$shape" "$size" reload "$rdir" "$out/inputs_${shape}_${size}_reload.txt" \
                            "$(stat -c %s "$rdir/${shape}_flat.zem")" "$rline")
    fi
  done
done

# --- report ------------------------------------------------------------------
echo
echo "skelvo benchmark ($(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, time limit ${limit}s per run)"
echo
awk -F'\t' '
  NR == 1 { next }
  { key = $1 SUBSEP $2 SUBSEP $3; status[key] = $4; st[key] = $5; tr[key] = $6
    n[key] = $5 + $6; wall[key] = $7; inb[key] = $10; floor[key] = $11
    rows[++nrows] = $0 }
  $3 == "expand" {
    if (!($1 in seen)) { seen[$1] = 1; order[++nshapes] = $1 }
    sizes[$1] = sizes[$1] " " $2
  }
  function ok(k) { return (k in status) && status[k] == "ok" }
  function mb(kb) { return kb / 1024 }
  END {
    fmt = "%-5s %8s %-8s %9s %11s %8s %7s %8s %10s %10s %8s %7s  %s\n"
    printf fmt, "shape", "size", "run", "states", "transitions", "wall s", "cpu s", "peak MB", "written MB", \
           "RSS B/elem", "floor s", "x floor", "status"
    for (i = 1; i <= nrows; i++) {
      split(rows[i], f, "\t")
      elems = f[5] + f[6]
      written = (f[9] == "-" || f[9] == "") ? "-" : sprintf("%.1f", f[9] / 1048576)
      peak = (f[8] == "-" || f[8] == "") ? "-" : sprintf("%.1f", mb(f[8]))
      per = (f[4] == "ok" && elems > 0) ? sprintf("%.0f", f[8] * 1024 / elems) : "-"
      times = (f[4] == "ok" && f[11] > 0) ? sprintf("%.1f", f[7] / f[11]) : "-"
      printf fmt, f[1], f[2], f[3], f[5], f[6], f[7], f[12], peak, written, per, f[11], times, f[4]
    }

    for (r = 1; r <= 2; r++) {
      run = r == 1 ? "expand" : "notrace"
      print ""
      print "time ratios, " (r == 1 ? "with traces" : "-notrace") \
            " (same shape, next size up; element ratio in brackets)"
      for (s = 1; s <= nshapes; s++) {
        sh = order[s]; m = split(substr(sizes[sh], 2), sz, " ")
        line = sprintf("  %-5s", sh)
        for (j = 2; j <= m; j++) {
          a = sh SUBSEP sz[j - 1] SUBSEP run; b = sh SUBSEP sz[j] SUBSEP run
          label = sprintf("t(%s)/t(%s)", sz[j], sz[j - 1])
          if (ok(a) && ok(b) && wall[a] > 0)
            line = line sprintf("  %s = %.1f [x%.1f]", label, wall[b] / wall[a], n[b] / n[a])
          else
            line = line sprintf("  %s = n/a (%s, %s)", label, status[a], status[b])
        }
        print line
      }
    }

    print ""
    print "expansion overhead (expansion run / the tool on its own output, same flat automaton)"
    for (s = 1; s <= nshapes; s++) {
      sh = order[s]; if (sh == "flat") continue
      m = split(substr(sizes[sh], 2), sz, " ")
      for (j = 1; j <= m; j++) {
        a = sh SUBSEP sz[j] SUBSEP "expand"; b = sh SUBSEP sz[j] SUBSEP "reload"
        if (ok(a) && ok(b) && wall[b] > 0)
          printf "  %-5s %8s: %.3f s / %.3f s = %.1f\n", sh, sz[j], wall[a], wall[b], wall[a] / wall[b]
        else
          printf "  %-5s %8s: n/a (expansion %s, reload %s)\n", sh, sz[j], status[a], \
                 (b in status) ? status[b] : "not run"
      }
    }

    print ""
    print "flat throughput (load + write, no expansion)"
    m = split(substr(sizes["flat"], 2), sz, " ")
    for (j = 1; j <= m; j++) {
      a = "flat" SUBSEP sz[j] SUBSEP "expand"
      if (ok(a) && wall[a] > 0)
        printf "  flat %s: %d states + %d transitions loaded and written in %.3f s = %.0f elements/s, %.1f MB/s of input\n", \
               sz[j], st[a], tr[a], wall[a], n[a] / wall[a], inb[a] / 1048576 / wall[a]
      else
        printf "  flat %s: n/a (%s)\n", sz[j], status[a]
    }
    if (!(("flat" SUBSEP "1000000" SUBSEP "expand") in status))
      print "  (the 1M-state / 2M-transition line needs a full run: run_bench.sh without quick)"
  }' "$results"
