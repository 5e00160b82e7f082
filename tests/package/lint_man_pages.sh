#!/usr/bin/env bash
# Checks every manual page in DIR (files NAME.SECTION) the way its readers
# meet it: mandoc's lint, groff with every warning, and man -l at 80 columns.
# Any message fails the check.
# Usage: lint_man_pages.sh DIR
set -u
dir=${1:?usage: lint_man_pages.sh DIR}
for tool in mandoc groff man; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/deps.sh installs it)"; exit 1; }
done
shopt -s nullglob
pages=("$dir"/*.[1-9])
[ ${#pages[@]} -gt 0 ] || { echo "no manual page in $dir"; exit 1; }

status=0
page_status=0
check() {  # check PAGE WHAT COMMAND...: the command must succeed and print nothing
  local page=$1 what=$2 out
  shift 2
  if ! out=$("$@" 2>&1) || [ -n "$out" ]; then
    echo "$page: $what:"
    echo "$out"
    page_status=1
  fi
}
for page in "${pages[@]}"; do
  page_status=0
  check "$page" "mandoc -T lint" mandoc -T lint -W style "$page"
  check "$page" "groff -ww" groff -ww -man -Tutf8 -z "$page"
  check "$page" "man -l" env MANWIDTH=80 LC_ALL=C.UTF-8 \
      sh -c 'man --warnings=w -l "$1" >/dev/null' sh "$page"
  if [ $page_status = 0 ]; then echo "$page: clean"; else status=1; fi
done
exit "$status"
