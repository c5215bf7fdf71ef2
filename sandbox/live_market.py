"""The stand-in market: publishes prices (InfoV1), best bids and offers (BidOfferV1) and the
forming candle (CandlestickV1) for the symbols and intervals that clients follow, a round every
period, as the broker's market feed does; and an account's order updates (EquityOrderV1,
OrderDerivV1) on its order topic as the order book places, changes and cancels its orders.

It learns what clients follow from the stream relay (see stream_relay), and serves only the
stream connections of sessions of one application code: the sandbox's own test application,
which a program against the sandbox uses. The tests log in with application codes of their own
and publish their own messages on the same topics; the market never publishes to those, so what a
test receives is what it published.

Each symbol starts at its reference price (the sample book's market price, see account_samples,
else the close of its latest daily candle, see market_data) and moves a tick at a time within ten
ticks of it, on the exchange's tick sizes. Every message is plausible: high >= last >= low > 0, the
best ask one tick above the best bid, the five levels of each side a tick apart, every volume a
positive multiple of 100, the day's volume growing. A candle is the one the candlestick series of
the same symbol and interval ends with at that moment (see market_data).
"""

import random
import re
import sys
import threading
import time
import zlib

from . import account_samples, market_data, order_book
from .stream_messages import Schemas

PRICE_TOPIC = "proto/topic/infov1/"
BID_OFFER_TOPIC = "proto/topic/bidofferv1/"
CANDLE_TOPIC = "proto/topic/cdlv1/"
ORDER_TOPIC = "proto/ua/_broker/{account}/_front/{stream}"
_ORDER_TOPIC = re.compile(r"proto/ua/_broker/[^+#]+/_front/order(eq|dv)v1")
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
        return {"symbol": self.symbol, "high": self.high, "low": self.low, "last": self.last,
                "total_volume": self.volume, "projected_open_price": self.open}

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
        fields = {"symbol": self.symbol}
        for side, levels in (("bid", bids), ("ask", asks)):
            for level, (price, volume) in enumerate(levels, 1):
                fields[f"{side}_price{level}"] = price
                fields[f"{side}_volume{level}"] = volume
        return fields


# The messages of the rounds that come from a symbol's moving quote.
_QUOTED = {"InfoV1": _Quote.info, "BidOfferV1": _Quote.bid_offer}


def _round_topic(topic):
    """(message name, symbol, interval or None) of a topic that the rounds publish to, else
    None: a price, bid/offer or candlestick topic of one symbol (and a known interval)."""
    if "+" in topic or "#" in topic:
        return None
    for prefix, name in ((PRICE_TOPIC, "InfoV1"), (BID_OFFER_TOPIC, "BidOfferV1")):
        if topic.startswith(prefix) and len(topic) > len(prefix):
            return name, topic[len(prefix):], None
    symbol, _, interval = topic[len(CANDLE_TOPIC):].rpartition("/")
    if topic.startswith(CANDLE_TOPIC) and symbol and interval in market_data.INTERVALS:
        return "CandlestickV1", symbol, interval
    return None


def order_topic(equity, account):
    return ORDER_TOPIC.format(account=account, stream="ordereqv1" if equity else "orderdvv1")


def live_candle(symbol, interval, now):
    """The forming candle of the interval at `now` (Unix seconds): the one that the candlestick
    series (see market_data) ends with, so that both tell the same story."""
    index = int(now) // market_data.INTERVALS[interval]
    start, opening, high, low, closing, volume = market_data.candle(symbol, interval, index)
    return {"symbol": symbol, "interval": interval, "last_sequence": index, "time": start,
            "open": opening, "high": high, "low": low, "close": closing, "volume": volume}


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
        self._schemas = Schemas()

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

    def _served(self):
        """Every topic filter that a served connection follows."""
        with self._lock:
            return {t for served, topics in self._connections.values() if served for t in topics}

    def topics(self):
        """The topics that the market publishes to now, sorted: those of its rounds and the order
        topics, which hear of their account's orders as they change."""
        return sorted(t for t in self._served() if _round_topic(t) or _ORDER_TOPIC.fullmatch(t))

    def publish_round(self):
        rounds = [(t, _round_topic(t)) for t in sorted(self._served())]
        rounds = [(topic, parts) for topic, parts in rounds if parts is not None]
        for symbol in sorted({symbol for _, (name, symbol, _) in rounds if name in _QUOTED}):
            quote = self._quotes.get(symbol)
            if quote is None:
                quote = self._quotes[symbol] = _Quote(symbol)
            else:
                quote.step()
        now = time.time()
        for topic, (name, symbol, interval) in rounds:
            if name in _QUOTED:
                fields = _QUOTED[name](self._quotes[symbol])
            else:
                fields = live_candle(symbol, interval, now)
            self._publisher.publish(topic, self._schemas.encode(name, fields))

    def order_changed(self, equity, order):
        """The order book's hook: an order was placed, changed or cancelled. Its update goes to
        its account's order topic when a served connection follows that; a failure to publish
        does not touch the order."""
        topic = order_topic(equity, order["accountNo"])
        if topic not in self._served():
            return
        try:
            self._publisher.publish(topic, self._schemas.encode(*order_book.stream_update(equity,
                                                                                          order)))
        except Exception as e:  # a lost MQTT broker: the order request still succeeds
            print(f"live market: order update: {type(e).__name__}: {e}", file=sys.stderr)

    def run(self, stop):
        while not stop.wait(self.period_s):
            try:
                self.publish_round()
            except Exception as e:  # a lost MQTT broker: try again next round
                print(f"live market: {type(e).__name__}: {e}", file=sys.stderr)
