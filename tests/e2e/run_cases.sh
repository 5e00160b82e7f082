#!/usr/bin/env bash
# Runs every end-to-end case: a directory holding
#   args            the command-line arguments, one per line
#   in/             the files the run starts from (copied to a fresh directory)
#   setup           optional shell script run in that directory before the tool
#                   (for inputs too large or too odd to keep as files)
#   teardown        optional shell script run there after the tool, before the
#                   comparison (only with a setup; e.g. to stand in for huge outputs)
#   expected/status, expected/stdout, expected/stderr
#   expected/files/ every file the run creates or changes, byte for byte
# Any other file that appears, or an input that changes, is a failure.
# Usage: run_cases.sh SKELVO CASES_DIR [CASE...]   (UPDATE=1 rewrites expectations)
#
# NOTRACE=1 runs every case with -notrace added to its arguments and expects
# the same status, standard output, standard error and files, less every
# trace file: each trace the case expects is first put in place holding an
# older text, which must stay untouched. Skipped: the cli_* cases, which are
# about reading the command line itself, which the added argument would
# change, and the cases with a teardown, which reads the files it stands in
# for, traces included.
set -u
tool=$(realpath "$1")
cases_dir=$(realpath "$2")
shift 2
if [ $# -gt 0 ]; then names=("$@"); else names=($(ls "$cases_dir")); fi

pass=0
fail=0
notrace=${NOTRACE:-0}
label=e2e
[ "$notrace" = 1 ] && label=e2e-notrace
for name in "${names[@]}"; do
  case_dir="$cases_dir/$name"
  [ -d "$case_dir" ] || { echo "no such case: $name"; fail=$((fail + 1)); continue; }
  if [ "$notrace" = 1 ] && { [[ "$name" == cli_* ]] || [ -f "$case_dir/teardown" ]; }; then continue; fi
  work=$(mktemp -d)
  run="$work/run"
  mkdir -p "$run"
  [ -d "$case_dir/in" ] && cp -a "$case_dir/in/." "$run/"
  if [ -f "$case_dir/setup" ]; then (cd "$run" && bash "$case_dir/setup"); fi
  expected_files="$case_dir/expected/files"
  if [ "$notrace" = 1 ]; then
    # The expected files without the traces; the traces as older files.
    mkdir -p "$work/expected_files"
    [ -d "$expected_files" ] && cp -a "$expected_files/." "$work/expected_files/"
    expected_files="$work/expected_files"
    (cd "$expected_files" && find . -type f -name '*.log') | while read -r f; do
      rm "$expected_files/$f"
      if [ ! -e "$run/$f" ]; then
        mkdir -p "$run/$(dirname "$f")"
        echo "an older trace" >"$run/$f"
      fi
    done
    find "$expected_files" -mindepth 1 -type d -empty -delete
  fi
  # Taken after the setup: what it made counts as input, like in/.
  before="$work/before"
  mkdir -p "$before"
  cp -a "$run/." "$before/"
  args=()
  if [ -f "$case_dir/args" ]; then mapfile -t args < "$case_dir/args"; fi
  [ "$notrace" = 1 ] && args+=(-notrace)
  (cd "$run" && "$tool" "${args[@]}" >"$work/stdout" 2>"$work/stderr" </dev/null)
  echo $? >"$work/status"
  if [ -f "$case_dir/setup" ] && [ -f "$case_dir/teardown" ]; then (cd "$run" && bash "$case_dir/teardown"); fi

  # Files created or changed by the run (regular files only; symlinks made by setup are skipped).
  produced="$work/produced"
  mkdir -p "$produced"
  (cd "$run" && find . -type f | sort) | while read -r f; do
    if [ ! -f "$before/$f" ] || ! cmp -s "$before/$f" "$run/$f"; then
      mkdir -p "$produced/$(dirname "$f")"
      cp "$run/$f" "$produced/$f"
    fi
  done

  if [ "${UPDATE:-0}" = 1 ] && [ "$notrace" != 1 ]; then
    rm -rf "$case_dir/expected"
    mkdir -p "$case_dir/expected/files"
    cp "$work/status" "$work/stdout" "$work/stderr" "$case_dir/expected/"
    cp -a "$produced/." "$case_dir/expected/files/"
    echo "updated: $name"
    rm -rf "$work"
    continue
  fi

  problem=""
  for f in status stdout stderr; do
    if ! cmp -s "$case_dir/expected/$f" "$work/$f"; then
      problem="$f differs:"$'\n'"$(diff "$case_dir/expected/$f" "$work/$f" | head -n 12)"
      break
    fi
  done
  if [ -z "$problem" ]; then
    [ -d "$expected_files" ] || expected_files="$work/none"
    mkdir -p "$work/none"
    diff_out=$(diff -r "$expected_files" "$produced" 2>&1 | head -n 12)
    [ -n "$diff_out" ] && problem="files differ:"$'\n'"$diff_out"
  fi
  if [ -z "$problem" ]; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1))
    echo "FAIL $name: $problem"
  fi
  rm -rf "$work"
done
echo "$label: $pass passed, $fail failed"
[ "$fail" -eq 0 ]
