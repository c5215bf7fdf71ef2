#!/usr/bin/env bash
# Runs every test of the kit: sets up the machine, builds the C++ tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, installs the Python module into .venv as users install it and builds
# every other target of that Release tree, each build with warnings as errors, starts the local
# sandbox, runs the C++ tests, the C equity example under valgrind's memcheck and the Python tests
# (against the installed module, then against the sanitized build of it), the main road of the
# module's wheel under every CPython version of the kit, and stops the sandbox again. Exits
# non-zero when any test fails. The last line states the outcome: what passed and what was skipped
# and why, or the step that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# What has passed and what was skipped so far, and the step under way, for the last line.
passed=""
skipped=""
step="setting up the machine (scripts/setup.sh)"
sandbox=false
finish() {
  local status=$1
  if $sandbox; then scripts/sandbox.sh stop || true; fi
  if [ "$status" -eq 0 ]; then
    echo "test: all passed - $passed${skipped:+; skipped: $skipped}"
  else
    echo "test: FAILED at: $step (exit $status); passed before it: ${passed:-nothing}" >&2
  fi
}
trap 'finish $?' EXIT
pass() { passed+="${passed:+; }$*"; }

# The counts of a run's closing line: ctest_counts and pytest_counts.
. scripts/test_counts.sh
# pytest's output goes through tee: colours only when the run's output is a terminal.
color=no
[ ! -t 1 ] || color=yes

scripts/setup.sh
export PATH="$root/.venv/bin:$PATH"

# The scripts' own tests: quick, and they need nothing built.
script_tests=(tests/scripts/*_test.sh)
for script_test in "${script_tests[@]}"; do
  step="$script_test"
  "$script_test"
done
pass "the scripts' tests: ${#script_tests[@]} passed"

# Runs a command quietly, but shows all that it said when it fails: for CMake the cause is often a
# status line (a package not found) rather than the error that ends it.
quietly() {
  local out
  if ! out=$("$@" 2>&1); then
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

# Every build here fails on a warning in the kit's own code (a user's build only warns).
step="building the C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build=build/test
quietly cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUILLON_SANITIZE=address,undefined -DQUILLON_BUILD_PYTHON=ON \
  -DPython_EXECUTABLE="$root/.venv/bin/python" -DQUILLON_WERROR=ON
cmake --build "$build" -j"$(nproc)"

# The suites that run threads of their own also run under ThreadSanitizer.
step="building the threaded C++ suites under ThreadSanitizer"
tsan=build/tsan
quietly cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=thread \
  -DQUILLON_WERROR=ON
cmake --build "$tsan" -j"$(nproc)" --target quillon_tests
threaded_suites='MQTT|Mqtt|Queue|StandAlone|Daemon|Master|Slave|RateLimit|ServerClock|Authentication|Stream'

# The module without sanitizers (the interpreter is not instrumented), installed with the core
# beside it; its build tree is kept, so a later run rebuilds only what changed.
step="installing the module into .venv (scripts/install_module.sh)"
echo "test: building and installing the module into .venv (minutes the first time, silent)"
QUILLON_WERROR=ON scripts/install_module.sh
# The rest of that Release tree (the C examples, the demo, the benchmarks): the build most users
# make, checked for warnings too. Only the targets beyond the module's are new work.
step="building every target of the Release tree in build/pip"
release=build/pip
quietly cmake --build "$release" -j"$(nproc)"
pass "the Release build with warnings as errors"

step="starting the sandbox"
scripts/sandbox.sh start
sandbox=true
set -a; . .sandbox/env; set +a

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QUILLON_PYTHON="$root/.venv/bin/python"
# One at a time: the sandbox's scripted answers and recordings are shared by all tests.
step="the C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir "$build" --output-on-failure "$@" | tee build/ctest.txt
pass "C++ tests under ASan and UBSan: $(ctest_counts build/ctest.txt "$build")"
step="the threaded C++ suites under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan" --output-on-failure -R "$threaded_suites" "$@" | tee build/ctest.txt
pass "threaded C++ suites under TSan: $(ctest_counts build/ctest.txt "$tsan")"

# A C program that logs in, places, lists, changes and cancels, under memcheck as a C user runs
# one: any error it reports fails the run. Release code, as users build it.
step="the C equity example under valgrind's memcheck"
mkdir -p build/valgrind_home
HOME="$root/build/valgrind_home" quietly python3 examples/c/equity_sandbox.py \
  valgrind --error-exitcode=1 --quiet "$release/quillon_c_equity"
pass "the C equity example under valgrind's memcheck: no error"

# -rs: the reason of each skipped test, in pytest's short summary.
if compgen -G "tests/python/test_*.py" >/dev/null; then
  step="the Python tests"
  python -u -m pytest -q -rs --color="$color" tests/python | tee build/pytest.txt
  pass "Python tests: $(pytest_counts build/pytest.txt)"
  # Once more with the module and the core of the sanitized build. The interpreter is not
  # instrumented: the runtimes are preloaded, and only the interpreter's own leaks are allowed.
  step="the Python tests on the sanitized build"
  LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
    LSAN_OPTIONS="suppressions=$root/tests/python/lsan.supp" PYTHONPATH="$root/$build" \
    python -u -m pytest -q -rs --color="$color" -p no:cacheprovider tests/python |
    tee build/pytest.txt
  echo "test: a LeakSanitizer \"Suppressions used\" block just above is expected: it counts the" \
    "interpreter's own leaks that tests/python/lsan.supp allows; a leak of the kit fails the run"
  pass "again on the sanitized build: $(pytest_counts build/pytest.txt)"

  # Every CPython version of the kit (the default too): its wheel in a fresh virtual environment
  # of its interpreter with only what a user installs (the wheel brings NumPy; pytest), and the
  # main road of the module there. The sandbox stays on .venv. Without the interpreters, wheels.sh
  # says why on one line and builds nothing (a failure under CI=true).
  step="building the wheels (scripts/wheels.sh)"
  echo "test: building the module's wheel for every CPython version of the kit (minutes at first)"
  built=0
  scripts/wheels.sh >build/wheels.txt 2>build/wheels.err || built=$?
  cat build/wheels.err >&2
  [ "$built" -eq 0 ] || exit "$built"
  skip=$(sed -n 's/^wheels: skipped, no wheel built: //p' build/wheels.err)
  [ -z "$skip" ] ||
    skipped+="the wheels and their main road under each CPython version, since there is $skip"
  versions=""
  while IFS=$'\t' read -r interpreter wheel <&3; do
    step="the main road under $interpreter"
    venv="build/venvs/$(basename "$wheel" .whl)"
    rm -rf "$venv"
    "$interpreter" -m venv "$venv"
    # The pip of CPython 3.6 (18.1) does not skip releases made for newer interpreters.
    if "$venv/bin/python" -c 'import sys; sys.exit(sys.version_info >= (3, 7))'; then
      pip_quietly "$venv" "pip==21.3.1"
    fi
    pip_quietly "$venv" "$wheel" pytest
    version=$("$venv/bin/python" -c 'import sys; print(sys.version.split()[0])')
    echo "main road under $version:"
    "$venv/bin/python" -m pytest -q -rs -p no:cacheprovider tests/python/test_main_road.py
    versions+="${versions:+, }$version"
  done 3<build/wheels.txt
  [ -z "$versions" ] || pass "the main road of the wheels under CPython $versions"
fi

step="stopping the sandbox"
sandbox=false
scripts/sandbox.sh stop
