#!/usr/bin/env bash
# The kit's main job against the local sandbox: sets up the machine, builds the kit, starts the
# sandbox broker, logs in with the sandbox's test application and prints what the broker
# answered, then stops the sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh
export PATH="$root/.venv/bin:$PATH"

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

scripts/sandbox.sh start >/dev/null
trap 'scripts/sandbox.sh stop' EXIT
set -a; . .sandbox/env; set +a

export HOME="$root/.sandbox/home"  # the kit's configuration file and log stay in the sandbox
mkdir -p "$HOME"
QUILLON_APP_ID="$SANDBOX_APP_ID" QUILLON_APP_CODE="$SANDBOX_APP_CODE" \
  QUILLON_APP_SECRET_FILE="$SANDBOX_APP_SECRET_FILE" QUILLON_BROKER=SANDBOX \
  "$build/quillon_demo"
