"""Places an equity order as an investor, lists the account's orders, changes the order and
cancels it, printing what the broker answered at each step.

The application's identity and the account come from the environment:
  QUILLON_APP_ID, QUILLON_APP_CODE    the registered application
  QUILLON_APP_SECRET_FILE             a file holding the application secret
  QUILLON_BROKER                      the broker (default "SANDBOX", the broker's test system)
  QUILLON_ACCOUNT_NO, QUILLON_PIN     the investor's account and trading PIN
The secret and the PIN are never printed.
"""

import json
import os
import sys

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
    show("login", ctx)

    placed = quillon.place_investor_equity_order(
        ctx, account, "PTT", 34.25, 100, "Buy", pin, "Limit", "Day", "Individual", "Local",
        True, 0, False)
    show("place", placed)
    if not placed["success"]:
        return 1
    order_no = placed["data"]["order_no"]

    show("orders", quillon.get_investor_equity_orders(ctx, account))
    show("change", quillon.change_investor_equity_order(
        ctx, account, order_no, 34.50, 100, pin, "Limit", 0, "Local", False))
    show("order", quillon.get_investor_equity_order(ctx, account, order_no))
    cancelled = quillon.cancel_investor_equity_order(ctx, account, order_no, pin)
    show("cancel", cancelled)
    return 0 if cancelled["success"] else 1


if __name__ == "__main__":
    sys.exit(main())
