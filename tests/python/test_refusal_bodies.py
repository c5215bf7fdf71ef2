"""Refusals whose body is not UTF-8, as gateways send them, against the local sandbox broker: the
result dictionary comes back as for any refusal, through one function of each result shape, and a
refused login or subscription raises the text; the bytes that are not UTF-8 read as U+FFFD, in a
stream event's text too."""

import base64
import json
import os
import queue

import pytest

import quillon_open_api as q

BROKER = "098"
CODE = "pyrefusalbodies{}".format(os.getpid())
ACCOUNT = "rb-{}".format(os.getpid())
INVESTOR = "/api/vamud/v1/{}/accounts/{}/".format(BROKER, ACCOUNT)
MARKETREP = "/api/vamud/v1/{}/mktrep/".format(BROKER)
CANDLES = "/api/techchart/v1/{}/candlesticks".format(BROKER)
TOKEN = "/api/dispatcher/v1/{}/token".format(BROKER)
# Where the broker tells a session of the topics it refused to subscribe.
REJECTIONS = "$sys/u/_broker/_uref/error/subscribe"
PIN = "000000"
REPORT = ("S50H25", "0001", 12.5, 4, "Open", "T", "B", "S")
NO_CANDLES = {"last_sequence": 0, "time": [], "open": [], "high": [], "low": [], "close": [],
              "volume": []}

# status, body, the message; a C string ends at its first NUL, and so does the message
BODIES = [
    (502, b"<h1>Passerelle d\xe9faillante</h1>", u"<h1>Passerelle d\ufffdfaillante</h1>"),
    (400, b"bad \x80 request", u"bad \ufffd request"),
    (503, b"unavailable \xe9\x00\xff behind", u"unavailable \ufffd"),
]
BODY_IDS = ["Latin-1 page", "lone continuation byte", "NUL inside"]

# function, arguments after the context, method, path, "data" of a refusal
SHAPES = [
    (q.get_investor_derivatives_order, (ACCOUNT, 7), "GET", INVESTOR + "orders/7", {}),
    (q.get_investor_derivatives_orders, (ACCOUNT,), "GET", INVESTOR + "orders", []),
    (q.cancel_investor_derivatives_order, (ACCOUNT, 7, PIN), "PATCH",
     INVESTOR + "orders/7/cancel", {}),
    (q.place_marketrep_derivatives_trade_report, REPORT, "POST", MARKETREP + "orders/tradeReport",
     []),
    (q.get_candlesticks, ("1d", "PTT", 3, False, "", ""), "GET", CANDLES, NO_CANDLES),
]
SHAPE_IDS = [s[0].__name__ for s in SHAPES]


@pytest.mark.parametrize("status, body, message", BODIES, ids=BODY_IDS)
@pytest.mark.parametrize("function, args, method, path, empty", SHAPES, ids=SHAPE_IDS)
def test_a_refusal_body_that_is_not_utf8_is_decoded_with_replacements(
        ctx, broker, function, args, method, path, empty, status, body, message):
    broker.script(method, path, status, body)
    assert function(ctx, *args) == {"success": False, "status_code": status, "data": empty,
                                    "message": message}


@pytest.mark.parametrize("status, body, message", BODIES, ids=BODY_IDS)
def test_a_refused_login_raises_the_text_decoded_with_replacements(identity, broker, status, body,
                                                                   message):
    app_id, secret = identity
    code = CODE + "refused"
    broker.script("POST", "/api/kiv/v1/{}/broker-apps/{}/login".format(BROKER, code), status,
                  body)
    with pytest.raises(RuntimeError) as refused:
        q.login(app_id, secret, code, "SANDBOX", False)
    assert str(refused.value) == message


# function, the arguments between the context and the callable
SUBSCRIBES = [
    (q.subscribe_bid_offer, ("PTT",)),
    (q.subscribe_price_info, ("PTT",)),
    (q.subscribe_candlestick, ("PTT", "1m")),
    (q.subscribe_derivatives_order, (ACCOUNT,)),
    (q.subscribe_equity_order, (ACCOUNT,)),
]
SUBSCRIBE_IDS = [s[0].__name__ for s in SUBSCRIBES]


@pytest.mark.parametrize("status, body, message", BODIES, ids=BODY_IDS)
@pytest.mark.parametrize("subscribe, args", SUBSCRIBES, ids=SUBSCRIBE_IDS)
def test_a_refused_stream_token_raises_the_text_decoded_with_replacements(
        identity, sandbox, broker, subscribe, args, status, body, message):
    # A session of its own: a refused token fails its session's subscribes until the next login.
    app_id, secret = identity
    code = sandbox.app_code("{}{}{}".format(CODE, subscribe.__name__, status))
    session = q.login(app_id, secret, code, "SANDBOX", False)
    broker.script("GET", TOKEN, status, body)
    with pytest.raises(RuntimeError) as refused:
        subscribe(session, *args, None)
    assert type(refused.value) is RuntimeError
    assert str(refused.value) == message


def test_a_topic_refusal_that_is_not_utf8_reaches_the_callable_decoded(ctx, sandbox):
    symbol = "RB{}".format(os.getpid())
    rejection = (b'{"messageID":1,"rejectSubscriptions":[{"topicFilter":"proto/topic/infov1/'
                 + symbol.encode() + b'","errorMessage":"Passerelle d\xe9faillante"}]}')
    events = queue.Queue()
    key = q.subscribe_price_info(ctx, symbol, events.put)
    try:
        # Published again until it arrives: the session hears the broker's refusals only once
        # its stream connection has subscribed to them.
        for _ in range(40):
            sandbox.control("POST", "/control/publish", {
                "topic": REJECTIONS, "payload_b64": base64.b64encode(rejection).decode()})
            try:
                text = events.get(timeout=0.25)
                break
            except queue.Empty:
                pass
        else:
            pytest.fail("the refusal never reached the callable")
    finally:
        q.unsubscribe(ctx["channel_id"], key)
    assert json.loads(text) == {"is_success": False, "data": None,
                                "message": u"Passerelle d\ufffdfaillante"}
