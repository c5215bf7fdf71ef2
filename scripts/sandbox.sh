#!/usr/bin/env bash
# Starts or stops the local broker stand-in, or tells whether it runs:
#   scripts/sandbox.sh start [--no-market] | stop | status
# "start" writes .sandbox/env (shell assignments of the ports, hosts, test CA and test
# application); when a sandbox is running already it keeps it and says so. The stand-in market,
# which publishes prices, bids/offers, candles and order updates for what the test application's
# sessions follow, runs unless --no-market is given. "stop" stops exactly the processes that
# "start" started and says which; "status" exits 3 when no sandbox runs.
set -euo pipefail
cd "$(dirname "$0")/.."
command=${1:-}
[ $# -eq 0 ] || shift
extra=()
[ "$command" != start ] || extra=(--market)
[ -x .venv/bin/python ] || { echo "sandbox: no .venv here: run scripts/setup.sh first" >&2; exit 1; }
exec .venv/bin/python -m sandbox "$command" "${extra[@]}" "$@" --dir "$(pwd)/.sandbox"
