"""The sandbox broker's own streams as a program of the sandbox's test application hears them
through the module: an account's order topic carries the update of every order placed, changed
and cancelled in its book, with the book's values; a followed candlestick topic carries the
forming candle of the sandbox's candlestick series; sessions of other application codes (those
of the tests) hear none of it."""

import base64
import json
import os
import queue
import time
from dataclasses import dataclass
from typing import Callable
from urllib.parse import quote

import pytest

import quillon_open_api as q
from sandbox.stream_messages import Schemas

BROKER = "098"
# The module's sessions here are the test application's own, which the market serves.
CODE = os.environ.get("QUILLON_APP_CODE", "")
ACCOUNT = f"upd-{os.getpid()}"
PIN = "000000"
WAIT_S = 30
# A subscription reaches the broker a little after subscribe returns: a probe is published again
# after this long without arriving.
PROBE_S = 0.25


@pytest.fixture(autouse=True)
def forget_requests(sandbox):
    """What reached the broker for this file's accounts (all named ACCOUNT...) is forgotten."""
    yield
    for market in ("vamu", "vamud"):
        sandbox.control("DELETE", "/control/requests?prefix="
                        + quote(f"/api/{market}/v1/{BROKER}/accounts/{ACCOUNT}"))


class Events:
    """The event texts of one subscription, in arrival order."""

    def __init__(self):
        self.texts = queue.Queue()

    def __call__(self, text):
        self.texts.put(text)

    def next(self, timeout=WAIT_S):
        """The data of the next event; fails after `timeout` without one."""
        try:
            event = json.loads(self.texts.get(timeout=timeout))
        except queue.Empty:
            pytest.fail(f"no stream event within {timeout} s")
        assert event["is_success"] and event["message"] == "", event
        return event["data"]

    def all(self):
        out = []
        while not self.texts.empty():
            out.append(json.loads(self.texts.get())["data"])
        return out


def following(ctx, symbol, keys):
    """Subscribes the session to the 1-minute candles of symbol; returns their events and the
    first one. The session's earlier subscriptions reach the broker before this one, on the same
    connection, so they are in effect by then."""
    candles = Events()
    keys.append(q.subscribe_candlestick(ctx, symbol, "1m", candles))
    return candles, candles.next()


def unsubscribe(session, keys):
    for key in keys:
        q.unsubscribe(session["channel_id"], key)


# ---- Order updates ----

@dataclass(frozen=True)
class Market:
    name: str
    subscribe: Callable  # (ctx, account, callable) -> key
    topic: str  # the order topic's last level
    place: Callable  # (ctx, account) -> result
    change: Callable  # (ctx, account, order number) -> result
    cancel: Callable  # (ctx, account, order number) -> result
    read: Callable  # (ctx, account, order number) -> result
    placed: dict  # the fields of the placed order's update
    changed: dict  # what the change changes
    cancelled: dict  # what the cancel changes
    # (update, the book's record of the order) -> (the update's times, the record's)
    times: Callable


def _unpadded(numbers, sep):
    """Numbers as the kit writes a date or a time of day: without leading zeros."""
    return sep.join(str(int(n)) for n in numbers)


EQUITY = Market(
    "equity", q.subscribe_equity_order, "ordereqv1",
    lambda c, a: q.place_investor_equity_order(c, a, "PTT", 34.25, 100, "Buy", PIN, "Limit", "Day",
                                               "Individual", "Local", True, 0, False),
    lambda c, a, n: q.change_investor_equity_order(c, a, n, 34.50, 200, PIN, "Limit", 0, "Local",
                                                   False),
    lambda c, a, n: q.cancel_investor_equity_order(c, a, n, PIN),
    q.get_investor_equity_order,
    {"symbol": "PTT", "is_nvdr": False, "price": 34.25,
     "price_type": "LIMIT", "side": "BUY", "volume": 100, "matched_volume": 0,
     "balance_volume": 100, "cancelled_volume": 0, "status": "O", "can_cancel": True,
     "can_change": True, "can_change_price_vol": True},
    {"price": 34.5, "volume": 200, "balance_volume": 200},
    {"balance_volume": 0, "cancelled_volume": 200, "status": "C", "can_cancel": False,
     "can_change": False, "can_change_price_vol": False},
    lambda update, order: (
        (update["entry_time"], update["trade_date"]),
        (_unpadded(order["entry_time"].split("T")[1].split(":"), ":"),
         _unpadded(reversed(order["trade_date"].split("-")), "/"))),
)
DERIVATIVES = Market(
    "derivatives", q.subscribe_derivatives_order, "orderdvv1",
    lambda c, a: q.place_investor_derivatives_order(c, a, "S50H25", 900.0, 1, "Long", "Open", PIN,
                                                    "Limit", "Day", "", "", 0.0, False),
    lambda c, a, n: q.change_investor_derivatives_order(c, a, n, 905.5, 3, "Open", "Limit", PIN),
    lambda c, a, n: q.cancel_investor_derivatives_order(c, a, n, PIN),
    q.get_investor_derivatives_order,
    {"enter_id": "sandbox", "series_id": "S50H25", "side": "LONG",
     "position": "OPEN", "price": 900, "price_type": "LIMIT", "volume": 1, "balance_volume": 1,
     "matched_volume": 0, "cancelled_volume": 0, "valid": "DAY", "until": "", "status": "O",
     "can_cancel": True, "can_change": True, "can_change_price_vol": True,
     "is_trade_report": False},
    {"price": 905.5, "volume": 3, "balance_volume": 3},
    {"balance_volume": 0, "cancelled_volume": 3, "status": "C", "can_cancel": False,
     "can_change": False, "can_change_price_vol": False},
    lambda update, order: (update["entry_time"], time.mktime(time.strptime(
        f"{order['entry_date']} {order['entry_time']}", "%Y-%m-%d %H:%M:%S"))),
)


@pytest.mark.parametrize("market", [EQUITY, DERIVATIVES], ids=lambda m: m.name)
def test_an_order_placed_changed_and_cancelled_is_heard_on_its_accounts_topic(ctx, sandbox,
                                                                             market):
    account = f"{ACCOUNT}-{market.name}"
    updates, keys = Events(), []
    try:
        keys.append(market.subscribe(ctx, account, updates))
        following(ctx, "PTT", keys)
        topic = f"proto/ua/_broker/{account}/_front/{market.topic}"
        assert topic in sandbox.control("GET", "/control/market")["topics"]

        placed = market.place(ctx, account)
        assert placed["success"], placed
        order_no = placed["data"]["order_no"]
        heard = [updates.next()]
        assert market.change(ctx, account, order_no)["success"]
        heard.append(updates.next())
        record = market.read(ctx, account, order_no)["data"]
        assert market.cancel(ctx, account, order_no)["success"]
        heard.append(updates.next())
    finally:
        unsubscribe(ctx, keys)

    expected = dict(market.placed)
    for version, (update, step) in enumerate(
            zip(heard, ({}, market.changed, market.cancelled)), 1):
        expected.update(step, version=version, order_no=str(order_no), account_no=account)
        assert {k: update[k] for k in expected} == expected, update
        assert update["ext_order_no"] not in ("", update["order_no"]), update
        heard_times, record_times = market.times(update, record)
        assert heard_times == record_times, (update, record)
    assert updates.all() == []


# ---- Candles ----

def test_a_followed_candlestick_topic_hears_the_series_forming_candle(ctx, sandbox):
    symbol = f"CDL{os.getpid()}"
    keys = []
    try:
        candles, first = following(ctx, symbol, keys)
        second = candles.next()
        assert f"proto/topic/cdlv1/{symbol}/1m" in sandbox.control("GET",
                                                                    "/control/market")["topics"]
    finally:
        unsubscribe(ctx, keys)
    for candle in (first, second):
        assert (candle["symbol"], candle["interval"]) == (symbol, "1m")
        assert candle["time"] % 60 == 0 and candle["last_sequence"] == candle["time"] // 60
        assert candle["low"] <= min(candle["open"], candle["close"]), candle
        assert candle["high"] >= max(candle["open"], candle["close"]), candle
        assert candle["volume"] > 0 and candle["volume"] % 100 == 0
        # The series of the REST answer ends with the same candle at that time.
        series = q.get_candlesticks(ctx, "1m", symbol, 1, False, "", str(candle["time"]))["data"]
        assert series["last_sequence"] == candle["last_sequence"]
        assert [series[k][0] for k in ("time", "open", "high", "low", "close", "volume")] == [
            candle[k] for k in ("time", "open", "high", "low", "close", "volume")]
    assert second["time"] >= first["time"]


# ---- Sessions of other application codes ----

def _probe(sandbox, topic, events, payload):
    """Publishes payload to topic until the subscription's callable has it: the subscription is
    then in effect."""
    deadline = time.monotonic() + WAIT_S
    while True:
        sandbox.control("POST", "/control/publish", {
            "topic": topic, "payload_b64": base64.b64encode(payload).decode()})
        try:
            return events.texts.get(timeout=PROBE_S)
        except queue.Empty:
            assert time.monotonic() < deadline, f"the subscription of {topic} never took effect"


def test_sessions_of_other_application_codes_hear_nothing_of_the_books_or_the_market(
        ctx, identity, sandbox):
    app_id, secret = identity
    other = q.login(app_id, secret, sandbox.app_code(f"pyquietupd{os.getpid()}"), "SANDBOX",
                    False)
    schemas = Schemas()
    quiet_account, quiet_symbol = f"{ACCOUNT}-quiet", f"QCDL{os.getpid()}"
    quiet_orders, quiet_candles, loud_orders = Events(), Events(), Events()
    quiet_keys, loud_keys = [], []
    try:
        quiet_keys.append(q.subscribe_equity_order(other, quiet_account, quiet_orders))
        quiet_keys.append(q.subscribe_candlestick(other, quiet_symbol, "1m", quiet_candles))
        for topic, events, message, fields in (
                (f"proto/ua/_broker/{quiet_account}/_front/ordereqv1", quiet_orders,
                 "EquityOrderV1", {"order_no": "probe"}),
                (f"proto/topic/cdlv1/{quiet_symbol}/1m", quiet_candles, "CandlestickV1",
                 {"symbol": "probe", "time": 0})):
            _probe(sandbox, topic, events, schemas.encode(message, fields))
        # The quiet session's own order, then the served session's subscriptions: two rounds of
        # the market after them and the served order's update come after anything that the
        # quiet session could have been sent.
        assert EQUITY.place(other, quiet_account)["success"]
        loud_keys.append(q.subscribe_equity_order(ctx, ACCOUNT, loud_orders))
        candles, _ = following(ctx, f"LCDL{os.getpid()}", loud_keys)
        candles.next()
        order_no = EQUITY.place(ctx, ACCOUNT)["data"]["order_no"]
        assert loud_orders.next()["order_no"] == order_no
        topics = sandbox.control("GET", "/control/market")["topics"]
    finally:
        unsubscribe(other, quiet_keys)
        unsubscribe(ctx, loud_keys)
    assert not [t for t in topics if quiet_account in t or quiet_symbol in t], topics
    assert {d["order_no"] for d in quiet_orders.all()} <= {"probe"}
    assert {d["symbol"] for d in quiet_candles.all()} <= {"probe"}
