#!/usr/bin/env bash
# Runs the whole test suite under valgrind (memcheck) on a build without
# sanitizers: the unit tests, the end-to-end cases (each run of the tool
# through valgrind) and the fuzz corpus replay. Any memcheck error fails.
# Slow (minutes); not part of CI, which keeps the sanitizers instead.
# Usage: scripts/valgrind.sh   (BUILD_DIR overrides build-valgrind)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build-valgrind}"
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 2; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C "$build" >/dev/null

logs="$build/valgrind-logs"
rm -rf "$logs"
mkdir -p "$logs"
vg=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect
    --track-origins=yes --quiet)

status=0
echo "unit tests"
"${vg[@]}" --log-file="$logs/unit.%p" "$build/skelvo_tests" --gtest_brief=1 || status=1

echo "end-to-end cases"
wrapper="$build/skelvo-under-valgrind"
cat >"$wrapper" <<WRAP
#!/usr/bin/env bash
exec ${vg[*]} --log-file="$logs/e2e.%p" "$build/skelvo" "\$@"
WRAP
chmod +x "$wrapper"
"$root/tests/e2e/run_cases.sh" "$wrapper" "$root/tests/e2e/cases" || status=1

echo "fuzz corpus replay"
for target in load tool; do
  "${vg[@]}" --log-file="$logs/replay-$target.%p" "$build/tests/fuzz/fuzz_replay_$target" \
      "$root/tests/fuzz/corpus/$target" || status=1
done

# --quiet leaves a log empty unless memcheck had something to say.
reports=$(find "$logs" -type f -size +0 | sort)
if [ -n "$reports" ]; then
  echo "memcheck reports:"
  for f in $reports; do echo "== $f"; head -n 40 "$f"; done
  status=1
else
  echo "memcheck: no errors, no leaks"
fi
exit "$status"
