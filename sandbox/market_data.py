"""The fake broker's default candlestick series (GET /api/techchart/v1/<broker>/candlesticks).

Every candle is a function of the symbol, the interval and the candle's start time alone, so the
same candle looks the same in every answer, whichever period or limit asked for it: open, high,
low and close hang together (low <= open, close <= high), one candle's close is the next one's
open, and the six series of an answer always have one length. A symbol of the sample book (see
account_samples) moves around the book's market price, so that its candles, its portfolio entry
and its live prices tell one story; any other symbol around a price of its own.

Query parameters, as the broker reads them:
  symbol       required (400 without)
  interval     required, one of INTERVALS (400 otherwise)
  limit        the largest number of candles; 0 or less: DEFAULT_LIMIT; at most MAX_LIMIT
  start, end   Unix seconds or an ISO date or date-time (UTC when no zone is given); the answer
               holds the candles that start within [start, end], the latest ones when there are
               more than the limit; end defaults to now
  normalized   "true" or "false"; it does not change the sample prices
"""

import json
import math
import time
import zlib
from datetime import datetime, timezone
from urllib.parse import parse_qs

from . import account_samples

INTERVALS = {"1m": 60, "5m": 300, "15m": 900, "30m": 1800, "1h": 3600, "4h": 14400,
             "1d": 86400, "1w": 604800}
DEFAULT_LIMIT = 100
MAX_LIMIT = 1000


class BadQuery(Exception):
    """A query the broker refuses with 400; the text names the parameter."""


def _seed(*parts):
    return zlib.crc32("|".join(str(p) for p in parts).encode())


def _moment(text, name):
    if text.lstrip("-").isdigit():
        return int(text)
    try:
        moment = datetime.fromisoformat(text)
    except ValueError:
        raise BadQuery(f"{name} is neither Unix seconds nor an ISO date") from None
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=timezone.utc)
    return int(moment.timestamp())


def _open_price(symbol, seconds, index):
    """The open of candle `index` (its start time divided by the interval)."""
    base = account_samples.market_prices().get(symbol, 10 + _seed(symbol) % 9000 / 100)
    wave = math.sin(index * 0.37 + _seed(symbol, seconds) % 100)
    return round(base * (1 + 0.04 * wave), 2)


def candle(symbol, interval, index):
    """(time, open, high, low, close, volume) of candle `index`."""
    seconds = INTERVALS[interval]
    opening = _open_price(symbol, seconds, index)
    closing = _open_price(symbol, seconds, index + 1)
    spread = _seed(symbol, interval, index) % 50 / 100
    high = round(max(opening, closing) + spread, 2)
    low = round(min(opening, closing) - spread, 2)
    volume = 100 * (1 + _seed(symbol, interval, index, "volume") % 5000)
    return index * seconds, opening, high, low, closing, volume


def series(query, now=None):
    """The answer object for a raw query text; raises BadQuery."""
    values = {name: v[-1] for name, v in parse_qs(query, keep_blank_values=True).items()}
    symbol = values.get("symbol", "")
    interval = values.get("interval", "")
    if not symbol:
        raise BadQuery("symbol is required")
    if interval not in INTERVALS:
        raise BadQuery(f"interval must be one of {', '.join(INTERVALS)}")
    try:
        limit = int(values.get("limit", "0"))
    except ValueError:
        raise BadQuery("limit is not a number") from None
    limit = DEFAULT_LIMIT if limit <= 0 else min(limit, MAX_LIMIT)
    if values.get("normalized", "false") not in ("true", "false"):
        raise BadQuery("normalized must be true or false")
    seconds = INTERVALS[interval]
    end = _moment(values["end"], "end") if values.get("end") else int(now or time.time())
    last = end // seconds
    first = last - limit + 1
    if values.get("start"):
        first = max(first, -(-_moment(values["start"], "start") // seconds))
    candles = [candle(symbol, interval, i) for i in range(first, last + 1)]
    answer = {"lastSequence": last if candles else 0}
    for key, position in (("time", 0), ("open", 1), ("high", 2), ("low", 3), ("close", 4),
                          ("volume", 5)):
        answer[key] = [c[position] for c in candles]
    return answer


def answer(query):
    """The body of the default answer to a candlestick request with this query; raises
    BadQuery."""
    return json.dumps(series(query), separators=(",", ":")).encode()
