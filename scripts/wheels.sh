#!/usr/bin/env bash
# Makes one wheel of the kit per CPython version: the module and QuillonInterfacePY.so side by
# side, tagged for its interpreter, in dist/. The versions are those of .venv (the default) and
# CPython 3.6 to 3.9 under pyenv; PYTHONS (interpreters separated by blanks) names others. One
# Release build of the core serves all: build/wheels, kept for the next run.
# Prints one line per wheel: the interpreter, a tab, the wheel's path.
# Where a version is missing it builds nothing and says so on one line (stderr): a skip (exit 0),
# or under CI=true a failure (exit 1), since CI must build every version.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fail() {
  echo "wheels: $*" >&2
  exit 1
}

# The interpreters first: nothing is set up or built before all of them are known.
if [ -z "${PYTHONS:-}" ]; then
  pyenv_root=${PYENV_ROOT:-$HOME/.pyenv}
  PYTHONS=""
  missing=()
  for minor in 6 7 8 9; do
    # The newest patch release; none is no error here, but a missing version below.
    found=$(compgen -G "$pyenv_root/versions/3.$minor.*/bin/python" | sort -V | tail -n1) || true
    if [ -n "$found" ]; then
      PYTHONS+="$found "
    else
      missing+=("3.$minor")
    fi
  done
  if ((${#missing[@]})); then
    why="no CPython ${missing[*]} under $pyenv_root/versions: install them with pyenv (or set"
    why+=" PYENV_ROOT), or name interpreters in PYTHONS=\"/path/to/python3.6 ...\""
    [ "${CI:-}" != true ] || fail "failed (CI=true needs every version): $why"
    echo "wheels: skipped, no wheel built: $why" >&2
    exit 0
  fi
fi
for python in $PYTHONS; do
  [ -x "$python" ] || fail "PYTHONS names $python, which is not an executable file"
done

scripts/setup.sh
export PATH="$root/.venv/bin:$PATH"
default="$root/.venv/bin/python"
more=$(printf '%s;' $PYTHONS)

# CMake's and the compiler's output only when they fail.
quietly() {
  local out
  out=$("$@" 2>&1) || { printf '%s\n' "$out" >&2; return 1; }
}

build=build/wheels
quietly cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF \
  -DQUILLON_BUILD_PYTHON=ON -DPython_EXECUTABLE="$default" -DQUILLON_PYTHON_MORE="${more%;}" ||
  fail "configuring the Release build in $build failed (CMake's output above)"
help=$(cmake --build "$build" --target help) || fail "listing the targets of $build failed"
targets=$(sed -n 's/^\(quillon_open_api[a-z0-9_]*\):.*/\1/p' <<<"$help")
quietly cmake --build "$build" -j"${JOBS:-$(nproc)}" --target $targets ||
  fail "building the modules in $build failed (the build's output above)"

rm -f dist/quillon_open_api-*.whl
for python in "$default" $PYTHONS; do
  wheel=$("$default" scripts/wheel.py "$python" "$build" dist) ||
    fail "making the wheel of $python failed"
  printf '%s\t%s\n' "$python" "$wheel"
done
