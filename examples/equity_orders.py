"""Follows an investor account's equity order updates, places an equity order, prints its update
from the stream, finds it in the account's order list, changes its price and cancels it, printing
one line per step as a trader would say it.

The application's identity and the account come from the environment:
  QUILLON_APP_ID, QUILLON_APP_CODE    the registered application
  QUILLON_APP_SECRET_FILE             a file holding the application secret
  QUILLON_BROKER                      the broker (default "SANDBOX", the broker's test system)
  QUILLON_ACCOUNT_NO, QUILLON_PIN     the investor's account and trading PIN
--raw also prints each result dictionary and event text as the module gives it. The secret and
the PIN are never printed.
"""

import json
import os
import queue
import sys
import time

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


def next_event(events, wanted, timeout_s=30):
    """The data of the first event of a subscription's queue that wanted accepts, or None when none
    comes within timeout_s."""
    deadline = time.monotonic() + timeout_s
    while True:
        try:
            text = events.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None
        if RAW:
            print("  " + text)
        event = json.loads(text)
        if event["is_success"] and wanted(event["data"]):
            return event["data"]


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
    # The kit calls back on threads of its own; queues hand the events to this one.
    updates, prices = queue.Queue(), queue.Queue()
    # The account's order stream, then the symbol's prices: the first price shows that both
    # subscriptions are in effect, so the update of the order placed next cannot be missed.
    keys = []
    try:
        keys.append(quillon.subscribe_equity_order(ctx, account, updates.put))
        keys.append(quillon.subscribe_price_info(ctx, symbol, prices.put))
    except RuntimeError as refused:
        print(f"subscribe failed: {refused}", file=sys.stderr)
    try:
        return trade(ctx, account, pin, symbol, price, volume, updates, prices) if len(keys) == 2 \
            else 1
    finally:
        for key in keys:
            quillon.unsubscribe(ctx["channel_id"], key)


def trade(ctx, account, pin, symbol, price, volume, updates, prices):
    last = next_event(prices, lambda data: True)
    if last is None:
        print(f"no price of {symbol} within 30 s", file=sys.stderr)
        return 1
    print(f"{symbol} last price {last['last']:.2f}")

    # account, symbol, price, volume, side, PIN, price type, validity, client type, trustee ID
    # type, price needed for a Limit order, open (iceberg) quantity, bypass warnings
    placed = quillon.place_investor_equity_order(
        ctx, account, symbol, price, volume, "Buy", pin, "Limit", "Day", "Individual", "Local",
        True, 0, False)
    order_no = placed["data"].get("order_no")
    if not show("place", placed, f"placed order {order_no}: buy {volume} {symbol} at {price:.2f}"):
        return 1
    update = next_event(updates, lambda data: data["order_no"] == order_no)
    if update is None:
        print(f"no update of order {order_no} from the order stream within 30 s", file=sys.stderr)
        return 1
    print(f"order stream: order {order_no} {update['side'].lower()} {update['volume']} "
          f"{update['symbol']} at {update['price']:.2f}, status {update['status']}, "
          f"version {update['version']}")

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
