#!/usr/bin/env bash
# Installs the build and test tools this project needs, when they are missing.
# Debian packages; run as root (apt-get).
set -eu
need=(cmake ninja-build g++ bison flex libfl-dev libgtest-dev libbdd-dev python3
      # manual pages, their lint, Debian packages (cpack, dpkg-shlibdeps), clones
      groff-base man-db mandoc dpkg-dev file git)
[ "${1:-}" = "--with-clang" ] && need+=(clang libclang-rt-14-dev)
missing=()
for pkg in "${need[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
