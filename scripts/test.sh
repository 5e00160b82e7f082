#!/usr/bin/env bash
# Builds skelvo with its tests in build/ and runs them all (unit tests,
# end-to-end cases, corpus replay, man pages, install and package checks).
# The options a full test build needs are set on every run, so a build/ left
# by any other command still builds and runs the whole suite; a run in which
# no test executes fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/configure.sh"
bash "$root/scripts/deps.sh"
configure_build "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSKELVO_TESTS=ON -DSKELVO_SANITIZE=OFF -DSKELVO_FUZZ=OFF
cmake --build "$root/build"
cd "$root/build"
ctest --output-on-failure --no-tests=error
