#!/usr/bin/env bash
# The kit's main job against the local sandbox, one readable line per step: sets up the machine,
# installs the Python module into .venv, starts the sandbox broker (or uses the one that runs
# already, and leaves it running), then runs examples/candlesticks.py (the latest daily candles of
# two symbols), examples/equity_orders.py (places an equity order, shows its update from the
# account's order stream, then finds, changes and cancels it), examples/derivatives_orders.py
# (places a derivatives order and cancels the account's open orders in one request) and
# examples/price_stream.py (prices and bids/offers from the stand-in market).
# The sandbox answers all of it by default: nothing is scripted. --raw also prints the module's
# result dictionaries and event texts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
raw=()
for arg in "$@"; do
  case $arg in
    --raw) raw=(--raw) ;;
    *) echo "usage: scripts/demo.sh [--raw]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh
export PATH="$root/.venv/bin:$PATH"
echo "demo: building and installing the module into .venv (minutes the first time)"
scripts/install_module.sh

step=
trap 'echo "demo: failed at: $step" >&2' ERR
if scripts/sandbox.sh status 2>/dev/null; then
  echo "demo: using the sandbox that runs already"
else
  if ! out=$(scripts/sandbox.sh start 2>&1); then
    printf '%s\n' "$out" >&2
    exit 1
  fi
  trap 'scripts/sandbox.sh stop 2>/dev/null' EXIT
fi
# The hosts, the test CA and what the examples read: the application, broker, account and PIN.
set -a; . .sandbox/env; set +a

export HOME="$root/.sandbox/home"  # the kit's configuration file and log stay in the sandbox
mkdir -p "$HOME"
events=8

step="candlesticks"
echo; echo "== The latest daily candles, the sandbox broker's own sample series"
QUILLON_SYMBOLS=PTT,AOT QUILLON_INTERVAL=1d QUILLON_LIMIT=5 \
  python examples/candlesticks.py "${raw[@]}"

step="equity orders"
echo; echo "== An equity order of account $QUILLON_ACCOUNT_NO: placed, its update heard, found," \
  "changed, cancelled"
python examples/equity_orders.py "${raw[@]}"

step="derivatives orders"
echo; echo "== A derivatives order, then every open order cancelled in one request"
python examples/derivatives_orders.py "${raw[@]}"

step="price stream"
echo; echo "== $events events of the stand-in market's prices and bids/offers"
QUILLON_SYMBOLS=PTT,AOT QUILLON_EVENTS=$events python examples/price_stream.py "${raw[@]}"

echo
echo "demo: done - every step succeeded against the local sandbox"
