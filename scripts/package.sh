#!/usr/bin/env bash
# Builds the Debian packages in build-package/ (Release):
#   skelvo_VERSION-1_ARCH.deb      the tools and their manual pages
#   skelvo-dev_VERSION-1_ARCH.deb  the library, its headers, its CMake package
# Install one with: apt-get install ./build-package/skelvo_VERSION-1_ARCH.deb
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/configure.sh"
bash "$root/scripts/deps.sh"
build=$root/build-package
configure_build "$build" -DCMAKE_BUILD_TYPE=Release -DSKELVO_TESTS=OFF \
    -DSKELVO_SANITIZE=OFF -DSKELVO_FUZZ=OFF
cmake --build "$build" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
ls "$build"/*.deb
