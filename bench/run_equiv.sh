#!/usr/bin/env bash
# Times `zem equiv` of generated hierarchies against their flattened result:
# wide and deep shapes at about 2.5k, 5k, 10k and 20k flattened states.
#
#   bench/run_equiv.sh
#
# Environment:
#   BENCH_BUILD_DIR  release build directory (default: build-bench beside the
#                    source tree)
#   BENCH_SHAPES     shapes to run (default "wide deep")
#   BENCH_SIZES      target sizes (default "2500 5000 10000 20000")
#   BENCH_TIMEOUT    seconds allowed to one comparison (default 600)
#
# Each case goes to bench/out/equiv_<shape>_<size>/. The generator's
# condition "above(level, limit)" is not a Boolean condition over signals, so
# it is renamed to the signal above_level_limit before flattening; otherwise
# the comparison would stop, undecided, at the first state that reads it.
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$(dirname "$root")/build-bench}
shapes=${BENCH_SHAPES:-wide deep}
sizes=${BENCH_SIZES:-2500 5000 10000 20000}
limit=${BENCH_TIMEOUT:-600}
out=$here/out

[ -x /usr/bin/time ] || { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null; }
echo "building zem and skelvo (Release) in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF >/dev/null &&
  ninja -C "$build" -j2 skelvo zem >/dev/null || { echo "build failed" >&2; exit 2; }

printf '| shape | flat states | configurations H / F | classes | pairs | signals | time (s) | memory (MB) | verdict |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for shape in $shapes; do
  for size in $sizes; do
    dir=$out/equiv_${shape}_$size
    rm -rf "$dir"
    top=$(python3 "$here/gen_hierarchy.py" "$shape" "$size" "$dir" 2>/dev/null)
    top=$(basename "$top")
    find "$dir" -name '*.zem' -exec sed -i 's/above(level, limit)/above_level_limit/g' {} +
    (cd "$dir" && "$build/skelvo" "$top" >flatten.out 2>flatten.err)
    flat=${top%.zem}_expand.zem
    states=$(cd "$dir" && grep -c '^[NF]S: ' "$flat")
    (cd "$dir" && timeout "$limit" /usr/bin/time -f '%e %M' -o equiv.time \
      "$build/zem" equiv --json "$top" "$flat" >equiv.json 2>equiv.err)
    read -r secs kb < "$dir/equiv.time" 2>/dev/null || { secs=timeout; kb=0; }
    python3 - "$dir/equiv.json" "$shape" "$states" "$secs" "$kb" <<'PY'
import json, sys
path, shape, states, secs, kb = sys.argv[1:]
try:
    r = json.load(open(path))
except Exception:
    r = {"verdict": "failed"}
print(f"| {shape} | {states} | {r.get('left_configurations', '-')} / {r.get('right_configurations', '-')}"
      f" | {r.get('classes', '-')} | {r.get('pairs', '-')} | {r.get('signals', '-')} | {secs}"
      f" | {int(kb) // 1024} | {r['verdict']} |")
PY
  done
done
