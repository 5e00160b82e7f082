#!/usr/bin/env bash
# Builds skelvo in build-demo/ and flattens the bundled example (examples/line.zem).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/configure.sh"
bash "$root/scripts/deps.sh"
configure_build "$root/build-demo" -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF \
    -DSKELVO_SANITIZE=OFF -DSKELVO_FUZZ=OFF
cmake --build "$root/build-demo" --target skelvo >/dev/null
out=$(mktemp -d)
cp -a "$root/examples/." "$out/"
cd "$out"
"$root/build-demo/skelvo" line.zem
echo
echo "--- $out/line_expand.zem ---"
cat line_expand.zem
echo "--- expansion trace: $out/line.log; load traces: $out/*.zem.log ---"
