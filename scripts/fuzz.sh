#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs one of them for a while.
#
# Usage: scripts/fuzz.sh load|tool|text|edit_document|edit_request SECONDS [libFuzzer option...]
#   load           any bytes loaded as an automaton file (with a write/read round trip,
#                  and one through the text form)
#   tool           the whole tool on a main file made of the bytes and a fixed sub-file
#   text           any bytes read as the text form of an automaton (docs/zem-text.md),
#                  with the round trips of its canonical text and of its .zem file
#   edit_document  any bytes read as the editor's JSON form of a document
#   edit_request   any bytes taken as a request to the editor's server
#
# The committed corpus tests/fuzz/corpus/TARGET seeds the run; new inputs go to
# build-fuzz/corpus-TARGET, findings (crash-*, leak-*, timeout-*, oom-*) to
# build-fuzz/findings-TARGET/, the fuzzer's log to build-fuzz/fuzz-TARGET.log.
# With MERGE=1 the working corpus is then merged, minimized, into the
# committed one. Replay a finding with: build-fuzz/tests/fuzz/fuzz_TARGET FILE
# BUILD_DIR=DIR builds and works in DIR instead of build-fuzz.
#
# The tool target reads and writes files that its input names. Run as root,
# the fuzzer runs as the user nobody in a mount namespace whose world-writable
# directories are fresh tmpfs, so that nothing it writes outlives the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz.sh load|tool|text|edit_document|edit_request SECONDS [libFuzzer option...]}
seconds=${2:?usage: fuzz.sh load|tool|text|edit_document|edit_request SECONDS [libFuzzer option...]}
shift 2
case "$target" in
  load) max_len=20000 ;;
  tool) max_len=8192 ;;
  text) max_len=20000 ;;
  edit_document) max_len=20000 ;;
  edit_request) max_len=20000 ;;
  *) echo "unknown target: $target (load, tool, text, edit_document or edit_request)" >&2; exit 2 ;;
esac

build="${BUILD_DIR:-$root/build-fuzz}"
bash "$root/scripts/deps.sh" --with-clang
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DSKELVO_FUZZ=ON -DSKELVO_TESTS=OFF >/dev/null
ninja -C "$build" "fuzz_$target" >/dev/null

seeds="$root/tests/fuzz/corpus/$target"
corpus="$build/corpus-$target"
findings="$build/findings-$target"
log="$build/fuzz-$target.log"
mkdir -p "$corpus" "$findings"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Runs a command as nobody in a private mount namespace, when root.
confine() {
  if [ "$(id -u)" -ne 0 ]; then
    "$@"
    return
  fi
  chown -R nobody:nogroup "$corpus" "$findings"
  unshare --mount --propagation private bash -c '
    for d in /tmp /var/tmp /run/lock /dev/shm; do
      [ -d "$d" ] && mount -t tmpfs -o mode=1777,size=1g tmpfs "$d"
    done
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"' confine "$@"
}

echo "fuzzing $target for $seconds s; log: $log"
status=0
(cd "$findings" && confine "$build/tests/fuzz/fuzz_$target" "$corpus" "$seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" "$@") \
    >"$log" 2>&1 || status=$?
# The last progress line holds the number of runs and, with -fork, the findings.
grep -E '^#[0-9]+' "$log" | tail -n 1 || true
grep -E '^(stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$log" || true
echo "findings: $(ls "$findings" | wc -l) in $findings"

if [ "${MERGE:-0}" = 1 ]; then
  merged="$build/merged-$target"
  rm -rf "$merged"
  mkdir -p "$merged"
  chown nobody:nogroup "$merged" 2>/dev/null || true
  (cd "$findings" && confine "$build/tests/fuzz/fuzz_$target" -merge=1 -timeout=10 -rss_limit_mb=2048 \
      -max_len="$max_len" -close_fd_mask=3 "$merged" "$seeds" "$corpus") >>"$log" 2>&1
  rm -rf "$seeds"
  mkdir -p "$seeds"
  cp "$merged"/* "$seeds"/
  echo "committed corpus: $(ls "$seeds" | wc -l) files, $(du -sh "$seeds" | cut -f1)"
fi
exit "$status"
