"""The module's stream subscriptions against the local sandbox: Protocol Buffers messages published
through mosquitto reach Python callables over the TLS gateway's stream path; the replay of the last
text, lost connections, refused stream tokens, callables that raise, subscribe or unsubscribe from
inside, and the argument errors."""

import base64
import itertools
import json
import os
import re
import sys
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional
from urllib.parse import quote

import pytest
from google.protobuf import message_factory

import quillon_open_api as q

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "interop"))
from stream_publisher import PACKAGE, load_pool, set_fields  # noqa: E402

BROKER = "098"
TOKEN_PATH = f"/api/dispatcher/v1/{BROKER}/token"
STREAM_PATH = f"/api/dispatcher/v1/{BROKER}/mqtt"
WAIT_S = 10
# A subscription reaches the broker a little after subscribe returns: probes are sent again after
# this long without an answer.
PROBE_S = 0.25
PROBE = "probe-text"  # in every probe message, so that probe texts can be told apart
LOST = '{"is_success":false,"data":null,"message":"Connection lost"}'
REFUSAL = '{"code":"SBX-401004","message":"Session unavailable"}'
# The sandbox's MQTT broker refuses to subscribe the price topic of this symbol.
REFUSED_SYMBOL = "REFUSED"
REFUSED_TEXT = ('{"is_success":false,"data":null,'
                '"message":"mqtt subscribe: subscription refused by the broker"}')
_codes = itertools.count()
_arguments = itertools.count()


# ---- The five streams ----

@dataclass(frozen=True)
class Stream:
    name: str
    subscribe: Callable  # (ctx, argument, callable) -> key
    topic: Callable  # argument -> MQTT topic
    message: str
    fields: dict
    probe_field: str  # a text field that a probe message fills with PROBE
    text: str  # the event's text for `fields`
    replays: bool
    dropped: Optional[dict] = None  # fields of a message that no callable may receive


STREAMS = [
    Stream(
        "bid_offer", lambda c, a, f: q.subscribe_bid_offer(c, a, f),
        lambda a: f"proto/topic/bidofferv1/{a}", "BidOfferV1",
        {"symbol": "PTT", "bid_price1": {"units": 12, "nanos": 500000000},
         "ask_price1": {"units": -3, "nanos": -250000000}, "bid_volume1": 4294967303,
         "ask_volume5": 5},
        "symbol",
        '{"is_success":true,"data":{"symbol":"PTT","bid_price1":12.5,"bid_price2":0,'
        '"bid_price3":0,"bid_price4":0,"bid_price5":0,"ask_price1":-3.25,"ask_price2":0,'
        '"ask_price3":0,"ask_price4":0,"ask_price5":0,"bid_volume1":4294967303,'
        '"bid_volume2":0,"bid_volume3":0,"bid_volume4":0,"bid_volume5":0,"ask_volume1":0,'
        '"ask_volume2":0,"ask_volume3":0,"ask_volume4":0,"ask_volume5":5},"message":""}',
        replays=True),
    Stream(
        "price_info", lambda c, a, f: q.subscribe_price_info(c, a, f),
        lambda a: f"proto/topic/infov1/{a}", "InfoV1",
        {"symbol": "A&B", "high": {"units": 5}, "low": {"units": 4},
         "last": {"units": 4, "nanos": 750000000}, "total_volume": 1000,
         "projected_open_price": {"nanos": 1}},
        "symbol",
        '{"is_success":true,"data":{"symbol":"A\\u0026B","high":5,"low":4,"last":4.75,'
        '"total_volume":1000,"projected_open_price":1e-9},"message":""}',
        replays=True),
    Stream(
        "candlestick", lambda c, a, f: q.subscribe_candlestick(c, a, "1m", f),
        lambda a: f"proto/topic/cdlv1/{a}/1m", "CandlestickV1",
        {"symbol": "AOT", "interval": "1m", "last_sequence": 3,
         "time": {"seconds": 1700000000, "nanos": 999999999}, "open": {"units": 10},
         "high": {"units": 11}, "low": {"units": 9}, "close": {"units": 10, "nanos": 500000000},
         "volume": 12},
        "symbol",
        '{"is_success":true,"data":{"symbol":"AOT","interval":"1m","last_sequence":3,'
        '"time":1700000000,"open":10,"high":11,"low":9,"close":10.5,"volume":12},'
        '"message":""}',
        replays=False, dropped={"symbol": "NO-TIME", "volume": 1}),
    Stream(
        "derivatives_order", lambda c, a, f: q.subscribe_derivatives_order(c, a, f),
        lambda a: f"proto/ua/_broker/{a}/_front/orderdvv1", "OrderDerivV1",
        {"version": 1, "order_no": "D1", "account_no": "acc-2", "enter_id": "u1",
         "entry_time": {"seconds": 2147483648}, "series_id": "S50H24", "side": "LONG",
         "position": "OPEN", "price": {"units": 900}, "price_type": "LIMIT", "volume": 3,
         "balance_volume": 1, "matched_volume": 2, "valid": "GTC", "status": "M",
         "can_change": True, "is_trade_report": True},
        "order_no",
        '{"is_success":true,"data":{"version":1,"order_no":"D1","ext_order_no":"",'
        '"account_no":"acc-2","enter_id":"u1","entry_time":2147483648,'
        '"series_id":"S50H24","side":"LONG","position":"OPEN","price":900,'
        '"price_type":"LIMIT","volume":3,"balance_volume":1,"matched_volume":2,'
        '"cancelled_volume":0,"valid":"GTC","until":"","status":"M","can_cancel":false,'
        '"can_change":true,"can_change_price_vol":false,"is_trade_report":true},'
        '"message":""}',
        replays=False, dropped={"order_no": "LATE", "entry_time": {"seconds": 253402300800}}),
    Stream(
        "equity_order", lambda c, a, f: q.subscribe_equity_order(c, a, f),
        lambda a: f"proto/ua/_broker/{a}/_front/ordereqv1", "EquityOrderV1",
        {"version": 2, "order_no": "E1", "ext_order_no": "X1", "account_no": "acc-1",
         "entry_time": {"hours": 9, "minutes": 5, "seconds": 3},
         "trade_date": {"year": 2021, "month": 3, "day": 5}, "symbol": "AOT", "is_nvdr": True,
         "price": {"units": 12, "nanos": 500000000}, "price_type": 9, "side": "BUY",
         "volume": 100, "matched_volume": 40, "balance_volume": 60, "status": "O&M",
         "can_cancel": True, "can_change_price_vol": True},
        "order_no",
        '{"is_success":true,"data":{"version":2,"order_no":"E1","ext_order_no":"X1",'
        '"account_no":"acc-1","entry_time":"9:5:3","trade_date":"5/3/2021","symbol":"AOT",'
        '"is_nvdr":true,"price":12.5,"price_type":"9","side":"BUY","volume":100,'
        '"matched_volume":40,"balance_volume":60,"cancelled_volume":0,"status":"O\\u0026M",'
        '"can_cancel":true,"can_change":false,"can_change_price_vol":true},"message":""}',
        replays=False),
]
STREAM = {s.name: s for s in STREAMS}
BID_OFFER, PRICE_INFO = STREAM["bid_offer"], STREAM["price_info"]
REPLAYING = [s for s in STREAMS if s.replays]


def argument():
    """A symbol or topic argument that no other test uses."""
    return f"T{os.getpid()}-{next(_arguments)}"


# ---- Callables ----

class Recorder:
    """A callable that keeps every text it is called with and the thread that called it, then
    runs `then` (which may raise)."""

    def __init__(self, then=None):
        self._cv = threading.Condition()
        self._calls = []
        self._then = then

    def __call__(self, text):
        with self._cv:
            self._calls.append((text, threading.get_ident()))
            self._cv.notify_all()
        if self._then is not None:
            self._then(text)

    @property
    def calls(self):
        with self._cv:
            return list(self._calls)

    @property
    def texts(self):
        """What it received apart from probes."""
        return [t for t, _ in self.calls if PROBE not in t]

    def wait(self, predicate, timeout=WAIT_S):
        with self._cv:
            return self._cv.wait_for(lambda: predicate(self._calls), timeout)

    def wait_for(self, text):
        assert self.wait(lambda calls: any(t == text for t, _ in calls)), \
            f"no {text!r}; received {self.texts!r}"


def fail_with(text):
    raise ValueError(f"refused {text}")


def runtime_error(call):
    """The text of the RuntimeError that call() raises; no traceback is kept, so that the
    arguments of the call are not held by it."""
    try:
        call()
    except RuntimeError as e:
        return str(e)
    pytest.fail("no RuntimeError")


# ---- Set-up ----

@pytest.fixture
def login(identity, sandbox):
    """Logs in a session of the test's own; calling it again renews that session's tokens."""
    app_id, secret = identity
    code = sandbox.app_code(f"pystream{os.getpid()}n{next(_codes)}")
    return lambda: q.login(app_id, secret, code, "SANDBOX", False)


@pytest.fixture
def ctx(login):
    return login()


@pytest.fixture(scope="module")
def messages():
    pool = load_pool(str(ROOT / "core" / "proto" / "v1"))

    def encode(name, fields):
        message = message_factory.GetMessageClass(
            pool.FindMessageTypeByName(f"{PACKAGE}.{name}"))()
        set_fields(message, fields)
        return message.SerializeToString()

    return encode


class Streams:
    """Subscriptions of one test, ended when it ends, and the publisher of their messages."""

    def __init__(self, sandbox, encode):
        self._sandbox = sandbox
        self._encode = encode
        self._keys = []

    def subscribe(self, stream, ctx, arg, function):
        key = stream.subscribe(ctx, arg, function)
        self._keys.append((ctx["channel_id"], key))
        return key

    def publish(self, stream, arg, fields=None):
        payload = self._encode(stream.message, stream.fields if fields is None else fields)
        self._sandbox.control("POST", "/control/publish", {
            "topic": stream.topic(arg), "payload_b64": base64.b64encode(payload).decode()})

    def activate(self, stream, arg, recorder):
        """Publishes probes until the recorder has heard from the topic: from then on, every
        message published reaches it, after any probe still on its way."""
        heard = len(recorder.calls)
        probe = {**stream.fields, stream.probe_field: PROBE}
        for _ in range(int(WAIT_S / PROBE_S)):
            self.publish(stream, arg, probe)
            if recorder.wait(lambda calls: len(calls) > heard, PROBE_S):
                return
        pytest.fail(f"the {stream.name} subscription of {arg} never received a message")

    def deliver(self, stream, arg, recorder):
        """Activates the topic, then publishes the stream's message and waits for its text."""
        self.activate(stream, arg, recorder)
        self.publish(stream, arg)
        recorder.wait_for(stream.text)

    def close(self):
        for channel, key in reversed(self._keys):
            try:
                q.unsubscribe(channel, key)
            except RuntimeError:
                pass  # a connection lost in the test: nothing left to end


@pytest.fixture
def streams(sandbox, messages):
    s = Streams(sandbox, messages)
    yield s
    s.close()


@pytest.fixture
def dispatcher(sandbox):
    """The stream-token and stream paths of the broker: scripts and records of this test only."""

    class Dispatcher:
        def requests(self, path):
            return sandbox.control("GET", "/control/requests?prefix=" + quote(path))["requests"]

        def authorizations(self, path):
            return [v for r in self.requests(path) for n, v in r["headers"]
                    if n.lower() == "authorization"]

        def refuse_tokens(self, status, body):
            sandbox.control("POST", "/control/script", {
                "method": "GET", "path": TOKEN_PATH, "status": status, "body": body})

        def reset(self):
            for path in (TOKEN_PATH, STREAM_PATH):
                sandbox.control("POST", "/control/reset?prefix=" + quote(path))

    d = Dispatcher()
    d.reset()
    yield d
    d.reset()


def cut(sandbox):
    assert sandbox.control("POST", "/control/mqtt/cut")["count"] >= 1


# ---- Delivery ----

# A key line of help()'s event "data" keys: "  volume (int): ..." or "  bid_price1 to bid_price5
# (float): ...".
DATA_KEY = re.compile(r"^  ([a-z_]+?)(\d*)(?: to [a-z_]+?(\d+))? \((\w+)\)(?::|$)")
JSON_TYPES = {"str": (str,), "int": (int,), "bool": (bool,), "float": (float, int)}


def documented_data_keys(function):
    """(key, type) of each key that help() of a subscribe function lists, in its order."""
    lines = function.__doc__.split('\nEvent "data" keys', 1)[1].split("\n\n", 1)[0]
    keys = []
    for line in lines.splitlines():
        m = DATA_KEY.match(line)
        if m:
            stem, first, last, kind = m.groups()
            numbers = range(int(first), int(last or first) + 1) if first else [""]
            keys += [(f"{stem}{n}", kind) for n in numbers]
    return keys


def assert_help_lists_the_keys_of(stream, text):
    """help() of the stream's subscribe function lists the keys of the event's data, in order,
    each with the type of its value."""
    data = json.loads(text)["data"]
    documented = documented_data_keys(getattr(q, "subscribe_" + stream.name))
    assert [key for key, _ in documented] == list(data)
    for key, kind in documented:
        value = data[key]
        assert isinstance(value, JSON_TYPES[kind]), (key, kind, value)
        assert kind == "bool" or not isinstance(value, bool), (key, kind, value)


@pytest.mark.parametrize("stream", STREAMS, ids=lambda s: s.name)
def test_each_stream_delivers_the_exact_text_on_a_thread_of_the_core(ctx, streams, stream):
    arg = argument()
    recorder = Recorder()
    streams.subscribe(stream, ctx, arg, recorder)
    streams.activate(stream, arg, recorder)
    if stream.dropped is not None:
        streams.publish(stream, arg, stream.dropped)
    streams.publish(stream, arg)
    recorder.wait_for(stream.text)
    assert recorder.texts == [stream.text]
    assert threading.get_ident() not in {thread for _, thread in recorder.calls}
    assert_help_lists_the_keys_of(stream, recorder.texts[0])


def test_two_callables_on_one_symbol_each_receive_and_the_second_stays(ctx, streams):
    arg = argument()
    first, second = Recorder(), Recorder()
    first_key = streams.subscribe(BID_OFFER, ctx, arg, first)
    streams.subscribe(BID_OFFER, ctx, arg, second)
    streams.deliver(BID_OFFER, arg, second)
    assert first.texts == second.texts == [BID_OFFER.text]

    q.unsubscribe(ctx["channel_id"], first_key)
    streams.publish(BID_OFFER, arg)
    assert second.wait(lambda calls: [t for t, _ in calls].count(BID_OFFER.text) == 2)
    assert first.texts == [BID_OFFER.text]


def test_subscribing_beside_other_threads_unsubscribing_never_fails(ctx, streams):
    # The last unsubscribe of one thread closes the stream connection while another subscribes,
    # which then connects anew.
    threads, cycles = 8, 200
    failures = []

    def churn():
        arg = argument()
        for _ in range(cycles):
            try:
                q.unsubscribe(ctx["channel_id"], q.subscribe_bid_offer(ctx, arg, None))
            except RuntimeError as e:
                failures.append(str(e))

    workers = [threading.Thread(target=churn) for _ in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert failures == []
    arg, live = argument(), Recorder()
    streams.subscribe(BID_OFFER, ctx, arg, live)
    streams.deliver(BID_OFFER, arg, live)


# ---- Replay of the last text ----

@pytest.mark.parametrize("stream", STREAMS, ids=lambda s: s.name)
def test_a_new_subscriber_gets_the_last_text_at_once_only_where_the_stream_replays(
        ctx, streams, stream):
    arg = argument()
    live = Recorder()
    streams.subscribe(stream, ctx, arg, live)
    streams.deliver(stream, arg, live)

    late = Recorder()
    streams.subscribe(stream, ctx, arg, late)
    if stream.replays:
        assert late.calls == [(stream.text, threading.get_ident())]  # before subscribe returned
    else:
        assert late.calls == []


@pytest.mark.parametrize("stream", REPLAYING, ids=lambda s: s.name)
def test_the_replayed_text_is_forgotten_with_the_topics_last_subscription(ctx, streams, stream):
    arg = argument()
    channel = ctx["channel_id"]
    first = Recorder()
    first_key = streams.subscribe(stream, ctx, arg, first)
    streams.deliver(stream, arg, first)
    second = Recorder()
    second_key = streams.subscribe(stream, ctx, arg, second)

    q.unsubscribe(channel, first_key)  # the topic keeps a subscription, and its text
    third = Recorder()
    third_key = streams.subscribe(stream, ctx, arg, third)
    assert third.texts == [stream.text]

    q.unsubscribe(channel, second_key)
    q.unsubscribe(channel, third_key)
    fourth = Recorder()
    streams.subscribe(stream, ctx, arg, fourth)
    assert fourth.calls == []


def test_replayed_texts_cross_sessions_until_a_login_empties_them(login, identity, sandbox,
                                                                  streams):
    arg = argument()
    ctx = login()
    first = Recorder()
    first_key = streams.subscribe(PRICE_INFO, ctx, arg, first)
    streams.deliver(PRICE_INFO, arg, first)
    app_id, secret = identity
    other = q.login(app_id, secret, sandbox.app_code(f"pyother{os.getpid()}n{next(_codes)}"),
                    "SANDBOX", False)

    after_login = Recorder()
    streams.subscribe(PRICE_INFO, other, arg, after_login)
    assert after_login.calls == []
    streams.activate(PRICE_INFO, arg, after_login)
    # Only the other session receives the next text; a new subscriber of the first gets it.
    q.unsubscribe(ctx["channel_id"], first_key)
    streams.publish(PRICE_INFO, arg)
    after_login.wait_for(PRICE_INFO.text)
    from_other_session = Recorder()
    streams.subscribe(PRICE_INFO, ctx, arg, from_other_session)
    assert from_other_session.calls == [(PRICE_INFO.text, threading.get_ident())]


def test_a_failed_event_reaches_the_callable_but_is_not_replayed(sandbox, ctx, streams):
    arg = argument()
    before = Recorder()
    streams.subscribe(PRICE_INFO, ctx, arg, before)
    streams.deliver(PRICE_INFO, arg, before)
    cut(sandbox)
    before.wait_for(LOST)
    assert before.texts == [PRICE_INFO.text, LOST]

    after = Recorder()
    streams.subscribe(PRICE_INFO, ctx, arg, after)
    assert after.calls == [(PRICE_INFO.text, threading.get_ident())]


# ---- Lost connection ----

def test_a_lost_connection_reaches_every_subscriber_and_the_next_subscribe_reconnects(
        sandbox, ctx, streams, dispatcher):
    channel = ctx["channel_id"]
    subscribed = []
    for stream in (BID_OFFER, STREAM["equity_order"]):
        arg, recorder = argument(), Recorder()
        key = streams.subscribe(stream, ctx, arg, recorder)
        streams.activate(stream, arg, recorder)
        subscribed.append((stream, arg, key, recorder))

    cut(sandbox)
    for _, _, key, recorder in subscribed:
        recorder.wait_for(LOST)
        assert recorder.texts == [LOST]
        with pytest.raises(RuntimeError) as failed:
            q.unsubscribe(channel, key)
        assert str(failed.value) == "Internal Error: UnSubscribe mqtt not connect"
        assert q.is_subscribe(key)

    stream, arg, _, old = subscribed[0]
    again = Recorder()
    streams.subscribe(stream, ctx, arg, again)
    tokens = dispatcher.authorizations(TOKEN_PATH)
    assert len(tokens) == 2 and tokens[0] == tokens[1]  # the same access token asks again
    upgrades = dispatcher.authorizations(STREAM_PATH)
    assert len(upgrades) == 2 and upgrades[0] != upgrades[1]
    assert all(u.startswith("Bearer ") for u in upgrades)

    streams.deliver(stream, arg, again)
    assert old.texts == [LOST]  # dropped with the connection
    for _, _, key, _ in subscribed:  # connected again: the old keys go quietly
        assert q.unsubscribe(channel, key) is None
        assert not q.is_subscribe(key)


def test_old_keys_unsubscribed_after_a_reconnect_never_end_newer_subscriptions(
        sandbox, ctx, streams):
    """A lost connection frees every subscription of the session at once, and the next ones may
    take their places in memory. Unsubscribing the old keys once connected again (as the README
    advises) ends none of the new subscriptions, round after round."""
    channel = ctx["channel_id"]
    kept = [argument() for _ in range(8)]  # the same keys again in every round

    def subscribe_round():
        subscribed = []
        for arg in kept + [argument() for _ in range(8)]:
            recorder = Recorder()
            subscribed.append((arg, streams.subscribe(PRICE_INFO, ctx, arg, recorder), recorder))
        for arg, _, recorder in subscribed:
            streams.activate(PRICE_INFO, arg, recorder)
        return subscribed

    current = subscribe_round()
    for _ in range(6):
        cut(sandbox)
        for _, _, recorder in current:
            recorder.wait_for(LOST)
        new = subscribe_round()
        for _, key, _ in current:
            assert q.unsubscribe(channel, key) is None
            assert not q.is_subscribe(key)
        heard = [len(recorder.calls) for _, _, recorder in new]
        for arg, _, _ in new:
            streams.publish(PRICE_INFO, arg)
        for (arg, key, recorder), before in zip(new, heard):
            assert recorder.wait(
                lambda calls: any(t == PRICE_INFO.text for t, _ in calls[before:])), \
                f"{arg} was ended by an old key"
            assert q.is_subscribe(key)
        current = new


# ---- Refused subscription ----

def test_a_topic_the_broker_refuses_is_a_failed_event_at_every_subscribe(ctx, streams):
    """The sandbox's broker refuses the price topic of REFUSED in its answer to the subscription:
    the callable hears it once, each time it is subscribed, and the session's other stream goes
    on."""
    healthy_arg, healthy = argument(), Recorder()
    streams.subscribe(PRICE_INFO, ctx, healthy_arg, healthy)
    streams.activate(PRICE_INFO, healthy_arg, healthy)
    for _ in range(2):
        refused = Recorder()
        key = streams.subscribe(PRICE_INFO, ctx, REFUSED_SYMBOL, refused)
        refused.wait_for(REFUSED_TEXT)
        assert refused.texts == [REFUSED_TEXT]
        assert q.is_subscribe(key)  # until unsubscribed, as after a lost connection
        before = len(healthy.calls)
        streams.publish(PRICE_INFO, healthy_arg)
        assert healthy.wait(lambda calls: any(t == PRICE_INFO.text for t, _ in calls[before:]))


# ---- Refused stream token ----

def test_a_refused_stream_token_fails_every_subscribe_until_the_access_token_changes(
        login, streams, dispatcher):
    ctx = login()
    dispatcher.refuse_tokens(401, REFUSAL)
    refused = Recorder()
    held = sys.getrefcount(refused)
    for stream in (PRICE_INFO, STREAM["candlestick"]):
        assert runtime_error(lambda: streams.subscribe(stream, ctx, argument(), refused)) == REFUSAL
        assert len(dispatcher.requests(TOKEN_PATH)) == 1  # the second fails at once
    assert sys.getrefcount(refused) == held  # no table keeps the callable

    dispatcher.reset()
    ctx = login()  # the same session with a new access token
    arg, recorder = argument(), Recorder()
    streams.subscribe(PRICE_INFO, ctx, arg, recorder)
    assert len(dispatcher.requests(TOKEN_PATH)) == 1
    streams.activate(PRICE_INFO, arg, recorder)
    assert refused.calls == []


# ---- Callables that raise ----

def test_a_callable_that_raises_keeps_receiving_and_its_texts_are_not_replayed(
        ctx, streams, capfd):
    arg, other_arg = argument(), argument()
    raising, other = Recorder(then=fail_with), Recorder()
    streams.subscribe(PRICE_INFO, ctx, arg, raising)
    streams.subscribe(PRICE_INFO, ctx, other_arg, other)
    streams.activate(PRICE_INFO, arg, raising)
    streams.activate(PRICE_INFO, other_arg, other)
    streams.publish(PRICE_INFO, arg)
    streams.publish(PRICE_INFO, arg)
    # One connection, one delivery thread: once the other topic's event has arrived, the failures
    # before it have been written.
    streams.publish(PRICE_INFO, other_arg)
    other.wait_for(PRICE_INFO.text)
    assert raising.texts == [PRICE_INFO.text] * 2

    out = capfd.readouterr().out
    assert out.count("\nerror exception") == len(raising.calls)
    assert f"ValueError: refused {PRICE_INFO.text}\n" in out
    assert out.endswith("\nerror exception")

    late = Recorder()
    streams.subscribe(PRICE_INFO, ctx, arg, late)
    assert late.calls == []


def test_a_replay_that_raises_is_written_out_and_the_key_still_works(ctx, streams, capfd):
    arg = argument()
    live = Recorder()
    streams.subscribe(BID_OFFER, ctx, arg, live)
    streams.deliver(BID_OFFER, arg, live)
    capfd.readouterr()

    raising = Recorder(then=fail_with)
    key = streams.subscribe(BID_OFFER, ctx, arg, raising)
    assert raising.texts == [BID_OFFER.text]
    out = capfd.readouterr().out
    assert out.startswith(f"ValueError: refused {BID_OFFER.text}\n")
    assert out.endswith("\nerror exception") and out.count("error exception") == 1

    assert q.is_subscribe(key)
    streams.publish(BID_OFFER, arg)
    assert raising.wait(lambda calls: len(calls) == 2)
    assert raising.texts == [BID_OFFER.text] * 2
    q.unsubscribe(ctx["channel_id"], key)
    assert not q.is_subscribe(key)


def test_none_is_accepted_as_the_callable_and_its_events_are_written_out(ctx, streams, capfd):
    not_callable = "TypeError: 'NoneType' object is not callable\nerror exception"
    arg = argument()
    key = streams.subscribe(PRICE_INFO, ctx, arg, None)
    assert q.is_subscribe(key)
    # Every event reaches the subscriptions of its topic in the order they were made.
    witness = Recorder()
    streams.subscribe(PRICE_INFO, ctx, arg, witness)
    streams.deliver(PRICE_INFO, arg, witness)
    assert capfd.readouterr().out == not_callable * len(witness.calls)

    replayed_to_none = streams.subscribe(PRICE_INFO, ctx, arg, None)
    assert capfd.readouterr().out == not_callable
    assert q.is_subscribe(replayed_to_none)


# ---- Subscribing and unsubscribing from inside a callable ----

def test_a_callable_may_unsubscribe_itself(ctx, streams):
    arg = argument()
    channel = ctx["channel_id"]
    done = threading.Event()
    outcome = []
    key = None

    def end_itself(_):
        if not done.is_set():
            try:
                outcome.append(q.unsubscribe(channel, key))
            except RuntimeError as e:
                outcome.append(e)
            done.set()

    leaving, staying = Recorder(then=end_itself), Recorder()
    key = streams.subscribe(PRICE_INFO, ctx, arg, leaving)
    streams.subscribe(PRICE_INFO, ctx, arg, staying)
    streams.activate(PRICE_INFO, arg, staying)
    assert done.wait(WAIT_S), "the callable's unsubscribe did not return"
    assert outcome == [None]
    assert not q.is_subscribe(key)

    streams.publish(PRICE_INFO, arg)
    staying.wait_for(PRICE_INFO.text)
    assert len(leaving.calls) == 1


def test_a_callable_may_subscribe_from_inside(ctx, streams):
    outer_arg, inner_arg = argument(), argument()
    inner = Recorder()
    made = []
    done = threading.Event()

    def subscribe_inner(_):
        if not done.is_set():
            try:
                made.append(streams.subscribe(BID_OFFER, ctx, inner_arg, inner))
            finally:
                done.set()

    outer = Recorder(then=subscribe_inner)
    streams.subscribe(PRICE_INFO, ctx, outer_arg, outer)
    streams.activate(PRICE_INFO, outer_arg, outer)
    assert done.wait(WAIT_S), "the callable's subscribe did not return"
    assert len(made) == 1 and q.is_subscribe(made[0])
    streams.deliver(BID_OFFER, inner_arg, inner)


# ---- Keys ----

def test_unsubscribe_of_a_key_that_was_never_issued_does_nothing():
    assert q.unsubscribe("nobody,098,none", "123456") is None
    assert q.unsubscribe("nobody,098,none", "123456") is None
    assert not q.is_subscribe("123456")


def test_a_key_is_subscribed_until_unsubscribed_and_then_drops_its_callable(ctx, streams):
    recorder = Recorder()
    held = sys.getrefcount(recorder)
    key = streams.subscribe(STREAM["candlestick"], ctx, argument(), recorder)
    assert q.is_subscribe(key)
    assert sys.getrefcount(recorder) > held
    assert q.unsubscribe(ctx["channel_id"], key) is None
    assert not q.is_subscribe(key)
    assert sys.getrefcount(recorder) == held
    assert q.unsubscribe(ctx["channel_id"], key) is None


def test_subscriptions_made_back_to_back_get_different_keys_of_digits(ctx, streams):
    arg = argument()
    keys = [streams.subscribe(STREAM["equity_order"], ctx, arg, None) for _ in range(2)]
    assert keys[0] != keys[1]
    for key in keys:
        assert key.isdigit() and key.isascii() and 6 <= len(key) <= 14


# ---- Argument errors ----

@pytest.mark.parametrize("stream", STREAMS, ids=lambda s: s.name)
@pytest.mark.parametrize("not_callable", [5, "print"])
def test_a_last_argument_that_is_not_callable_is_a_type_error(ctx, stream, not_callable):
    with pytest.raises(TypeError):
        stream.subscribe(ctx, argument(), not_callable)


def test_a_context_without_rate_limit_fails_before_anything_is_asked(ctx, dispatcher):
    configuration = {k: v for k, v in ctx["configuration"].items() if k != "rate_limit"}
    for stream in STREAMS:
        with pytest.raises(RuntimeError) as failed:
            stream.subscribe({**ctx, "configuration": configuration}, argument(), Recorder())
        assert str(failed.value).startswith("KeyError")
        assert "'rate_limit'" in str(failed.value)
    assert dispatcher.requests(TOKEN_PATH) == []


@pytest.mark.parametrize("subscribe, wildcard", [
    (lambda c, f: q.subscribe_bid_offer(c, "A+B", f), "A+B"),
    (lambda c, f: q.subscribe_price_info(c, "#", f), "#"),
    (lambda c, f: q.subscribe_candlestick(c, "AOT", "1m/#", f), "1m/#"),
    (lambda c, f: q.subscribe_derivatives_order(c, "acc/+/x", f), "acc/+/x"),
    (lambda c, f: q.subscribe_equity_order(c, "acc#", f), "acc#"),
], ids=["bid_offer", "price_info", "candlestick interval", "derivatives_order", "equity_order"])
def test_a_wildcard_in_a_topic_is_refused_before_anything_is_asked(ctx, dispatcher, subscribe,
                                                                   wildcard):
    recorder = Recorder()
    held = sys.getrefcount(recorder)
    assert runtime_error(lambda: subscribe(ctx, recorder)) == (
        f'mqtt subscribe: the topic argument "{wildcard}" holds a wildcard ("+" or "#")')
    assert sys.getrefcount(recorder) == held
    assert dispatcher.requests(TOKEN_PATH) == []
    assert dispatcher.requests(STREAM_PATH) == []


@pytest.mark.parametrize("symbol, refusal", [
    ("P\x01T", 'mqtt subscribe: the topic argument "P\\u0001T" holds a control character (U+0001)'),
    ("PT\x7f", 'mqtt subscribe: the topic argument "PT\\u007F" holds a control character (U+007F)'),
    ("P\x00T", "mqtt subscribe: a topic argument holds a control character (U+0000)"),
    (b"P\xffT", 'mqtt subscribe: the topic argument "P\\xFFT" is not valid UTF-8 (byte \\xFF)'),
    ("A" * 65536, 'mqtt subscribe: the topic "proto/topic/bidofferv1/' + "A" * 41 +
     '..." is 65559 bytes long, over the 65535 bytes that MQTT allows'),
], ids=["C0", "DEL", "NUL", "invalid UTF-8", "too long"])
def test_a_symbol_that_mqtt_cannot_carry_is_refused_and_the_other_streams_go_on(
        ctx, streams, dispatcher, symbol, refusal):
    arg, live = argument(), Recorder()
    live_key = streams.subscribe(PRICE_INFO, ctx, arg, live)
    streams.activate(PRICE_INFO, arg, live)
    tokens = len(dispatcher.requests(TOKEN_PATH))

    refused = Recorder()
    held = sys.getrefcount(refused)
    assert runtime_error(lambda: q.subscribe_bid_offer(ctx, symbol, refused)) == refusal
    assert sys.getrefcount(refused) == held  # no table keeps the callable
    assert len(dispatcher.requests(TOKEN_PATH)) == tokens

    streams.publish(PRICE_INFO, arg)
    live.wait_for(PRICE_INFO.text)
    assert LOST not in live.texts
    assert q.is_subscribe(live_key)
