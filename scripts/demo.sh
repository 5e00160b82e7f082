#!/usr/bin/env bash
# Builds skelvo and flattens the bundled example (examples/line.zem).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF >/dev/null
ninja -C "$root/build" skelvo >/dev/null
out=$(mktemp -d)
cp -a "$root/examples/." "$out/"
cd "$out"
"$root/build/skelvo" line.zem
echo
echo "--- $out/line_expand.zem ---"
cat line_expand.zem
echo "--- expansion trace: $out/line.log; load traces: $out/*.zem.log ---"
