#!/usr/bin/env bash
# Prints soak figures of the stream path into Python (not a test): starts a sandbox of its own,
# runs bench/stream_soak.py against it with the module installed in .venv (or the one in
# $QUILLON_MODULE_DIR, when set) and stops the sandbox again.
#   bench/stream_soak.sh [--messages N] [--publishers P] [--window W]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh
if [ -n "${QUILLON_MODULE_DIR:-}" ]; then
  export PYTHONPATH="$QUILLON_MODULE_DIR${PYTHONPATH:+:$PYTHONPATH}"
fi

sandbox="$root/build/soak/sandbox"
mkdir -p "$sandbox"
.venv/bin/python -m sandbox start --dir "$sandbox"
trap '.venv/bin/python -m sandbox stop --dir "$sandbox"' EXIT
set -a; . "$sandbox/env"; set +a
.venv/bin/python bench/stream_soak.py "$@"
