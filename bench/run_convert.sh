#!/usr/bin/env bash
# Benchmarks zem convert on the wide and deep hierarchies at about 100k
# flattened elements: the flat automaton that skelvo makes of each, converted
# to text and back, beside skelvo's own load and write of the same file (the
# tool on that flat file, with -notrace: it loads it, finds nothing to expand
# and writes it). Every file of the hierarchy itself is converted both ways too.
#
#   bench/run_convert.sh
#
# Environment:
#   BENCH_BUILD_DIR  release build directory (default: build-bench beside the
#                    source tree)
#   BENCH_SIZES      target sizes (default 100000)
#   BENCH_SHAPES     shapes (default "wide deep")
#   BENCH_REPEAT     timed runs of each command, the best one kept (default 3)
#   BENCH_BIN_DIR    a directory with skelvo and zem to time instead of building
#                    them
#
# Cases go to bench/out/convert_<shape>_<size>/; the figures to standard output
# and bench/out/convert.tsv. Each text converted back must be the flat file
# again, byte for byte, or the run fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$(dirname "$root")/build-bench}
sizes=${BENCH_SIZES:-100000}
shapes=${BENCH_SHAPES:-wide deep}
repeat=${BENCH_REPEAT:-3}
out=$here/out
note() { echo "bench: $*" >&2; }

mkdir -p "$out"
if [ -n "${BENCH_BIN_DIR:-}" ]; then
  build=$(realpath "$BENCH_BIN_DIR")
  note "timing $build/skelvo and $build/zem"
else
  note "building $build/skelvo and $build/zem"
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF &&
         ninja -C "$build" skelvo zem; } >"$out/build_convert.txt" 2>&1; then
    note "build failed, see $out/build_convert.txt"
    exit 1
  fi
fi
skelvo=$build/skelvo
zem=$build/zem
[ -x /usr/bin/time ] || { note "/usr/bin/time is missing (Debian package time)"; exit 1; }

# Settles the machine as run_bench.sh does: no dirty pages, and when the
# script may (root), an empty page cache with the input read back in.
settle() {
  sync
  if [ -w /proc/sys/vm/drop_caches ]; then echo 3 >/proc/sys/vm/drop_caches; fi
  cat "$@" >/dev/null
}

# best DIR INPUT COMMAND...: the best of $repeat runs; prints
# "wall_s cpu_s peak_rss_mb" of that run.
best() {
  local dir=$1 input=$2 k line best_line="" best_wall=""
  shift 2
  for ((k = 0; k < repeat; k++)); do
    settle "$dir/$input"
    (cd "$dir" && /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" >run.out 2>run.err) ||
      { note "failed: $* (see $dir/run.err)"; return 1; }
    line=$(awk '{ printf "%.3f %.2f %.1f", $1, $2 + $3, $4 / 1024 }' "$dir/time.txt")
    if [ -z "$best_wall" ] || awk -v a="${line%% *}" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=${line%% *}
      best_line=$line
    fi
  done
  echo "$best_line"
}

printf 'shape\tsize\tstates\ttransitions\tzem_bytes\ttext_bytes\trun\twall_s\tcpu_s\tpeak_mb\n' >"$out/convert.tsv"
for shape in $shapes; do
  for size in $sizes; do
    dir=$out/convert_${shape}_$size
    rm -rf "$dir"
    mkdir -p "$dir"
    note "$shape $size: generating and flattening"
    main=$(python3 "$here/gen_hierarchy.py" "$shape" "$size" "$dir/hierarchy" 2>/dev/null) || { note "generator failed"; exit 1; }
    (cd "$dir/hierarchy" && "$skelvo" "$(basename "$main")" -notrace >/dev/null 2>&1) || { note "flattening failed"; exit 1; }
    mv "$dir/hierarchy/${shape}_expand.zem" "$dir/flat.zem"
    read -r states transitions < <(awk '/^Star:/ { s = 1; next } /^Transition:/ { s = 0; t = 1; next }
        /^;/ { s = 0; t = 0 } s && /^(NS|FS):/ { ns++ } t && /^From:/ { nt++ } END { print ns, nt }' "$dir/flat.zem")
    zem_bytes=$(stat -c %s "$dir/flat.zem")

    # skelvo's own load and write of the same file, under another name.
    cp "$dir/flat.zem" "$dir/reload.zem"
    r_skelvo=$(best "$dir" flat.zem "$skelvo" reload.zem -notrace) || exit 1
    r_to_text=$(best "$dir" flat.zem "$zem" convert flat.zem -o flat.zt) || exit 1
    text_bytes=$(stat -c %s "$dir/flat.zt")
    r_to_zem=$(best "$dir" flat.zt "$zem" convert flat.zt -o back.zem) || exit 1
    if ! cmp -s "$dir/back.zem" "$dir/flat.zem"; then
      note "$shape $size: the text converted back is not the flat file"
      exit 1
    fi
    # Every file of the hierarchy, both ways.
    (cd "$dir/hierarchy" && find . -name '*.zem' | sort) >"$dir/hierarchy_files.txt"
    hier_start=$(date +%s%N)
    while read -r f; do
      (cd "$dir/hierarchy" && "$zem" convert "$f" -o "${f%.zem}.zt" && "$zem" convert "${f%.zem}.zt" -o "${f%.zem}.back.zem" &&
       cmp -s "$f" "${f%.zem}.back.zem") || { note "$shape $size: $f does not come back"; exit 1; }
    done <"$dir/hierarchy_files.txt"
    hier_ms=$(( ($(date +%s%N) - hier_start) / 1000000 ))

    for run in "skelvo_load_write $r_skelvo" "zem_to_text $r_to_text" "text_to_zem $r_to_zem"; do
      set -- $run
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$shape" "$size" "$states" "$transitions" \
             "$zem_bytes" "$text_bytes" "$1" "$2" "$3" "$4" >>"$out/convert.tsv"
    done
    note "$shape $size: hierarchy files ($(wc -l <"$dir/hierarchy_files.txt")) converted both ways in ${hier_ms} ms"
  done
done

echo
echo "zem convert benchmark ($(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, best of $repeat runs)"
echo
awk -F'\t' '
  NR == 1 { next }
  { key = $1 " " $2; if (!(key in seen)) { seen[key] = 1; order[++n] = key; st[key] = $3; tr[key] = $4
      zb[key] = $5; tb[key] = $6 }
    wall[key, $7] = $8; cpu[key, $7] = $9; mb[key, $7] = $10 }
  END {
    fmt = "%-12s %8s %8s %9s %9s  %-18s %8s %7s %8s %9s\n"
    printf fmt, "case", "states", "trans.", ".zem MB", "text MB", "run", "wall s", "cpu s", "peak MB", "x skelvo"
    for (i = 1; i <= n; i++) {
      k = order[i]
      for (r = 1; r <= 3; r++) {
        run = r == 1 ? "skelvo_load_write" : r == 2 ? "zem_to_text" : "text_to_zem"
        printf fmt, k, st[k], tr[k], sprintf("%.1f", zb[k] / 1048576), sprintf("%.1f", tb[k] / 1048576), run,
               wall[k, run], cpu[k, run], mb[k, run],
               sprintf("%.2f", wall[k, run] / wall[k, "skelvo_load_write"])
      }
    }
  }' "$out/convert.tsv"
