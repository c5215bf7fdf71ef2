"""Fetches the latest daily candles of a few symbols and prints them as a table.

The application's identity comes from the environment:
  QUILLON_APP_ID, QUILLON_APP_CODE    the registered application
  QUILLON_APP_SECRET_FILE             a file holding the application secret
  QUILLON_BROKER                      the broker (default "SANDBOX", the broker's test system)
  QUILLON_SYMBOLS                     symbols separated by "," (default "PTT")
  QUILLON_INTERVAL, QUILLON_LIMIT     candle interval (default "1d") and how many (default 5)
--raw also prints each result dictionary as the module returns it. The secret is never printed.
"""

import json
import os
import sys
from datetime import datetime, timezone

import quillon_open_api as quillon

RAW = "--raw" in sys.argv[1:]


def show(symbol, interval, result):
    if RAW:
        print(json.dumps(result))
    if not result["success"]:
        print(f"{symbol}: refused ({result['status_code']}): {result['message']}")
        return False
    data = result["data"]
    print(f"{symbol} {interval}, last sequence {data['last_sequence']}:")
    print(f"  {'time (UTC)':<17} {'open':>9} {'high':>9} {'low':>9} {'close':>9} {'volume':>10}")
    for t, o, h, l, c, v in zip(data["time"], data["open"], data["high"], data["low"],
                                data["close"], data["volume"]):
        when = datetime.fromtimestamp(t, timezone.utc).strftime("%Y-%m-%d %H:%M")
        print(f"  {when:<17} {o:>9.2f} {h:>9.2f} {l:>9.2f} {c:>9.2f} {v:>10}")
    return True


def main():
    try:
        app_id = os.environ["QUILLON_APP_ID"]
        app_code = os.environ["QUILLON_APP_CODE"]
        secret_file = os.environ["QUILLON_APP_SECRET_FILE"]
    except KeyError as missing:
        print(f"set {missing.args[0]}", file=sys.stderr)
        return 2
    broker = os.environ.get("QUILLON_BROKER", "SANDBOX")
    symbols = [s for s in os.environ.get("QUILLON_SYMBOLS", "PTT").split(",") if s]
    interval = os.environ.get("QUILLON_INTERVAL", "1d")
    limit = int(os.environ.get("QUILLON_LIMIT", "5"))
    with open(secret_file) as f:
        secret = f.read().strip()

    try:
        ctx = quillon.login(app_id, secret, app_code, broker, False)
    except RuntimeError as refused:
        print(f"login failed: {refused}", file=sys.stderr)
        return 1

    ok = True
    for symbol in symbols:
        # Interval before symbol; no start and no end: the latest candles.
        result = quillon.get_candlesticks(ctx, interval, symbol, limit, False, "", "")
        ok = show(symbol, interval, result) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
