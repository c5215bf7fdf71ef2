#!/usr/bin/env bash
# Prints stream delivery figures (not a test): builds the kit and the bench without sanitizers,
# starts a sandbox of its own, runs bench/stream_bench.cc against it (the kit's C callback and a
# bare Paho C + libprotobuf receiver at a ladder of rates) and stops the sandbox again.
#   bench/stream_bench.sh [--messages N] [--rates R1,R2,...] [--sides kit,bare]
# Defaults: 50000 messages per rate, rates 5000,10000,20000,30000,40000 (a few minutes);
# --messages 1000000 for the long run.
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
"$build/bench/stream_bench" "$@"
