#!/usr/bin/env bash
# Builds skelvo with its tests in build/ and runs them all (unit tests,
# end-to-end cases, corpus replay, man pages, install and package checks,
# pictures in a real browser).
# The options a full test build needs are set on every run, so a build/ left
# by any other command still builds and runs the whole suite; a run in which
# no test executes fails, and so does one that skips a test, but for the three
# that the README names (they need /dev/full).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/configure.sh"
bash "$root/scripts/deps.sh"
configure_build "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSKELVO_TESTS=ON -DSKELVO_SANITIZE=OFF -DSKELVO_FUZZ=OFF
cmake --build "$root/build"
cd "$root/build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
set +e
# Two at a time on this two-core machine, or as many as there are cores.
ctest --output-on-failure --no-tests=error -j "$(nproc)" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
[ "$status" = 0 ] || exit "$status"
skipped=$(grep -E '\*\*\*Skipped|Not Run' "$log" |
  grep -vE ' (WriteFile\.FullDiskIsAFailure|BufferedWriter\.FullDiskIsReported|ZemDrawFormats\.AFullDiskFailsAndLeavesNothing) ' || true)
if [ -n "$skipped" ]; then
  echo "FAIL: tests were skipped:" >&2
  echo "$skipped" >&2
  exit 1
fi
