"""The module quillon_open_api as a Python program uses it, against the local sandbox broker:
login, the context dictionary, the calling conventions and the equity order functions."""

import base64
import json
import os
import re
import subprocess
import threading
import time

import pytest

import quillon_open_api as q

BROKER = "098"
CODE = f"pymodule{os.getpid()}"
ACCOUNT = f"py-{os.getpid()}"
INVESTOR = f"/api/vamu/v1/{BROKER}/accounts/{ACCOUNT}/"
MARKETREP = f"/api/vamu/v1/{BROKER}/mktrep/"
PIN = "000000"
REFUSAL = "refused by the test broker"


# ---- Set-up ----

def body_of(record):
    raw = base64.b64decode(record["body_b64"])
    return json.loads(raw) if raw else None


# ---- Module ----

def test_module_loads_the_core_from_its_own_directory():
    assert q.__doc__.splitlines()[0] == "pybind11 quillon_open_api"
    core = os.path.join(os.path.dirname(q.__file__), "QuillonInterfacePY.so")
    assert os.path.exists(core)
    dynamic = subprocess.run(["readelf", "-d", q.__file__], capture_output=True, text=True,
                             check=True).stdout
    assert "Library runpath: [$ORIGIN]" in dynamic
    assert "Shared library: [QuillonInterfacePY.so]" in dynamic


# ---- Login ----

def test_login_returns_the_context_dictionary(ctx, identity):
    app_id, _ = identity
    assert list(ctx) == ["channel_id", "configuration"]
    assert ctx["channel_id"] == f"{app_id},{BROKER},{CODE}"
    assert list(ctx["configuration"].items()) == [
        ("enable_queue", False), ("daemon_type", "STAND_ALONE"), ("max_torelation", 0),
        ("rate_limit", 0)]


@pytest.mark.parametrize("switch, shown", [(True, True), (0, False), (None, False), (1, True)])
def test_login_echoes_the_queue_switch(identity, sandbox, switch, shown):
    app_id, secret = identity
    # A session of its own: a new login replaces the session of its channel, queue switch and all.
    result = q.login(app_id, secret, sandbox.app_code(CODE + "queue"), "SANDBOX", switch)
    assert result["configuration"]["enable_queue"] is shown


def _threads_once_at_most(limit):
    """This process's thread count, once it is at most limit (or after 10 s): a thread told to
    end is gone a moment later."""
    deadline = time.monotonic() + 10
    while len(os.listdir("/proc/self/task")) > limit and time.monotonic() < deadline:
        time.sleep(0.002)
    return len(os.listdir("/proc/self/task"))


def test_logging_in_again_adds_no_thread(identity, sandbox):
    app_id, secret = identity
    q.login(app_id, secret, sandbox.app_code(CODE + "again"), "SANDBOX", False)
    threads = len(os.listdir("/proc/self/task"))
    for _ in range(20):
        q.login(app_id, secret, CODE + "again", "SANDBOX", False)
    assert _threads_once_at_most(threads) <= threads


def test_refused_login_raises_the_brokers_text(identity, broker):
    app_id, secret = identity
    code = CODE + "refused"
    broker.script("POST", f"/api/kiv/v1/{BROKER}/broker-apps/{code}/login", 401,
                  "denied by the test broker")
    with pytest.raises(RuntimeError) as refused:
        q.login(app_id, secret, code, "SANDBOX", False)
    assert str(refused.value) == "denied by the test broker"


def test_a_login_with_a_code_that_is_not_the_applications_is_refused(identity, broker):
    # A mistyped code: the broker refuses it, rather than a session whose streams stay silent.
    app_id, secret = identity
    code = CODE + "unknown"  # never added to the application's codes
    with pytest.raises(RuntimeError) as refused:
        q.login(app_id, secret, code, "SANDBOX", False)
    body = json.loads(str(refused.value))
    assert body["code"] == "SBX-401005"
    assert body["message"] == (
        f'Unknown application code "{code}" for the application "{app_id}": log in with the code '
        "registered for it (the sandbox's is QUILLON_APP_CODE in .sandbox/env)")
    [login] = broker.requests(f"/api/kiv/v1/{BROKER}/broker-apps/{code}/")
    assert login["path"].endswith("/login")


def test_login_that_the_core_cannot_carry_out_is_an_internal_error(identity):
    app_id, _ = identity
    with pytest.raises(RuntimeError) as failed:
        q.login(app_id, "not a secret", CODE, "SANDBOX", False)
    assert str(failed.value).startswith("Internal Error: ")


SECRET_FORM = (
    'padded standard Base64 (A-Z, a-z, 0-9, "+" and "/"; a length that is a multiple of 4; "=" '
    "only as padding at the end) of the application's P-256 private key, a big-endian number from "
    '1 to the curve\'s order less 1: 44 characters ending in "=" for the 32-byte key the broker '
    "issues")


@pytest.mark.parametrize("secret, reason", [
    ("", "it is empty"),
    ("AAAAA", "base64: length 5 is not a multiple of 4"),
    ("A" * 43, "base64: length 43 is not a multiple of 4"),
    ("AAAA\nAAA", "base64: illegal character at offset 4"),
    ("A" * 40 + "-_E=", "base64: illegal character at offset 40"),
    ("AA==AAAA", "base64: misplaced padding at offset 2"),
    ("A" * 43 + "=", "ecdsa: private key out of range for P-256"),
    ("/////wAAAAD//////////7zm+q2nF56E87nKwvxjJVE=", "ecdsa: private key out of range for P-256"),
])
def test_a_malformed_secret_is_refused_with_its_form_before_anything_is_sent(
        sandbox, identity, secret, reason):
    app_id, _ = identity
    def sent():
        return len(sandbox.control("GET", "/control/requests?prefix=/")["requests"])
    before = sent()
    with pytest.raises(RuntimeError) as malformed:
        q.login(app_id, secret, CODE + "malformed", "SANDBOX", False)
    assert str(malformed.value) == (
        f"Internal Error: the application secret is malformed ({reason}); app_secret must be "
        + SECRET_FORM)
    assert not secret or secret not in str(malformed.value)
    assert sent() == before
    # help() states the same form.
    assert SECRET_FORM in " ".join(q.login.__doc__.split())


@pytest.mark.parametrize("args, kwargs", [
    (("id", "secret", "code", "SANDBOX"), {}),
    (("id", "secret", "code", "SANDBOX", False, 1), {}),
    (("id", "secret", 7, "SANDBOX", False), {}),
    (("id", "secret", "code", "SANDBOX", "yes"), {}),
    (("id", "secret", "code", None, False), {}),
    ((), {"app_id": "id", "app_secret": "s", "app_code": "c", "broker_id": "SANDBOX",
          "enable_queue": False}),
    (("id", "secret", "code", "SANDBOX"), {"enable_queue": False}),
])
def test_login_with_a_wrong_signature_is_a_type_error(args, kwargs):
    with pytest.raises(TypeError) as wrong:
        q.login(*args, **kwargs)
    assert "login(): incompatible function arguments" in str(wrong.value)


# ---- Context dictionary ----

def _with(ctx, channel=..., **configuration):
    """A copy of ctx with values replaced; a value of ... removes the key."""
    out = {"channel_id": ctx["channel_id"], "configuration": dict(ctx["configuration"])}
    if channel is not ...:
        out["channel_id"] = channel
    for key, value in configuration.items():
        out["configuration"][key] = value
    out["configuration"] = {k: v for k, v in out["configuration"].items() if v is not ...}
    return out


def _without(ctx, key):
    out = dict(ctx)
    del out[key]
    return out


class _Mapping:
    """Not a dict, but answers lookups by key."""

    def __init__(self, values):
        self._values = values

    def __getitem__(self, key):
        return self._values[key]


class _DictSubclass(dict):
    pass


CONTEXT_CASES = [
    # name, make(ctx), expected exception type, text it must contain
    ("unchanged", lambda c: c, None, None),
    ("extra keys", lambda c: {**c, "extra": 1}, None, None),
    ("queue switch None", lambda c: _with(c, enable_queue=None), None, None),
    ("queue switch 1", lambda c: _with(c, enable_queue=1), None, None),
    ("dict subclass", lambda c: _DictSubclass(c), None, None),
    ("configuration a mapping",
     lambda c: {"channel_id": c["channel_id"], "configuration": _Mapping(c["configuration"])},
     None, None),
    ("no rate_limit", lambda c: _with(c, rate_limit=...), KeyError, "rate_limit"),
    ("no enable_queue", lambda c: _with(c, enable_queue=...), KeyError, "enable_queue"),
    ("no daemon_type", lambda c: _with(c, daemon_type=...), KeyError, "daemon_type"),
    ("no channel_id", lambda c: _without(c, "channel_id"), KeyError, "channel_id"),
    ("no configuration", lambda c: _without(c, "configuration"), KeyError, "configuration"),
    ("max_torelation float", lambda c: _with(c, max_torelation=2.0), RuntimeError,
     'the context\'s "max_torelation" must be int, not float'),
    ("rate_limit past 32 bits", lambda c: _with(c, rate_limit=2**31), RuntimeError,
     'the context\'s "rate_limit" must be int in the 32-bit signed range '
     "(-2147483648 to 2147483647)"),
    ("queue switch text", lambda c: _with(c, enable_queue="yes"), RuntimeError,
     'the context\'s "enable_queue" must be bool, not str'),
    ("channel None", lambda c: _with(c, channel=None), RuntimeError,
     'the context\'s "channel_id" must be str, not NoneType'),
    ("channel not UTF-8", lambda c: _with(c, channel="\ud800"), RuntimeError,
     'the context\'s "channel_id" must be str that can be encoded as UTF-8'),
    ("daemon type a number", lambda c: _with(c, daemon_type=3), RuntimeError,
     'the context\'s "daemon_type" must be str, not int'),
]


@pytest.mark.parametrize("make, raised, text", [c[1:] for c in CONTEXT_CASES],
                         ids=[c[0] for c in CONTEXT_CASES])
def test_context_dictionary_conversion(ctx, broker, make, raised, text):
    broker.script("GET", INVESTOR + "orders", 200, [])
    if raised is None:
        assert q.get_investor_equity_orders(make(ctx), ACCOUNT)["success"] is True
        return
    with pytest.raises(raised) as failed:
        q.get_investor_equity_orders(make(ctx), ACCOUNT)
    assert type(failed.value) is raised
    assert text in str(failed.value)
    assert broker.requests(INVESTOR) == []  # refused before the core is called


@pytest.mark.parametrize("not_a_dict", [None, [], "ctx", _Mapping({})])
def test_context_that_is_not_a_dict_is_a_type_error(not_a_dict):
    with pytest.raises(TypeError):
        q.get_investor_equity_orders(not_a_dict, ACCOUNT)


def test_keyword_arguments_are_refused(ctx):
    with pytest.raises(TypeError):
        q.get_investor_equity_orders(ctx, account_no=ACCOUNT)
    with pytest.raises(TypeError):
        q.get_marketrep_equity_orders(contextDict=ctx)


def _received(sandbox, prefix="/"):
    """How many requests the sandbox's broker has received under the prefix."""
    return len(sandbox.control("GET", "/control/requests?prefix=" + prefix)["requests"])


# A C string ends at its first NUL: the core would send a shorter text than the caller gave (an
# order on another account, a PIN or a secret that is not the caller's). Every kind of text is
# refused before anything is sent, its value never shown.
NUL = "\0tail-never-shown"
NUL_REFUSED = "must be str without NUL characters"
NUL_CASES = [
    # name, call(ctx, identity), exception type, text it ends with (before " (a C string ...")
    ("account", lambda c, i: q.get_investor_equity_orders(c, ACCOUNT + NUL),
     TypeError, "get_investor_equity_orders(): incompatible function arguments: argument 2 "
     "(account_no) " + NUL_REFUSED),
    ("symbol", lambda c, i: q.place_investor_equity_order(c, ACCOUNT, "PTT" + NUL, 34.25, 100,
                                                          "Buy", PIN, *PLACE_TAIL),
     TypeError, "argument 3 (symbol) " + NUL_REFUSED),
    ("PIN", lambda c, i: q.place_investor_equity_order(c, ACCOUNT, "PTT", 34.25, 100, "Buy",
                                                       PIN + NUL, *PLACE_TAIL),
     TypeError, "argument 7 (pin) " + NUL_REFUSED),
    ("order number text", lambda c, i: q.cancel_investor_equity_order(c, ACCOUNT, "EQ-1" + NUL,
                                                                      PIN),
     TypeError, "argument 3 (order_no) " + NUL_REFUSED),
    ("app secret", lambda c, i: q.login(i[0], i[1] + NUL, CODE, "SANDBOX", False),
     TypeError, "login(): incompatible function arguments: argument 2 (app_secret) "
     + NUL_REFUSED),
    ("list element", lambda c, i: q.cancel_investor_equity_orders(c, ACCOUNT, ["EQ-1", "EQ" + NUL],
                                                                  PIN),
     TypeError, "argument 3 (order_nos) must be a sequence of str without NUL characters"),
    ("channel id in the context", lambda c, i: q.get_investor_equity_orders(
        _with(c, channel=c["channel_id"] + NUL), ACCOUNT),
     RuntimeError, 'the context\'s "channel_id" must be str without NUL characters'),
    ("context value", lambda c, i: q.get_investor_equity_orders(
        _with(c, daemon_type="STAND_ALONE" + NUL), ACCOUNT),
     RuntimeError, 'the context\'s "daemon_type" must be str without NUL characters'),
    ("channel id of a subscription", lambda c, i: q.subscribe_price_info(
        _with(c, channel=c["channel_id"] + NUL), "AOT", None),
     RuntimeError, 'the context\'s "channel_id" must be str without NUL characters'),
    ("symbol of a subscription", lambda c, i: q.subscribe_price_info(c, "AOT" + NUL, None),
     RuntimeError, "mqtt subscribe: a topic argument holds a control character (U+0000)"),
    ("channel id to unsubscribe", lambda c, i: q.unsubscribe(c["channel_id"] + NUL, "1"),
     RuntimeError, "unsubscribe(): argument 1 " + NUL_REFUSED),
    ("subscribe key", lambda c, i: q.unsubscribe(c["channel_id"], "1" + NUL),
     RuntimeError, "unsubscribe(): argument 2 " + NUL_REFUSED),
]


@pytest.mark.parametrize("call, raised, text", [c[1:] for c in NUL_CASES],
                         ids=[c[0] for c in NUL_CASES])
def test_a_text_holding_nul_is_refused_before_anything_is_sent(ctx, identity, sandbox, call,
                                                               raised, text):
    sent = _received(sandbox)
    with pytest.raises(raised) as refused:
        call(ctx, identity)
    assert type(refused.value) is raised
    shown = str(refused.value)
    assert text in shown
    assert "never-shown" not in shown and identity[1] not in shown
    assert _received(sandbox) == sent


def test_the_interpreter_lock_is_released_during_the_core_call(ctx, broker):
    delay_ms = 1500
    broker.script("GET", INVESTOR + "orders", 200, [], delay_ms=delay_ms)
    results = []

    def call():
        results.append(q.get_investor_equity_orders(ctx, ACCOUNT))

    threads = [threading.Thread(target=call) for _ in range(2)]
    ticks = 0
    start = time.monotonic()
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        ticks += 1  # this thread runs while both calls wait in the core
        time.sleep(0.01)
    elapsed = time.monotonic() - start
    assert [r["success"] for r in results] == [True, True]
    assert elapsed < 1.7 * delay_ms / 1000, f"the calls took {elapsed:.2f} s: one after the other"
    assert ticks > 10


def test_core_error_is_internal_error(ctx):
    # A channel that no login returned: the core finds no session.
    with pytest.raises(RuntimeError) as failed:
        q.get_investor_equity_orders(_with(ctx, channel="nobody,098,none"), ACCOUNT)
    assert str(failed.value).startswith("Internal Error: ")


# ---- Equity orders ----

ORDER_JSON = {
    "accountNo": ACCOUNT, "balance": 100, "canCancel": True, "canChangeAccount": False,
    "canChangePriceVol": True, "canChangeTrusteeId": False, "cancelId": "", "cancelTime": "",
    "cancelled": 0, "counterPartyMember": "", "enterId": "trader-1", "entryTime":
    "2024-05-02T09:15:00Z", "icebergVol": 0, "matched": 20, "nvdrFlag": "N", "orderNo": "EQ-1",
    "orderType": "Normal", "price": 34.25, "priceType": "Limit", "rejectCode": 0,
    "rejectReason": "", "qulOrderNo": "Q-1", "showOrderStatus": "O",
    "showOrderStatusMeaning": "Open", "side": "Buy", "status": "O", "symbol": "PTT",
    "tradeDate": "2024-05-02", "tradeReport": False, "tradeReportType": "", "tradeTime": "",
    "validity": "Day", "version": 3, "vol": 120,
}
ORDER = {
    "can_cancel": True, "can_change_account": False, "account_no": ACCOUNT, "balance": 100,
    "cancel_id": "", "cancel_time": "", "cancelled": 0, "counter_party_member": "",
    "enter_id": "trader-1", "entry_time": "2024-05-02T09:15:00Z", "iceberg_vol": 0,
    "matched": 20, "nvdr_flag": "N", "order_no": "EQ-1", "order_type": "Normal",
    "price": 34.25, "price_type": "Limit", "reject_code": 0, "reject_reason": "",
    "qul_order_no": "Q-1", "show_order_status": "O", "show_order_status_meaning": "Open",
    "side": "Buy", "status": "O", "symbol": "PTT", "trade_date": "2024-05-02",
    "trade_report_type": "", "trade_time": "", "validity": "Day", "version": 3, "vol": 120,
    "can_change_price_vol": True, "can_change_trustee_id": False, "trade_report": False,
}
ORDER_2_JSON = {**ORDER_JSON, "orderNo": "EQ-2", "side": "Sell", "price": 35}
ORDER_2 = {**ORDER, "order_no": "EQ-2", "side": "Sell", "price": 35.0}
CANCEL_JSON = {"results": [
    {"errorResponse": {"code": "", "message": ""}, "httpStatus": "OK", "httpStatusCode": 200,
     "orderNo": "EQ-1"},
    {"errorResponse": {"code": "E404", "message": "no such order"}, "httpStatus": "Not Found",
     "httpStatusCode": 404, "orderNo": "EQ-2"}]}
CANCEL = [
    {"error_response": {"code": "", "message": ""}, "http_status": "OK",
     "http_status_code": 200, "order_no": "EQ-1"},
    {"error_response": {"code": "E404", "message": "no such order"},
     "http_status": "Not Found", "http_status_code": 404, "order_no": "EQ-2"}]

PLACE_ARGS = ("PTT", 34.25, 100, "Buy")
PLACE_TAIL = ("Limit", "Day", "Individual", "Local", True, 300, False)
PLACE_BODY = {"symbol": "PTT", "price": 34.25, "volume": 100, "side": "Buy", "priceType": "Limit",
              "validityType": "Day", "clientType": "Individual", "trusteeIdType": "Local",
              "priceNotNUllWhenPriceTypeIsLIMIT": True, "qtyOpen": 300}

# function, arguments after the context, method, path, answer status, answer body,
# "data" on success, empty "data", whether the function returns data, part of the body sent
EQUITY_CASES = [
    (q.get_investor_equity_order, (ACCOUNT, "EQ-1"), "GET", INVESTOR + "orders/EQ-1", 200,
     ORDER_JSON, ORDER, {}, True, None),
    (q.get_investor_equity_orders, (ACCOUNT,), "GET", INVESTOR + "orders", 200,
     [ORDER_JSON, ORDER_2_JSON], [ORDER, ORDER_2], [], True, None),
    (q.place_investor_equity_order, (ACCOUNT, *PLACE_ARGS, PIN, *PLACE_TAIL), "POST",
     INVESTOR + "orders", 200, {"orderNo": "EQ-9"}, {"order_no": "EQ-9"}, {}, True,
     {**PLACE_BODY, "pin": PIN}),
    (q.cancel_investor_equity_orders, (ACCOUNT, ["EQ-1", "EQ-2"], PIN), "PATCH",
     INVESTOR + "cancel", 207, CANCEL_JSON, CANCEL, [], True,
     {"orders": ["EQ-1", "EQ-2"], "pin": PIN}),
    (q.cancel_investor_equity_order, (ACCOUNT, "EQ-1", PIN), "PATCH",
     INVESTOR + "orders/EQ-1/cancel", 200, "", {}, {}, False, {"pin": PIN}),
    (q.change_investor_equity_order, (ACCOUNT, "EQ-1", 35.5, 200, PIN, "Limit", 50, "Local",
                                      True),
     "PATCH", INVESTOR + "orders/EQ-1/change", 200, "", {}, {}, False,
     {"newPrice": 35.5, "newVolume": 200, "pin": PIN, "newPriceType": "Limit",
      "newIcebergVolume": 50, "newTrusteeIdType": "Local", "bypassWarning": True}),
    (q.get_marketrep_equity_order, ("EQ-1",), "GET", MARKETREP + "orders/EQ-1", 200,
     ORDER_JSON, ORDER, {}, True, None),
    (q.get_marketrep_equity_orders, (), "GET", MARKETREP + "orders", 200,
     [ORDER_2_JSON, ORDER_JSON], [ORDER_2, ORDER], [], True, None),
    (q.get_marketrep_equity_orders_by_account_no, (ACCOUNT,), "GET",
     MARKETREP + f"accounts/{ACCOUNT}/orders", 200, [ORDER_JSON], [ORDER], [], True, None),
    (q.place_marketrep_equity_order, (ACCOUNT, *PLACE_ARGS, *PLACE_TAIL), "POST",
     MARKETREP + f"accounts/{ACCOUNT}/orders", 200, {"orderNo": "EQ-10"},
     {"order_no": "EQ-10"}, {}, True, PLACE_BODY),
    (q.cancel_marketrep_equity_orders, (ACCOUNT, ("EQ-1", "EQ-2")), "PATCH",
     MARKETREP + f"accounts/{ACCOUNT}/cancel", 200, CANCEL_JSON, CANCEL, [], True,
     ["EQ-1", "EQ-2"]),
    (q.cancel_marketrep_equity_order, (ACCOUNT, "EQ-1"), "PATCH",
     MARKETREP + f"accounts/{ACCOUNT}/orders/EQ-1/cancel", 200, "", {}, {}, False, None),
    (q.change_marketrep_equity_order, (ACCOUNT, "EQ-1", "ACC-2", 35.5, 200, 50, "Limit", "Local",
                                       True, True),
     "PATCH", MARKETREP + f"accounts/{ACCOUNT}/orders/EQ-1/change", 200, "", {}, {}, False,
     {"newAccountNo": "ACC-2", "newPrice": 35.5, "newVolume": 200, "newIcebergVolume": 50,
      "newPriceType": "Limit", "newTrusteeIdType": "Local",
      "newPriceNotNullWhenNewPriceTypeIsLIMIT": True, "bypassWarning": True}),
]
EQUITY_IDS = [c[0].__name__ for c in EQUITY_CASES]


STREAM_FUNCTIONS = ["subscribe_bid_offer", "subscribe_price_info", "subscribe_candlestick",
                    "subscribe_derivatives_order", "subscribe_equity_order"]


INVESTOR_DERIVATIVES = ["get_investor_derivatives_order", "get_investor_derivatives_orders",
                        "place_investor_derivatives_order", "cancel_investor_derivatives_orders",
                        "cancel_investor_derivatives_order", "change_investor_derivatives_order"]
MARKETREP_DERIVATIVES = ["get_marketrep_derivatives_order", "get_marketrep_derivatives_orders",
                         "get_marketrep_derivatives_orders_by_account_no",
                         "place_marketrep_derivatives_order",
                         "cancel_marketrep_derivatives_orders",
                         "cancel_marketrep_derivatives_order",
                         "change_marketrep_derivatives_order",
                         "place_marketrep_derivatives_trade_report"]


# Every function of the module, in the order in which it registers them.
MODULE_ORDER = [
    "login", "unsubscribe", "is_subscribe", "get_investor_derivatives_account_info",
    "get_investor_derivatives_order", "get_investor_derivatives_orders",
    "place_investor_derivatives_order", "cancel_investor_derivatives_orders",
    "cancel_investor_derivatives_order", "change_investor_derivatives_order",
    "get_investor_derivatives_portfolios", "get_investor_derivatives_trades",
    "get_investor_equity_account_info", "get_investor_equity_order", "get_investor_equity_orders",
    "place_investor_equity_order", "cancel_investor_equity_orders", "cancel_investor_equity_order",
    "change_investor_equity_order", "get_investor_equity_portfolios", "get_investor_equity_trades",
    "get_marketrep_derivatives_account_info", "get_marketrep_derivatives_order",
    "get_marketrep_derivatives_orders", "get_marketrep_derivatives_orders_by_account_no",
    "place_marketrep_derivatives_order", "cancel_marketrep_derivatives_orders",
    "cancel_marketrep_derivatives_order", "change_marketrep_derivatives_order",
    "get_marketrep_derivatives_portfolios", "get_marketrep_derivatives_trades",
    "place_marketrep_derivatives_trade_report", "get_marketrep_equity_account_info",
    "get_marketrep_equity_order", "get_marketrep_equity_orders",
    "get_marketrep_equity_orders_by_account_no", "place_marketrep_equity_order",
    "cancel_marketrep_equity_orders", "cancel_marketrep_equity_order",
    "change_marketrep_equity_order", "get_marketrep_equity_portfolios",
    "get_marketrep_equity_trades", "subscribe_bid_offer", "subscribe_price_info",
    "subscribe_candlestick", "subscribe_derivatives_order", "subscribe_equity_order",
    "get_candlesticks",
]


def test_every_function_is_registered_in_order():
    names = [n for n in vars(q) if not n.startswith("__")]
    assert len(MODULE_ORDER) == 48
    assert names == MODULE_ORDER
    assert {"login", "unsubscribe", "is_subscribe", *INVESTOR_DERIVATIVES, *EQUITY_IDS,
            *MARKETREP_DERIVATIVES, *STREAM_FUNCTIONS, "get_candlesticks"} <= set(names)


@pytest.mark.parametrize("function, args, method, path, status, answer, data, empty, "
                         "returns_data, sent", EQUITY_CASES, ids=EQUITY_IDS)
def test_equity_success(ctx, broker, function, args, method, path, status, answer, data, empty,
                        returns_data, sent):
    broker.script(method, path, status, answer)
    result = function(ctx, *args)
    assert list(result) == ["success", "status_code", "data", "message"]
    assert result == {"success": True, "status_code": status, "data": data, "message": ""}
    if isinstance(data, dict) and data:
        assert list(result["data"]) == list(data)  # keys in the record's order
    records = broker.requests(path)
    assert [(r["method"], r["path"]) for r in records] == [(method, path)]
    if isinstance(sent, dict):
        body = body_of(records[0])
        assert {k: body.get(k) for k in sent} == sent
    elif sent is not None:
        assert body_of(records[0]) == sent


@pytest.mark.parametrize("function, args, method, path, status, answer, data, empty, "
                         "returns_data, sent", EQUITY_CASES, ids=EQUITY_IDS)
def test_equity_refusal(ctx, broker, function, args, method, path, status, answer, data, empty,
                        returns_data, sent):
    broker.script(method, path, 400, REFUSAL)
    result = function(ctx, *args)
    assert list(result) == ["success", "status_code", "data", "message"]
    assert result == {"success": False, "status_code": 400, "data": empty, "message": REFUSAL}
    assert type(result["data"]) is type(empty)


def test_changes_and_single_cancels_pass_the_message_on_as_it_came(ctx, broker):
    # The broker's body on a 200 is not read: the core's message is "" and reaches Python as is.
    broker.script("PATCH", INVESTOR + "orders/EQ-1/cancel", 200, "accepted, thank you")
    result = q.cancel_investor_equity_order(ctx, ACCOUNT, "EQ-1", PIN)
    assert result == {"success": True, "status_code": 200, "data": {}, "message": ""}


def test_batch_cancel_of_no_orders_is_an_internal_fault_and_sends_nothing(ctx, broker):
    for call in (lambda: q.cancel_investor_equity_orders(ctx, ACCOUNT, [], PIN),
                 lambda: q.cancel_marketrep_equity_orders(ctx, ACCOUNT, [])):
        with pytest.raises(RuntimeError) as failed:
            call()
        assert str(failed.value) == ("Internal Error: order_nos is empty: a batch cancel names at "
                                     "least one order; nothing was sent")
    assert broker.requests(INVESTOR) == []
    assert broker.requests(MARKETREP + f"accounts/{ACCOUNT}/") == []


@pytest.mark.parametrize("order_nos", ["EQ-1", b"EQ-1", ["EQ-1", None], ["EQ-1", 2], None])
def test_batch_cancel_order_numbers_must_be_a_sequence_of_texts(ctx, order_nos):
    with pytest.raises(TypeError):
        q.cancel_marketrep_equity_orders(ctx, ACCOUNT, order_nos)


def test_numbers_convert_as_the_binding_library_does(ctx, broker):
    path = INVESTOR + "orders"
    broker.script("POST", path, 200, {"orderNo": "EQ-9"})
    with pytest.raises(TypeError):
        q.place_investor_equity_order(ctx, ACCOUNT, "PTT", 34.25, 2**31, "Buy", PIN, *PLACE_TAIL)
    with pytest.raises(TypeError):
        q.place_investor_equity_order(ctx, ACCOUNT, "PTT", 34.25, 100.0, "Buy", PIN, *PLACE_TAIL)
    assert broker.requests(path) == []

    result = q.place_investor_equity_order(ctx, ACCOUNT, "PTT", 10, 2**31 - 1, "Buy", PIN,
                                           *PLACE_TAIL)
    assert result["data"] == {"order_no": "EQ-9"}
    body = body_of(broker.requests(path)[0])
    assert body["volume"] == 2**31 - 1
    assert body["price"] == 10 and isinstance(body["price"], (int, float))


def test_order_numbers_are_sent_as_one_path_segment(ctx, broker):
    broker.script("GET", MARKETREP + "orders/12%2F3", 200, ORDER_JSON)
    assert q.get_marketrep_equity_order(ctx, "12/3")["data"] == ORDER


# ---- Argument errors ----

SECRET_TEXT = "s3cr3t-never-shown"
SECRET_PIN = "864209"


# A value of the right type that the C argument still cannot take says why.
RANGE_32 = "must be int in the 32-bit signed range (-2147483648 to 2147483647)"
NOT_UTF8 = "must be str that can be encoded as UTF-8 (it holds a lone surrogate)"
BEYOND_DOUBLE = ("must be float, or int within the range of a C double (magnitude up to about "
                 "1.8e308): this int is out of range")
WHY_CASES = [
    # name, function, arguments, the text's end
    ("int past 32 bits", "place_investor_equity_order",
     ({}, "ACC", "PTT", 34.25, 2**31, "Buy", SECRET_PIN) + PLACE_TAIL,
     "argument 5 (volume) " + RANGE_32),
    ("int below 32 bits", "place_investor_equity_order",
     ({}, "ACC", "PTT", 34.25, -2**31 - 1, "Buy", SECRET_PIN) + PLACE_TAIL,
     "argument 5 (volume) " + RANGE_32),
    ("int beyond a C double", "place_investor_equity_order",
     ({}, "ACC", "PTT", 10**400, 100, "Buy", SECRET_PIN) + PLACE_TAIL,
     "argument 4 (price) " + BEYOND_DOUBLE),
    ("negative int beyond a C double", "change_investor_derivatives_order",
     ({}, "ACC", 7, -10**400, 1, "Open", "Limit", SECRET_PIN), "argument 4 (new_price) "
     + BEYOND_DOUBLE),
    ("int past 64 bits", "cancel_investor_derivatives_order", ({}, "ACC", 2**63, SECRET_PIN),
     "argument 3 (order_no) " + RANGE_32),
    ("int below 64 bits", "get_marketrep_derivatives_order", ({}, -2**63 - 1),
     "argument 2 (order_no) " + RANGE_32),
    ("lone surrogate", "get_investor_equity_orders", ({}, "\ud800"),
     "argument 2 (account_no) " + NOT_UTF8),
    ("lone surrogate in the secret", "login",
     (SECRET_TEXT, SECRET_TEXT + "\ud800", SECRET_TEXT, "SANDBOX", False),
     "argument 2 (app_secret) " + NOT_UTF8),
    ("None in a list", "cancel_investor_equity_orders", ({}, "ACC", ["1001", None], SECRET_PIN),
     "argument 3 (order_nos) must be a sequence of str: its element at index 1 is NoneType, not "
     "str"),
    ("NaN price", "place_investor_equity_order",
     ({}, "ACC", "PTT", float("nan"), 100, "Buy", SECRET_PIN) + PLACE_TAIL,
     "argument 4 (price) must be a finite float, not NaN or an infinity"),
    ("infinite new price", "change_investor_derivatives_order",
     ({}, "ACC", 7, float("-inf"), 1, "Open", "Limit", SECRET_PIN),
     "argument 4 (new_price) must be a finite float, not NaN or an infinity"),
    ("lone surrogate in a list", "cancel_investor_equity_orders",
     ({}, "ACC", ["EQ-1", "\ud800"], SECRET_PIN),
     "argument 3 (order_nos) must be a sequence of str that can be encoded as UTF-8 (one holds a "
     "lone surrogate)"),
]


@pytest.mark.parametrize("function, args, ending", [c[1:] for c in WHY_CASES],
                         ids=[c[0] for c in WHY_CASES])
def test_type_errors_say_why_a_value_of_the_right_type_is_refused(function, args, ending):
    with pytest.raises(TypeError) as wrong:
        getattr(q, function)(*args)
    text = str(wrong.value)
    assert text == f"{function}(): incompatible function arguments: {ending}"
    assert SECRET_TEXT not in text and SECRET_PIN not in text


# A megabyte of text in the request line is more than one request can carry: refused, with a text
# that says so, before it is sent (600 KB still goes out, and the gateway answers 414). The login
# asks for the version list first, which does not carry the broker id: only the broker's API paths
# are counted.
LONG = "L" * (1 << 20)
TOO_LONG_CASES = [
    ("account", lambda c, i: q.get_investor_equity_orders(c, LONG)),
    ("order number", lambda c, i: q.get_investor_equity_order(c, ACCOUNT, LONG)),
    ("symbol", lambda c, i: q.get_candlesticks(c, "1d", LONG, 3, False, "", "")),
    ("broker id", lambda c, i: q.login(i[0], i[1], CODE, LONG, False)),
]


@pytest.mark.parametrize("call", [c[1] for c in TOO_LONG_CASES],
                         ids=[c[0] for c in TOO_LONG_CASES])
def test_a_request_too_long_to_send_is_refused_before_sending(ctx, identity, sandbox, call):
    sent = _received(sandbox, "/api/")
    with pytest.raises(RuntimeError) as refused:
        call(ctx, identity)
    assert "the request is too long to send" in str(refused.value)
    assert _received(sandbox, "/api/") == sent


@pytest.mark.parametrize("function,args,kwargs,position,expected,given", [
    ("login", (SECRET_TEXT, SECRET_TEXT, SECRET_TEXT, 98, False), {}, "4 (broker_id)", "str",
     "int"),
    ("login", (SECRET_TEXT, SECRET_TEXT, SECRET_TEXT, "SANDBOX", []), {}, "5 (enable_queue)",
     "bool", "list"),
    ("login", (SECRET_TEXT, None, SECRET_TEXT, "SANDBOX", False), {}, "2 (app_secret)", "str",
     "NoneType"),
    ("login", (SECRET_TEXT, SECRET_TEXT), {"app_code": SECRET_TEXT}, None, None, None),
    ("login", (SECRET_TEXT,), {}, None, None, None),
    ("place_investor_equity_order",
     ({}, "ACC", "PTT", 34.25, 100.5, "Buy", SECRET_PIN) + PLACE_TAIL, {}, "5 (volume)", "int",
     "float"),
    ("cancel_investor_equity_order", ({}, "ACC", 7, SECRET_PIN), {}, "3 (order_no)", "str",
     "int"),
    ("cancel_investor_equity_orders", ({}, "ACC", ["EQ-1", 2], SECRET_PIN), {}, "3 (order_nos)",
     "a sequence of str: its element at index 1 is int", "str"),
    ("cancel_investor_equity_orders", ({}, "ACC", 7, SECRET_PIN), {}, "3 (order_nos)",
     "a sequence of str", "int"),
    ("change_investor_equity_order",
     ({}, "ACC", "EQ-1", "12", 100, SECRET_PIN, "Limit", 0, "Local", False), {},
     "4 (new_price)", "float", "str"),
])
def test_type_errors_name_positions_and_types_never_values(function, args, kwargs, position,
                                                           expected, given):
    with pytest.raises(TypeError) as wrong:
        getattr(q, function)(*args, **kwargs)
    text = str(wrong.value)
    assert text.startswith(f"{function}(): incompatible function arguments: ")
    assert SECRET_TEXT not in text and SECRET_PIN not in text and "Invoked with" not in text
    if position is not None:
        assert text.endswith(f"argument {position} must be {expected}, not {given}")


# JSON has no NaN or infinity, so no float argument of any function may hold one: each is refused
# naming its argument, before the context is even read.
PLACEHOLDERS = {"dict": {}, "str": "x", "int": 0, "float": 1.0, "bool": False}


def _float_positions():
    for name in dir(q):
        function = getattr(q, name)
        signature = (getattr(function, "__doc__", None) or "").split("\n", 1)[0]
        if not signature.startswith(name + "(") or ": float" not in signature:
            continue
        types = re.findall(r"arg\d+: (\w+)", signature.split(" -> ")[0])
        for i, kind in enumerate(types):
            if kind == "float":
                yield name, types, i


FLOAT_POSITIONS = list(_float_positions())


def test_every_float_argument_refuses_nan_and_infinities():
    assert len(FLOAT_POSITIONS) >= 11  # every price, new price and stop price
    for name, types, i in FLOAT_POSITIONS:
        for value in (float("nan"), float("inf"), float("-inf")):
            args = [PLACEHOLDERS[kind] for kind in types]
            args[i] = value
            with pytest.raises(TypeError) as wrong:
                getattr(q, name)(*args)
            text = str(wrong.value)
            assert text.startswith(f"{name}(): incompatible function arguments: argument {i + 1} (")
            assert text.endswith(") must be a finite float, not NaN or an infinity"), text
