#!/usr/bin/env bash
# Prints stream delivery figures (not a test): builds the kit and the bench without sanitizers,
# starts a sandbox of its own, runs bench/stream_bench.cc against it (the kit's C callback and a
# bare Paho C + libprotobuf receiver at a ladder of rates) and stops the sandbox again.
#   bench/stream_bench.sh [--messages N] [--rates R1,R2,...] [--sides kit,bare,py,pypure]
# Defaults: 50000 messages per rate, rates 5000,10000,20000,30000,40000, sides kit,bare (a few
# minutes); --messages 1000000 for the long run. The Python sides (the module's callable, and
# paho-mqtt + protobuf + the same JSON text) use the module installed in .venv, or the one in
# $QUILLON_MODULE_DIR when set.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build/bench

scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF \
  -DQUILLON_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" -j4 --target stream_bench stream_bench_kit stream_bench_bare >/dev/null

sandbox="$root/$build/sandbox"
mkdir -p "$sandbox"
.venv/bin/python -m sandbox start --dir "$sandbox"
trap '.venv/bin/python -m sandbox stop --dir "$sandbox"' EXIT
set -a; . "$sandbox/env"; set +a
if [ -n "${QUILLON_MODULE_DIR:-}" ]; then
  export PYTHONPATH="$QUILLON_MODULE_DIR${PYTHONPATH:+:$PYTHONPATH}"
fi
export STREAM_BENCH_PYTHON="$root/.venv/bin/python"
export STREAM_BENCH_PYTHON_SCRIPT="$root/bench/stream_bench_python.py"
"$build/bench/stream_bench" "$@"
