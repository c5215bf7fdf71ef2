#!/usr/bin/env bash
# The kit's main job against the local sandbox: sets up the machine, installs the Python module
# into .venv, starts the sandbox broker, and runs examples/candlesticks.py, which logs in with
# the sandbox's test application and prints the latest daily candles of two symbols, then
# examples/equity_orders.py, which places, lists, changes and cancels an equity order, printing
# what the broker answered, then examples/derivatives_orders.py, which places a derivatives order
# and cancels the account's orders in one request, then examples/price_stream.py, which follows
# the prices and bids/offers that a stand-in market publishes; then stops the sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh
export PATH="$root/.venv/bin:$PATH"

scripts/install_module.sh

scripts/sandbox.sh start >/dev/null
publisher=
trap '[ -z "$publisher" ] || kill "$publisher" 2>/dev/null; scripts/sandbox.sh stop' EXIT
set -a; . .sandbox/env; set +a

export HOME="$root/.sandbox/home"  # the kit's configuration file and log stay in the sandbox
mkdir -p "$HOME"
symbols=PTT,AOT
# What a trader looks at first: the latest candles, the sandbox broker's own sample series.
QUILLON_APP_ID="$SANDBOX_APP_ID" QUILLON_APP_CODE="$SANDBOX_APP_CODE" \
  QUILLON_APP_SECRET_FILE="$SANDBOX_APP_SECRET_FILE" QUILLON_BROKER=SANDBOX \
  QUILLON_SYMBOLS="$symbols" QUILLON_INTERVAL=1d QUILLON_LIMIT=5 \
  python examples/candlesticks.py

account=DEMO-0001
python scripts/demo_answers.py "$account"  # the sandbox broker's answers to the equity requests
QUILLON_APP_ID="$SANDBOX_APP_ID" QUILLON_APP_CODE="$SANDBOX_APP_CODE" \
  QUILLON_APP_SECRET_FILE="$SANDBOX_APP_SECRET_FILE" QUILLON_BROKER=SANDBOX \
  QUILLON_ACCOUNT_NO="$account" QUILLON_PIN=000000 \
  python examples/equity_orders.py
QUILLON_APP_ID="$SANDBOX_APP_ID" QUILLON_APP_CODE="$SANDBOX_APP_CODE" \
  QUILLON_APP_SECRET_FILE="$SANDBOX_APP_SECRET_FILE" QUILLON_BROKER=SANDBOX \
  QUILLON_ACCOUNT_NO="$account" QUILLON_PIN=000000 \
  python examples/derivatives_orders.py

python scripts/demo_publisher.py "$symbols" &  # the market's price and bid/offer messages
publisher=$!
QUILLON_APP_ID="$SANDBOX_APP_ID" QUILLON_APP_CODE="$SANDBOX_APP_CODE" \
  QUILLON_APP_SECRET_FILE="$SANDBOX_APP_SECRET_FILE" QUILLON_BROKER=SANDBOX \
  QUILLON_SYMBOLS="$symbols" QUILLON_EVENTS=8 \
  python examples/price_stream.py
