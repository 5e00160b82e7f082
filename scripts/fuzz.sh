#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs one of them for a while.
#
# Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer option...]
#        scripts/fuzz.sh -h                 (the targets and what each reads)
#        scripts/fuzz.sh --options TARGET   (the libFuzzer options of a run, and nothing else)
# The targets, their input limits, dictionaries and time-outs are the lines of
# tests/fuzz/targets.txt, from which the build makes them too.
#
# The committed corpus tests/fuzz/corpus/TARGET seeds the run; new inputs go to
# build-fuzz/corpus-TARGET, findings (crash-*, leak-*, timeout-*, oom-*) to
# build-fuzz/findings-TARGET/, the fuzzer's log to build-fuzz/fuzz-TARGET.log.
# With MERGE=1 the working corpus is then merged, minimized, into the
# committed one. Replay a finding with: build-fuzz/tests/fuzz/fuzz_TARGET FILE
# BUILD_DIR=DIR builds and works in DIR instead of build-fuzz.
#
# The targets read and write files that their input names. Run as root, the
# fuzzer runs as the user nobody in a mount namespace whose world-writable
# directories are fresh tmpfs, so that nothing it writes outlives the run; the
# checkout and the build folder, when they lie in one of those, are mounted
# back in their place. Two runs may share the build folder (its build is
# locked): run two at a time on two cores, under nice.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd -P)
table="$root/tests/fuzz/targets.txt"
names=$(grep -E '^[a-z]' "$table" | awk '{print $1}' | paste -sd '|')
usage="usage: fuzz.sh $names SECONDS [libFuzzer option...]"
if [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then
  echo "$usage"
  grep -E '^[a-z]' "$table" | awk '{ name = $1; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, "");
                                      printf "  %-14s %s\n", name, $0 }'
  exit 0
fi
only_options=0
if [ "${1:-}" = --options ]; then
  only_options=1
  shift
fi
target=${1:?$usage}
# name max_len dict timeout libraries what
read -r _ max_len dict_file timeout _ < <(awk -v t="$target" '$1 == t' "$table") || true
if [ -z "${max_len:-}" ]; then
  echo "unknown target: $target" >&2
  echo "$usage" >&2
  exit 2
fi
[ "$dict_file" = - ] && dict_file=
# The words of the format, for the targets that read it.
dict=()
[ -n "$dict_file" ] && dict=(-dict="$root/tests/fuzz/$dict_file")
if [ "$only_options" = 1 ]; then
  if [ -n "$dict_file" ] && [ ! -f "$root/tests/fuzz/$dict_file" ]; then
    echo "fuzz.sh: $target: no dictionary tests/fuzz/$dict_file" >&2
    exit 2
  fi
  echo "-timeout=$timeout -max_len=$max_len ${dict[*]}"
  exit 0
fi
seconds=${2:?$usage}
shift 2

build="${BUILD_DIR:-$root/build-fuzz}"
bash "$root/scripts/deps.sh" --with-clang
mkdir -p "$build"
build=$(cd "$build" && pwd -P)
(
  flock 9
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DSKELVO_FUZZ=ON -DSKELVO_TESTS=OFF >/dev/null
  ninja -C "$build" "fuzz_$target" >/dev/null
) 9>"$build/.fuzz-build.lock"

seeds="$root/tests/fuzz/corpus/$target"
corpus="$build/corpus-$target"
findings="$build/findings-$target"
log="$build/fuzz-$target.log"
mkdir -p "$corpus" "$findings"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Runs a command as nobody in a private mount namespace, when root. The
# world-writable directories become fresh tmpfs; the checkout and the build
# folder are opened first and mounted back where they were when they lie in
# one of them (mount must not resolve /proc/self/fd/N as a path: the path now
# names the fresh directory).
confine() {
  if [ "$(id -u)" -ne 0 ]; then
    "$@"
    return
  fi
  chown -R nobody:nogroup "$corpus" "$findings"
  unshare --mount --propagation private bash -c '
    root=$1 build=$2
    shift 2
    exec 8<"$root" 9<"$build"
    replaced=()
    for d in /tmp /var/tmp /run/lock /dev/shm; do
      [ -d "$d" ] || continue
      d=$(cd "$d" && pwd -P)
      mount -t tmpfs -o mode=1777,size=1g tmpfs "$d"
      replaced+=("$d")
    done
    for keep in "8:$root" "9:$build"; do
      fd=${keep%%:*} path=${keep#*:}
      for d in "${replaced[@]}"; do
        case "$path/" in
          "$d"/*)
            mkdir -p "$path"
            mount --no-canonicalize --bind "/proc/self/fd/$fd" "$path" ||
              { echo "fuzz.sh: cannot mount $path back in the sandbox" >&2; exit 2; } ;;
        esac
      done
    done
    exec 8<&- 9<&-
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"' confine "$root" "$build" "$@"
}

echo "fuzzing $target for $seconds s; log: $log"
status=0
(cd "$findings" && confine "$build/tests/fuzz/fuzz_$target" "$corpus" "$seeds" \
    -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len="$max_len" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" "$@") \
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
  (cd "$findings" && confine "$build/tests/fuzz/fuzz_$target" -merge=1 -timeout="$timeout" -rss_limit_mb=2048 \
      -max_len="$max_len" -close_fd_mask=3 "$merged" "$seeds" "$corpus") >>"$log" 2>&1
  rm -rf "$seeds"
  mkdir -p "$seeds"
  cp "$merged"/* "$seeds"/
  echo "committed corpus: $(ls "$seeds" | wc -l) files, $(du -sh "$seeds" | cut -f1)"
fi
exit "$status"
