"""Refusals whose body is not UTF-8, as gateways send them, against the local sandbox broker: the
result dictionary comes back as for any refusal, through one function of each result shape, and a
refused login raises the text; the bytes that are not UTF-8 read as U+FFFD."""

import os

import pytest

import quillon_open_api as q

BROKER = "098"
CODE = "pyrefusalbodies{}".format(os.getpid())
ACCOUNT = "rb-{}".format(os.getpid())
INVESTOR = "/api/vamud/v1/{}/accounts/{}/".format(BROKER, ACCOUNT)
MARKETREP = "/api/vamud/v1/{}/mktrep/".format(BROKER)
CANDLES = "/api/techchart/v1/{}/candlesticks".format(BROKER)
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
