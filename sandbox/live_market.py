"""The stand-in market: publishes prices (InfoV1) and best bids and offers (BidOfferV1) for the
symbols that clients follow, a round every period, as the broker's market feed does.

It learns what clients follow from the stream relay (see stream_relay), and serves only the
stream connections of sessions of one application code: the sandbox's own test application,
which a program against the sandbox uses. The tests log in with application codes of their own
and publish their own messages on the same topics; the market never publishes to those, so what a
test receives is what it published.

Each symbol starts at its reference price (the sample book's market price, see account_samples,
else the close of its latest daily candle, see market_data) and moves a tick at a time within ten
ticks of it, on the exchange's tick sizes. Every message is plausible: high >= last >= low > 0, the
best ask one tick above the best bid, the five levels of each side a tick apart, every volume a
positive multiple of 100, the day's volume growing.
"""

import random
import sys
import threading
import time
import zlib

from . import account_samples, market_data

PRICE_TOPIC = "proto/topic/infov1/"
BID_OFFER_TOPIC = "proto/topic/bidofferv1/"
DEFAULT_PERIOD_S = 0.5
LEVELS = 5
MAX_DRIFT_TICKS = 10
# (price below which, tick size), then 2.00 from 400 up
_TICKS = ((2, 0.01), (5, 0.02), (10, 0.05), (25, 0.10), (100, 0.25), (200, 0.50), (400, 1.00))


def tick_size(price):
    for bound, tick in _TICKS:
        if price < bound:
            return tick
    return 2.00


def _on_tick(price, tick):
    return round(round(price / tick) * tick, 2)


def reference_price(symbol):
    known = account_samples.market_prices().get(symbol)
    if known is None:
        known = market_data.candle(symbol, "1d", int(time.time()) // 86400)[4]
    return max(_on_tick(known, tick_size(known)), 1.00)


# --- Protocol Buffers, written by hand: the two messages are flat and small ---

def _varint(n):
    n &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte, n = n & 0x7F, n >> 7
        out.append(byte | 0x80 if n else byte)
        if not n:
            return bytes(out)


def _int(number, value):
    return _varint(number << 3) + _varint(value) if value else b""


def _bytes(number, data):
    return _varint(number << 3 | 2) + _varint(len(data)) + data


def _money(number, price):
    cents = round(price * 100)
    return _bytes(number, _int(2, cents // 100) + _int(3, cents % 100 * 10_000_000))


def info_message(symbol, high, low, last, total_volume, open_price):
    return (_bytes(1, symbol.encode()) + _money(2, high) + _money(3, low) + _money(4, last)
            + _int(5, total_volume) + _money(6, open_price))


def bid_offer_message(symbol, bids, asks):
    """bids, asks: LEVELS (price, volume) pairs each, best first."""
    out = _bytes(1, symbol.encode())
    for i, (price, _) in enumerate(bids):
        out += _money(2 + i, price)
    for i, (price, _) in enumerate(asks):
        out += _money(7 + i, price)
    for i, (_, volume) in enumerate(bids):
        out += _int(12 + i, volume)
    for i, (_, volume) in enumerate(asks):
        out += _int(17 + i, volume)
    return out


class _Quote:
    """One symbol's price as it moves."""

    def __init__(self, symbol):
        self.symbol = symbol
        self.random = random.Random(zlib.crc32(symbol.encode()))
        self.open = reference_price(symbol)
        self.tick = tick_size(self.open)
        self.last = self.open
        self.high = _on_tick(self.open + 2 * self.tick, self.tick)
        self.low = max(_on_tick(self.open - 2 * self.tick, self.tick), self.tick)
        self.volume = 100 * self.random.randint(50, 500)

    def step(self):
        moved = _on_tick(self.last + self.random.choice((-1, 0, 0, 1)) * self.tick, self.tick)
        if moved >= self.tick and abs(moved - self.open) <= MAX_DRIFT_TICKS * self.tick:
            self.last = moved
        self.high, self.low = max(self.high, self.last), min(self.low, self.last)
        self.volume += 100 * self.random.randint(1, 20)

    def info(self):
        return info_message(self.symbol, self.high, self.low, self.last, self.volume, self.open)

    def bid_offer(self):
        best_bid = max(_on_tick(self.last - self.tick, self.tick), self.tick) \
            if self.random.random() < 0.5 else self.last
        bids, asks = [], []
        for level in range(LEVELS):
            # Below the lowest tick there is no bid: the level stays at one tick, still > 0.
            bids.append((max(_on_tick(best_bid - level * self.tick, self.tick), self.tick),
                         100 * self.random.randint(1, 50)))
            asks.append((_on_tick(best_bid + (level + 1) * self.tick, self.tick),
                         100 * self.random.randint(1, 50)))
        return bid_offer_message(self.symbol, bids, asks)


class LiveMarket:
    """The stream relay's observer and the publishing loop."""

    def __init__(self, publisher, defaults, app_code, period_s=DEFAULT_PERIOD_S):
        self._publisher = publisher
        self._defaults = defaults
        self.app_code = app_code
        self.period_s = period_s
        self._lock = threading.Lock()
        self._connections = {}  # connection -> (served, set of topic filters)
        self._quotes = {}

    # --- the relay's observer ------------------------------------------------------------------

    def opened(self, connection, token):
        served = token is not None and self._defaults.stream_token_code(token) == self.app_code
        with self._lock:
            self._connections[connection] = (served, set())

    def subscribed(self, connection, topics):
        with self._lock:
            if connection in self._connections:
                self._connections[connection][1].update(topics)

    def unsubscribed(self, connection, topics):
        with self._lock:
            if connection in self._connections:
                self._connections[connection][1].difference_update(topics)

    def closed(self, connection):
        with self._lock:
            self._connections.pop(connection, None)

    # --- publishing ----------------------------------------------------------------------------

    def topics(self):
        """The price and bid/offer topics that served connections follow, sorted."""
        with self._lock:
            wanted = set()
            for served, topics in self._connections.values():
                if served:
                    wanted.update(t for t in topics if t.startswith((PRICE_TOPIC, BID_OFFER_TOPIC))
                                  and "+" not in t and "#" not in t)
        return sorted(wanted)

    def publish_round(self):
        topics = self.topics()
        symbols = {t.rsplit("/", 1)[1] for t in topics}
        for symbol in sorted(symbols):
            quote = self._quotes.get(symbol)
            if quote is None:
                quote = self._quotes[symbol] = _Quote(symbol)
            else:
                quote.step()
        for topic in topics:
            quote = self._quotes[topic.rsplit("/", 1)[1]]
            payload = quote.info() if topic.startswith(PRICE_TOPIC) else quote.bid_offer()
            self._publisher.publish(topic, payload)

    def run(self, stop):
        while not stop.wait(self.period_s):
            try:
                self.publish_round()
            except Exception as e:  # a lost MQTT broker: try again next round
                print(f"live market: {type(e).__name__}: {e}", file=sys.stderr)
