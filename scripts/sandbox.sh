#!/usr/bin/env bash
# Starts or stops the local broker stand-in. "start" writes .sandbox/env (shell assignments of
# the ports, hosts and test CA); "stop" stops exactly the processes that "start" started.
set -euo pipefail
cd "$(dirname "$0")/.."
exec .venv/bin/python -m sandbox "$@" --dir "$(pwd)/.sandbox"
