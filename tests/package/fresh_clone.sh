#!/usr/bin/env bash
# The README's two set-up commands in a fresh clone of this repository, in
# the order given: every demo must flatten the bundled example, every test
# run must build and run the whole suite and pass, whatever ran before it.
# The clone holds committed files only.
# Usage: tests/package/fresh_clone.sh [demo|test]...   (default: demo test)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -gt 0 ] || set -- demo test
for step in "$@"; do
  case "$step" in
    demo | test) ;;
    *) echo "usage: fresh_clone.sh [demo|test]..." >&2; exit 2 ;;
  esac
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/skelvo"
[ -z "$(git -C "$root" status --porcelain)" ] ||
  echo "note: the clone leaves out what is not committed in $root"

n=0
for step in "$@"; do
  n=$((n + 1))
  log=$work/$n-$step.log
  echo "=== fresh clone, command $n: bash scripts/$step.sh"
  (cd "$work/skelvo" && bash "scripts/$step.sh") 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  [ "$status" = 0 ] || fail "bash scripts/$step.sh exited with status $status"
  case "$step" in
    demo)
      grep -q '^finding [0-9]* states and [0-9]* transitions$' "$log" ||
        fail "the demo did not flatten the example"
      ;;
    test)
      count=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$log")
      [ "${count:-0}" -gt 0 ] || fail "the test command ran no test"
      grep -Eq 'Test +#[0-9]+: e2e \.+ +Passed' "$log" || fail "the test command did not run the end-to-end cases"
      echo "=== the test command ran $count tests"
      ;;
  esac
done
echo "=== fresh clone: $* passed"
