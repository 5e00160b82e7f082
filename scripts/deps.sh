#!/usr/bin/env bash
# Installs the build and test tools this project needs, when they are missing.
# Debian packages; run as root (apt-get).
#   --with-clang     clang and its sanitizer runtime (fuzzing)
#   --with-browser   accepted for older callers: the browser is always installed
set -eu
need=(cmake ninja-build g++ bison libgtest-dev python3 pkg-config
      # conditions (BuDDy), layout (Graphviz), and PDF, PostScript and PNG
      # (librsvg onto cairo) of the companion tool, with the font its pictures ask for
      libbdd-dev libgraphviz-dev librsvg2-dev libcairo2-dev fonts-dejavu-core
      # every JSON the tools write
      nlohmann-json3-dev
      # a faster allocator for the tools
      libjemalloc-dev
      # the editor's server (zem edit), and the browser its tests drive
      libcpp-httplib-dev python3-websocket
      # the page's modules, tested by Node's own test runner
      nodejs
      # manual pages, their lint, Debian packages (cpack, dpkg-shlibdeps), clones
      groff-base man-db mandoc dpkg-dev file git
      # the generated code's checks: a second C compiler, Verilog simulation
      # and synthesis
      clang iverilog yosys
      # a MISRA C:2012 check of the generated C (the MISRA addon ships with
      # cppcheck) and a second Verilog lint
      cppcheck verilator
      # the drawing tests: a real browser, and the readers of each format
      # (pdfinfo, Ghostscript, fig2dev)
      chromium poppler-utils ghostscript fig2dev)
for arg in "$@"; do
  case "$arg" in
    --with-clang) need+=(clang libclang-rt-14-dev) ;;
    --with-browser) ;;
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
