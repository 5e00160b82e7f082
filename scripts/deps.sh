#!/usr/bin/env bash
# Installs the build and test tools this project needs, when they are missing.
# Debian packages; run as root (apt-get).
#   --with-clang     clang's sanitizer runtime (fuzzing)
#   --with-browser   chromium, for the tests that open pages in a real browser
set -eu
need=(cmake ninja-build g++ bison flex libfl-dev libgtest-dev python3 pkg-config
      # conditions (BuDDy) and layout (Graphviz) of the companion tool
      libbdd-dev libgraphviz-dev
      # every JSON the tools write
      nlohmann-json3-dev
      # a faster allocator for the tools
      libjemalloc-dev
      # manual pages, their lint, Debian packages (cpack, dpkg-shlibdeps), clones
      groff-base man-db mandoc dpkg-dev file git
      # the generated code's checks: a second C compiler, Verilog simulation
      # and synthesis
      clang iverilog yosys)
for arg in "$@"; do
  case "$arg" in
    --with-clang) need+=(libclang-rt-14-dev) ;;
    --with-browser) need+=(chromium) ;;
    *) echo "deps.sh: unknown option '$arg'" >&2; exit 1 ;;
  esac
done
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
