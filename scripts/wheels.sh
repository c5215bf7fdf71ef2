#!/usr/bin/env bash
# Makes one wheel of the kit per CPython version: the module and QuillonInterfacePY.so side by
# side, tagged for its interpreter, in dist/. The versions are those of .venv (the default) and
# CPython 3.6 to 3.9 under pyenv; PYTHONS (interpreters separated by blanks) names others. One
# Release build of the core serves all: build/wheels, kept for the next run.
# Prints one line per wheel: the interpreter, a tab, the wheel's path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh
export PATH="$root/.venv/bin:$PATH"
default="$root/.venv/bin/python"

if [ -z "${PYTHONS:-}" ]; then
  pyenv_root=${PYENV_ROOT:-$HOME/.pyenv}
  PYTHONS=""
  for minor in 6 7 8 9; do
    found=$(ls -d "$pyenv_root"/versions/3."$minor".*/bin/python 2>/dev/null | sort -V | tail -n1)
    if [ -z "$found" ]; then
      echo "wheels: no CPython 3.$minor under $pyenv_root/versions (set PYTHONS)" >&2
      exit 1
    fi
    PYTHONS+="$found "
  done
fi
more=$(printf '%s;' $PYTHONS)

build=build/wheels
out=$(cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF \
  -DQUILLON_BUILD_PYTHON=ON -DPython_EXECUTABLE="$default" -DQUILLON_PYTHON_MORE="${more%;}" 2>&1) \
  || { printf '%s\n' "$out" >&2; exit 1; }
targets=$(cmake --build "$build" --target help | sed -n 's/^\(quillon_open_api[a-z0-9_]*\):.*/\1/p')
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target $targets >/dev/null

rm -f dist/quillon_open_api-*.whl
for python in "$default" $PYTHONS; do
  printf '%s\t%s\n' "$python" "$("$default" scripts/wheel.py "$python" "$build" dist)"
done
