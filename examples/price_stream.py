"""Follows the prices and the best bids and offers of some symbols as they stream in, printing
one line per event until it has seen the number it waits for, then ends the subscriptions.

The application's identity comes from the environment:
  QUILLON_APP_ID, QUILLON_APP_CODE    the registered application
  QUILLON_APP_SECRET_FILE             a file holding the application secret
  QUILLON_BROKER                      the broker (default "SANDBOX", the broker's test system)
  QUILLON_SYMBOLS                     symbols separated by commas (default "PTT")
  QUILLON_EVENTS                      how many events to wait for (default 6)
--raw also prints each event's JSON text as the kit delivers it. The secret is never printed.
"""

import json
import os
import sys
import threading

import quillon_open_api as quillon

RAW = "--raw" in sys.argv[1:]


def describe(stream, text):
    """One event as a trader would read it."""
    event = json.loads(text)
    data = event.get("data") or {}
    if not event.get("is_success"):
        return f"{stream} stream failed: {event.get('message')}"
    if stream == "price":
        return (f"{data['symbol']:<8} last {data['last']:.2f}  high {data['high']:.2f}  "
                f"low {data['low']:.2f}  volume {data['total_volume']:,}")
    return (f"{data['symbol']:<8} bid {data['bid_price1']:.2f} x {data['bid_volume1']:,} / "
            f"ask {data['ask_price1']:.2f} x {data['ask_volume1']:,}")


class Events:
    """Takes the events that arrive on the kit's stream thread, prints the first `wanted` of
    them and wakes the main thread; later ones, which may come before the subscriptions end, are
    not counted."""

    def __init__(self, wanted):
        self.wanted = wanted
        self.seen = 0
        self.done = threading.Event()
        self.lock = threading.Lock()

    def callable_for(self, stream):
        def on_event(text):
            with self.lock:
                if self.seen >= self.wanted:
                    return
                self.seen += 1
                print(describe(stream, text), flush=True)
                if RAW:
                    print("  " + text, flush=True)
                if self.seen == self.wanted:
                    self.done.set()
        return on_event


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
    events = Events(int(os.environ.get("QUILLON_EVENTS", "6")))
    with open(secret_file) as f:
        secret = f.read().strip()

    try:
        ctx = quillon.login(app_id, secret, app_code, broker, False)
    except RuntimeError as refused:
        print(f"login failed: {refused}", file=sys.stderr)
        return 1

    keys = []
    try:
        for symbol in symbols:
            keys.append(quillon.subscribe_price_info(ctx, symbol, events.callable_for("price")))
            keys.append(quillon.subscribe_bid_offer(ctx, symbol,
                                                    events.callable_for("bid/offer")))
        print(f"following prices and bids/offers of {', '.join(symbols)}; "
              f"waiting for {events.wanted} events", flush=True)
        received = events.done.wait(timeout=60)
    except RuntimeError as refused:
        print(f"subscribe failed: {refused}", file=sys.stderr)
        received = False
    finally:
        for key in keys:
            quillon.unsubscribe(ctx["channel_id"], key)
    with events.lock:
        seen = events.seen
    print(f"received {seen} of {events.wanted} events; subscriptions left: "
          f"{sum(quillon.is_subscribe(k) for k in keys)}")
    return 0 if received else 1


if __name__ == "__main__":
    sys.exit(main())
