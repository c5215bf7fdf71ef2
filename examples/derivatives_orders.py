"""Places a derivatives order as an investor, lists the account's open orders and cancels all of
them in one request, the order numbers handed over as a NumPy array, printing one line per step
as a trader would say it.

The application's identity and the account come from the environment, as for equity_orders.py:
  QUILLON_APP_ID, QUILLON_APP_CODE    the registered application
  QUILLON_APP_SECRET_FILE             a file holding the application secret
  QUILLON_BROKER                      the broker (default "SANDBOX", the broker's test system)
  QUILLON_ACCOUNT_NO, QUILLON_PIN     the investor's derivatives account and trading PIN
--raw also prints each result dictionary as the module returns it. The secret and the PIN are
never printed.
"""

import json
import os
import sys

import numpy as np

import quillon_open_api as quillon

RAW = "--raw" in sys.argv[1:]


def refusal(step, result):
    """A refused request as one line: the broker's own message when its text is JSON."""
    text = result["message"] or ""
    try:
        text = json.loads(text).get("message", text)
    except (ValueError, AttributeError):
        pass
    return f"{step} refused ({result['status_code']}): {text}"


def show(step, result, line):
    """Prints line (or the refusal) and, with --raw, the result; True when it succeeded."""
    print(line if result["success"] else refusal(step, result))
    if RAW:
        print("  " + json.dumps(result, ensure_ascii=False))
    return result["success"]


def main():
    try:
        app_id = os.environ["QUILLON_APP_ID"]
        app_code = os.environ["QUILLON_APP_CODE"]
        secret_file = os.environ["QUILLON_APP_SECRET_FILE"]
        account = os.environ["QUILLON_ACCOUNT_NO"]
        pin = os.environ["QUILLON_PIN"]
    except KeyError as missing:
        print(f"set {missing.args[0]}", file=sys.stderr)
        return 2
    broker = os.environ.get("QUILLON_BROKER", "SANDBOX")
    with open(secret_file) as f:
        secret = f.read().strip()

    try:
        ctx = quillon.login(app_id, secret, app_code, broker, False)
    except RuntimeError as refused:
        print(f"login failed: {refused}", file=sys.stderr)
        return 1

    symbol, price, volume = "S50H25", 900.0, 1
    # account, symbol, price, volume, side, position, PIN, price type, validity, stop condition,
    # stop symbol, stop price, bypass warnings
    placed = quillon.place_investor_derivatives_order(
        ctx, account, symbol, price, volume, "Long", "Open", pin, "Limit", "Day", "", "", 0.0,
        False)
    order_no = placed["data"].get("order_no")
    line = f"placed order {order_no}: long {volume} {symbol} at {price:.2f} to open"
    if not show("place", placed, line):
        return 1

    orders = quillon.get_investor_derivatives_orders(ctx, account)
    open_orders = [o["order_no"] for o in orders["data"] if o["status"] == "O"]
    line = f"open orders of {account}: {', '.join(map(str, open_orders)) or 'none'}"
    if not show("order list", orders, line) or not open_orders:
        return 1

    # One outcome per order: a batch cancel can succeed for some orders and not for others.
    cancelled = quillon.cancel_investor_derivatives_orders(
        ctx, account, np.array(open_orders, dtype=np.int32), pin)
    outcomes = ", ".join(f"{o['order_no']} " + ("cancelled" if o["http_status_code"] == 200
                                                else o["error_response"]["message"])
                         for o in cancelled["data"])
    if not show("cancel all", cancelled, f"batch cancel: {outcomes}"):
        return 1
    return 0 if all(o["http_status_code"] == 200 for o in cancelled["data"]) else 1


if __name__ == "__main__":
    sys.exit(main())
