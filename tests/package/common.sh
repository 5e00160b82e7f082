# Shared by the install and package checks, sourced first: both take
# BUILD_DIR SOURCE_DIR and work in a temporary directory removed at the end.

build=${1:?usage: $(basename "$0") BUILD_DIR SOURCE_DIR}
src=${2:?usage: $(basename "$0") BUILD_DIR SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a command quietly; on failure shows what it printed and fails.
quiet() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    fail "$*"
  fi
  rm -f "$log"
}

# check_tools PREFIX: the tools and their manual pages under PREFIX (an
# install prefix, or the usr/ of unpacked packages). Every page the build made
# from man/ is installed compressed with the same text, and every tool has a
# page.
check_tools() {
  local prefix=$1 page name section installed tool
  [ -x "$prefix/bin/skelvo" ] || fail "bin/skelvo is not installed"
  for page in "$build"/man/*.[1-9]; do
    name=$(basename "$page")
    section=${name##*.}
    installed=$prefix/share/man/man$section/$name.gz
    [ -f "$installed" ] || fail "manual page $name is not installed as share/man/man$section/$name.gz"
    gzip -dc "$installed" | cmp -s - "$page" || fail "installed $name differs from the build's $name"
  done
  for tool in "$prefix"/bin/*; do
    name=$(basename "$tool")
    compgen -G "$prefix/share/man/man1/$name.1*" >/dev/null || fail "the tool $name has no manual page"
  done
}

# check_library PREFIX: the library, the headers and the CMake package.
check_library() {
  local prefix=$1 header
  [ -n "$(find "$prefix" -name libskelvo_core.a)" ] || fail "libskelvo_core.a is not installed"
  [ -n "$(find "$prefix" -path '*/cmake/skelvo/skelvoConfig.cmake')" ] ||
    fail "the CMake package (cmake/skelvo/skelvoConfig.cmake) is not installed"
  for header in flatten/flatten.h flatten/provenance.h reader/parse.h model/zem_norm.h \
      util/diagnostics.h skelvo_version.h; do
    [ -f "$prefix/include/skelvo/$header" ] || fail "include/skelvo/$header is not installed"
  done
}

# check_consumer PREFIX WORK TOOL: builds tests/package/consumer against the
# library under PREFIX, in WORK, and flattens the bundled example with it and
# with TOOL, each in a copy of its own: the result and every trace agree, byte
# for byte (the tool's expansion trace ends with its two closing lines).
check_consumer() {
  local prefix=$1 work=$2 tool=$3 found
  quiet cmake -S "$src/tests/package/consumer" -B "$work/build" -G Ninja \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix"
  # Nothing else on this machine (an installed package) stands in for it.
  found=$(sed -n 's/^skelvo_DIR:PATH=//p' "$work/build/CMakeCache.txt")
  case "$found" in
    "$prefix"/*) ;;
    *) fail "the consumer found skelvo in '$found', not under $prefix" ;;
  esac
  quiet cmake --build "$work/build"

  mkdir -p "$work/by-tool" "$work/by-library"
  cp -a "$src/examples/." "$work/by-tool/"
  cp -a "$src/examples/." "$work/by-library/"
  (cd "$work/by-tool" && quiet "$tool" line)
  # The library first meets a hierarchy that runs itself: it says so, and the
  # same process goes on to flatten the example.
  local cycle=$src/tests/e2e/cases/mend_cycle_indirect/in
  mkdir -p "$work/cycle"
  cp -a "$cycle/." "$work/cycle/"
  cp -a "$cycle/." "$work/by-library/"
  local status=0
  (cd "$work/by-library" && "$work/build/flatten" top line >"$work/library.out" 2>"$work/library.err") ||
      status=$?
  [ "$status" = 1 ] || { cat "$work/library.err" >&2; fail "the library flattened a recursive hierarchy, or failed on the example (status $status)"; }
  grep -q "ERROR: recursive RUN of lib/a.zem" "$work/library.err" ||
      fail "the library did not report the recursive run"
  # What the recursive hierarchy left is compared apart from the example's.
  (cd "$work/cycle" && "$tool" top >/dev/null 2>&1) || true
  for f in top.log top.zem.log lib/a.zem.log lib/b.zem.log; do
    cmp -s "$work/cycle/$f" "$work/by-library/$f" ||
        fail "the library and the tool leave different $f for the recursive hierarchy"
    rm -f "$work/by-library/$f"
  done
  rm -f "$work/by-library/top.zem" "$work/by-library/lib/a.zem" "$work/by-library/lib/b.zem"
  [ -s "$work/by-tool/line_expand.zem" ] || fail "the tool wrote no line_expand.zem"
  head -n -2 "$work/by-tool/line.log" >"$work/line.log" && mv "$work/line.log" "$work/by-tool/line.log"
  diff -r "$work/by-tool" "$work/by-library" >&2 ||
      fail "the library and the tool flatten the example differently"
}
