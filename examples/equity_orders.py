"""Places an equity order as an investor, finds it in the account's order list, changes its price
and cancels it, printing one line per step as a trader would say it.

The application's identity and the account come from the environment:
  QUILLON_APP_ID, QUILLON_APP_CODE    the registered application
  QUILLON_APP_SECRET_FILE             a file holding the application secret
  QUILLON_BROKER                      the broker (default "SANDBOX", the broker's test system)
  QUILLON_ACCOUNT_NO, QUILLON_PIN     the investor's account and trading PIN
--raw also prints each result dictionary as the module returns it. The secret and the PIN are
never printed.
"""

import json
import os
import sys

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


def describe(order):
    status = order["show_order_status_meaning"] or order["status"]
    return (f"{order['side'].lower()} {order['vol']} {order['symbol']} at {order['price']:.2f}, "
            f"{status.lower()}")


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
    print(f"logged in to {broker} as {app_id}")

    symbol, price, volume = "PTT", 34.25, 100
    # account, symbol, price, volume, side, PIN, price type, validity, client type, trustee ID
    # type, price needed for a Limit order, open (iceberg) quantity, bypass warnings
    placed = quillon.place_investor_equity_order(
        ctx, account, symbol, price, volume, "Buy", pin, "Limit", "Day", "Individual", "Local",
        True, 0, False)
    order_no = placed["data"].get("order_no")
    if not show("place", placed, f"placed order {order_no}: buy {volume} {symbol} at {price:.2f}"):
        return 1

    orders = quillon.get_investor_equity_orders(ctx, account)
    mine = [o for o in orders["data"] if o["order_no"] == order_no]
    count = len(orders["data"])
    line = (f"order list of {account}: {count} order{'' if count == 1 else 's'}, "
            f"{order_no} among them" if mine else f"order {order_no} is missing from the list")
    if not show("order list", orders, line) or not mine:
        return 1

    new_price = 34.50
    # account, order, new price, new volume, PIN, new price type, new iceberg volume, new trustee
    # ID type, bypass warnings
    changed = quillon.change_investor_equity_order(
        ctx, account, order_no, new_price, volume, pin, "Limit", 0, "Local", False)
    if not show("change", changed, f"changed order {order_no} to {new_price:.2f}"):
        return 1
    order = quillon.get_investor_equity_order(ctx, account, order_no)
    if not show("order", order, f"order {order_no}: {describe(order['data'])}"
                if order["success"] else ""):
        return 1

    cancelled = quillon.cancel_investor_equity_order(ctx, account, order_no, pin)
    return 0 if show("cancel", cancelled, f"cancelled order {order_no}") else 1


if __name__ == "__main__":
    sys.exit(main())
