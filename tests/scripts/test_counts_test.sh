#!/usr/bin/env bash
# The test command's counts of a ctest run (scripts/test_counts.sh) name each skipped test with
# its reason: GoogleTest's skip message, or the last line a test skipped by its exit status
# printed. Runs ctest on a small project of its own; takes a second.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/test_counts.sh

project=$(mktemp -d)
trap 'rm -rf "$project"' EXIT
cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(counts NONE)
enable_testing()
add_test(NAME Example.SkipsByStatus
  COMMAND sh -c "echo 'logging in' && echo 'skipped: QUILLON_APP_ID unset' >&2 && exit 77")
add_test(NAME Suite.SkipsWithAReason COMMAND printf
  "[ RUN      ] Suite.SkipsWithAReason\nx_test.cc:9: Skipped\nneeds root\nto hand it over\n\n[  SKIPPED ] Suite.SkipsWithAReason (0 ms)\n")
add_test(NAME Suite.SkipsSilently COMMAND printf
  "[ RUN      ] Suite.SkipsSilently\nx_test.cc:12: Skipped\n\n[  SKIPPED ] Suite.SkipsSilently (0 ms)\n")
add_test(NAME Suite.Passes COMMAND true)
set_tests_properties(Example.SkipsByStatus PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(Suite.SkipsWithAReason Suite.SkipsSilently PROPERTIES
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
CMAKE
cmake -S "$project" -B "$project/build" >/dev/null

bad=0
# ctest's arguments, then the counts it must give.
while IFS='|' read -r arguments want; do
  # shellcheck disable=SC2086
  ctest --test-dir "$project/build" $arguments >"$project/out" 2>&1 || true
  got=$(ctest_counts "$project/out" "$project/build")
  if [ "$got" != "$want" ]; then
    bad=$((bad + 1))
    echo "test_counts_test: ctest $arguments: want \"$want\", got \"$got\"" >&2
  fi
done <<'CASES'
-R Passes|1 passed
-R Skips|3 run, 3 of them skipped (Example.SkipsByStatus: skipped: QUILLON_APP_ID unset; Suite.SkipsWithAReason: needs root to hand it over; Suite.SkipsSilently: no reason given), the others passed
-E ByStatus|3 run, 2 of them skipped (Suite.SkipsWithAReason: needs root to hand it over; Suite.SkipsSilently: no reason given), the others passed
CASES

if ((bad)); then
  exit 1
fi
echo "test_counts_test: the counts name every skipped test with its reason"
