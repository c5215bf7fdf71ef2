#!/usr/bin/env bash
# Runs every test of the kit: sets up the machine, builds the C++ tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, starts the local sandbox, runs the C++ tests and the Python tests,
# and stops the sandbox again. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh
export PATH="$root/.venv/bin:$PATH"

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=address,undefined >/dev/null
cmake --build "$build" -j"$(nproc)"

scripts/sandbox.sh start
trap 'scripts/sandbox.sh stop' EXIT
set -a; . .sandbox/env; set +a

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QUILLON_PYTHON="$root/.venv/bin/python"
# One at a time: the sandbox's scripted answers and recordings are shared by all tests.
ctest --test-dir "$build" --output-on-failure "$@"

if compgen -G "tests/python/test_*.py" >/dev/null; then
  python -m pytest -q tests/python
fi
