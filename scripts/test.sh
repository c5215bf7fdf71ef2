#!/usr/bin/env bash
# Runs every test of the kit: sets up the machine, builds the C++ tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, installs the Python module into .venv as users install it, starts
# the local sandbox, runs the C++ tests and the Python tests (against the installed module, then
# against the sanitized build of it), and stops the sandbox again. Exits non-zero when any test
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh
export PATH="$root/.venv/bin:$PATH"

# Configures quietly, but shows all that CMake said when it fails: the cause is often a status
# line (a package not found) rather than the error that ends it.
configure() {
  local out
  if ! out=$(cmake "$@" 2>&1); then
    printf '%s\n' "$out" >&2
    return 1
  fi
}

# Installs into a virtual environment; only pip's errors are shown (not its notes on the extra
# package indexes of this machine).
pip_quietly() {
  local venv=$1; shift
  "$venv/bin/python" -m pip install -q --disable-pip-version-check "$@" 2>&1 |
    { grep -v -e "neither a file nor a directory" -e "^\[notice\]" >&2 || true; }
}

build=build/test
configure -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=address,undefined \
  -DQUILLON_BUILD_PYTHON=ON -DPython_EXECUTABLE="$root/.venv/bin/python"
cmake --build "$build" -j"$(nproc)"

# The suites that run threads of their own also run under ThreadSanitizer.
tsan=build/tsan
configure -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=thread
cmake --build "$tsan" -j"$(nproc)" --target quillon_tests
threaded_suites='MQTT|Mqtt|Queue|StandAlone|Daemon|Master|Slave|RateLimit|ServerClock|Authentication|Stream'

# The module without sanitizers (the interpreter is not instrumented), installed with the core
# beside it; its build tree is kept, so a later run rebuilds only what changed.
scripts/install_module.sh

scripts/sandbox.sh start
trap 'scripts/sandbox.sh stop' EXIT
set -a; . .sandbox/env; set +a

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QUILLON_PYTHON="$root/.venv/bin/python"
# One at a time: the sandbox's scripted answers and recordings are shared by all tests.
ctest --test-dir "$build" --output-on-failure "$@"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan" --output-on-failure -R "$threaded_suites" "$@"

if compgen -G "tests/python/test_*.py" >/dev/null; then
  python -m pytest -q tests/python
  # Once more with the module and the core of the sanitized build. The interpreter is not
  # instrumented: the runtimes are preloaded, and only the interpreter's own leaks are allowed.
  LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
    LSAN_OPTIONS="suppressions=$root/tests/python/lsan.supp" PYTHONPATH="$root/$build" \
    python -m pytest -q -p no:cacheprovider tests/python

  # Every CPython version of the kit (the default too): its wheel in a fresh virtual environment
  # of its interpreter with only what a user installs (the wheel brings NumPy; pytest), and the
  # main road of the module there. The sandbox stays on .venv.
  scripts/wheels.sh >build/wheels.txt
  while IFS=$'\t' read -r interpreter wheel <&3; do
    venv="build/venvs/$(basename "$wheel" .whl)"
    rm -rf "$venv"
    "$interpreter" -m venv "$venv"
    # The pip of CPython 3.6 (18.1) does not skip releases made for newer interpreters.
    if "$venv/bin/python" -c 'import sys; sys.exit(sys.version_info >= (3, 7))'; then
      pip_quietly "$venv" "pip==21.3.1"
    fi
    pip_quietly "$venv" "$wheel" pytest
    echo "main road under $("$venv/bin/python" -c 'import sys; print(sys.version.split()[0])'):"
    "$venv/bin/python" -m pytest -q -p no:cacheprovider tests/python/test_main_road.py
  done 3<build/wheels.txt
fi
