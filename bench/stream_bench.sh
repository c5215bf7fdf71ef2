#!/usr/bin/env bash
# Prints stream delivery figures (not a test): builds the core without sanitizers, starts a
# sandbox of its own, runs bench/stream_bench.cc against it and stops the sandbox again.
#   bench/stream_bench.sh [messages]      (default 20000)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build/bench

scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target quillon_core >/dev/null
c++ -std=c++20 -O2 -I. -I"$build/core/proto/v1" bench/stream_bench.cc \
  "$build/libquillon_core.a" "$build/core/proto/v1/libquillon_proto.a" \
  -lpaho-mqtt3as -lprotobuf -lcurl -lssl -lcrypto -pthread -o "$build/stream_bench"

sandbox="$root/$build/sandbox"
.venv/bin/python -m sandbox start --dir "$sandbox"
trap '.venv/bin/python -m sandbox stop --dir "$sandbox"' EXIT
set -a; . "$sandbox/env"; set +a
"$build/stream_bench" "$@"
