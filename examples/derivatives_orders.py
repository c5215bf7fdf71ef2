"""Places a derivatives order as an investor, lists the account's orders and cancels every order
of the list in one request, the order numbers handed over as a NumPy array, printing what the
broker answered at each step.

The application's identity and the account come from the environment, as for equity_orders.py:
  QUILLON_APP_ID, QUILLON_APP_CODE    the registered application
  QUILLON_APP_SECRET_FILE             a file holding the application secret
  QUILLON_BROKER                      the broker (default "SANDBOX", the broker's test system)
  QUILLON_ACCOUNT_NO, QUILLON_PIN     the investor's derivatives account and trading PIN
The secret and the PIN are never printed.
"""

import json
import os
import sys

import numpy as np

import quillon_open_api as quillon


def show(step, result):
    print(f"{step}: {json.dumps(result, ensure_ascii=False)}")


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

    # symbol, price, volume, side, position, PIN, price type, validity, stop condition, stop
    # symbol, stop price, bypass warning
    placed = quillon.place_investor_derivatives_order(
        ctx, account, "S50H25", 900.0, 1, "Long", "Open", pin, "Limit", "Day", "", "", 0.0, False)
    show("place", placed)
    if not placed["success"]:
        return 1

    orders = quillon.get_investor_derivatives_orders(ctx, account)
    show("orders", orders)
    if not orders["success"]:
        return 1
    order_nos = [o["order_no"] for o in orders["data"]]

    cancelled = quillon.cancel_investor_derivatives_orders(
        ctx, account, np.array(order_nos, dtype=np.int32), pin)
    show("cancel all", cancelled)
    return 0 if cancelled["success"] else 1


if __name__ == "__main__":
    sys.exit(main())
