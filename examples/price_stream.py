"""Follows the prices and the best bids and offers of some symbols as they stream in, printing
each event's JSON text, then ends the subscriptions.

The application's identity comes from the environment:
  QUILLON_APP_ID, QUILLON_APP_CODE    the registered application
  QUILLON_APP_SECRET_FILE             a file holding the application secret
  QUILLON_BROKER                      the broker (default "SANDBOX", the broker's test system)
  QUILLON_SYMBOLS                     symbols separated by commas (default "PTT")
  QUILLON_EVENTS                      how many events to wait for (default 6)
The secret is never printed.
"""

import os
import sys
import threading

import quillon_open_api as quillon


class Events:
    """Counts the events that arrive on the kit's stream thread and wakes the main thread."""

    def __init__(self, wanted):
        self.wanted = wanted
        self.seen = 0
        self.done = threading.Event()
        self.lock = threading.Lock()

    def callable_for(self, stream, symbol):
        def on_event(text):
            print(f"{stream} {symbol}: {text}", flush=True)
            with self.lock:
                self.seen += 1
                if self.seen >= self.wanted:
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
            keys.append(quillon.subscribe_price_info(
                ctx, symbol, events.callable_for("price", symbol)))
            keys.append(quillon.subscribe_bid_offer(
                ctx, symbol, events.callable_for("bid/offer", symbol)))
        print(f"subscribed: {len(keys)} streams", flush=True)
        received = events.done.wait(timeout=60)
    except RuntimeError as refused:
        print(f"subscribe failed: {refused}", file=sys.stderr)
        received = False
    finally:
        for key in keys:
            quillon.unsubscribe(ctx["channel_id"], key)
    print(f"received {events.seen} events; subscribed now: "
          f"{sum(quillon.is_subscribe(k) for k in keys)}")
    return 0 if received else 1


if __name__ == "__main__":
    sys.exit(main())
