#!/usr/bin/env bash
# Builds skelvo with its tests and runs them all (unit tests and end-to-end cases).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$root/build"
cd "$root/build"
ctest --output-on-failure
