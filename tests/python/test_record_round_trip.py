"""Every field of the order families carries a value of its own through the module: from the
broker's answer into the result dictionary, and from each positional argument into the request's
path or body. The tables here are written apart from the module's own, so that a swapped, missing
or doubled binding in any layer (core keys, C conversion, dictionary tables, argument rows) fails.
Flags cannot be told apart by their values: each runs in a variant of its own in which it alone
is true."""

import base64
import json
import os
from urllib.parse import quote

import pytest

import quillon_open_api as q

BROKER = "098"
CODE = f"roundtrip{os.getpid()}"
API = f"/api/vamu/v1/{BROKER}/"
DV = f"/api/vamud/v1/{BROKER}/"  # paths of the derivatives cases start here; others under API
ROOT = "/api/"

TEXT, INT32, INT64, FLOAT, BOOL, TEXTS, NUMBERS = (
    "text", "int32", "int64", "float", "bool", "texts", "numbers")


@pytest.fixture
def broker(sandbox):
    """Scripts answers and reads the requests received under ROOT; forgets both after."""

    class Broker:
        def script(self, method, path, body):
            sandbox.control("POST", "/control/script", {
                "method": method, "path": path, "status": 200,
                "body": body if isinstance(body, str) else json.dumps(body)})

        def forget_requests(self):
            sandbox.control("DELETE", "/control/requests?prefix=" + quote(ROOT))

        def requests(self):
            return sandbox.control("GET", "/control/requests?prefix=" + quote(ROOT))["requests"]

    yield Broker()
    for prefix in (API, DV):
        sandbox.control("POST", "/control/reset?prefix=" + quote(prefix))


def full(path):
    return path if path.startswith("/") else API + path


def variants(rows):
    """(None, "no flag"): every flag false; then (position, name) of each flag, alone true.
    rows: (kind, name) in order."""
    return [(None, "no flag")] + [(i, f"only {name}") for i, (kind, name) in enumerate(rows)
                                  if kind == BOOL]


# ---- Answers: broker's JSON -> result dictionary ----

def answered(kind, i, only):
    """(the value the broker sends for row i, the value the dictionary must show)."""
    if kind == TEXT:
        return f"t{i}", f"t{i}"
    if kind == INT32:
        return 1000 + i, 1000 + i
    if kind == INT64:  # a C int keeps the low 32 bits
        return 2**32 + 1000 + i, 1000 + i
    if kind == FLOAT:
        return i + 0.25, i + 0.25
    return only == i, only == i


def put(tree, path, value):
    *outer, last = path.split(".")
    for name in outer:
        tree = tree.setdefault(name, {})
    tree[last] = value


def flat(value, path=()):
    """A dictionary as (path, type, value) in its key order, nested dictionaries spread."""
    if not isinstance(value, dict):
        return [(".".join(path), type(value).__name__, value)]
    return [item for key, inner in value.items() for item in flat(inner, path + (key,))]


# (dictionary key, the broker's key, kind): the C record's members in its order, which is the
# order of the dictionary's keys.
EQUITY_ORDER = [
    ("can_cancel", "canCancel", BOOL),
    ("can_change_account", "canChangeAccount", BOOL),
    ("account_no", "accountNo", TEXT),
    ("balance", "balance", INT64),
    ("cancel_id", "cancelId", TEXT),
    ("cancel_time", "cancelTime", TEXT),
    ("cancelled", "cancelled", INT64),
    ("counter_party_member", "counterPartyMember", TEXT),
    ("enter_id", "enterId", TEXT),
    ("entry_time", "entryTime", TEXT),
    ("iceberg_vol", "icebergVol", INT64),
    ("matched", "matched", INT64),
    ("nvdr_flag", "nvdrFlag", TEXT),
    ("order_no", "orderNo", TEXT),
    ("order_type", "orderType", TEXT),
    ("price", "price", FLOAT),
    ("price_type", "priceType", TEXT),
    ("reject_code", "rejectCode", INT32),
    ("reject_reason", "rejectReason", TEXT),
    ("qul_order_no", "qulOrderNo", TEXT),
    ("show_order_status", "showOrderStatus", TEXT),
    ("show_order_status_meaning", "showOrderStatusMeaning", TEXT),
    ("side", "side", TEXT),
    ("status", "status", TEXT),
    ("symbol", "symbol", TEXT),
    ("trade_date", "tradeDate", TEXT),
    ("trade_report_type", "tradeReportType", TEXT),
    ("trade_time", "tradeTime", TEXT),
    ("validity", "validity", TEXT),
    ("version", "version", INT64),
    ("vol", "vol", INT64),
    ("can_change_price_vol", "canChangePriceVol", BOOL),
    ("can_change_trustee_id", "canChangeTrusteeId", BOOL),
    ("trade_report", "tradeReport", BOOL),
]
PLACED = [("order_no", "orderNo", TEXT)]
CANCEL_OUTCOME = [
    ("error_response.code", "errorResponse.code", TEXT),
    ("error_response.message", "errorResponse.message", TEXT),
    ("http_status", "httpStatus", TEXT),
    ("http_status_code", "httpStatusCode", INT64),
    ("order_no", "orderNo", TEXT),
]

DERIVATIVES_ORDER = [
    ("account_no", "accountNo", TEXT),
    ("balance_qty", "balanceQty", INT64),
    ("cancel_qty", "cancelQty", INT64),
    ("entry_date", "entryDate", TEXT),
    ("entry_id", "entryId", TEXT),
    ("entry_time", "entryTime", TEXT),
    ("is_stop_order_not_activate", "isStopOrderNotActivate", TEXT),
    ("match_qty", "matchQty", INT64),
    ("order_no", "orderNo", INT64),
    ("position", "position", TEXT),
    ("price", "price", FLOAT),
    ("price_type", "priceType", TEXT),
    ("qty", "qty", INT64),
    ("reject_code", "rejectCode", INT64),
    ("reject_reason", "rejectReason", TEXT),
    ("show_status", "showStatus", TEXT),
    ("side", "side", TEXT),
    ("status", "status", TEXT),
    ("status_meaning", "statusMeaning", TEXT),
    ("symbol", "symbol", TEXT),
    ("tfx_order_no", "tfxOrderNo", TEXT),
    ("trigger_condition", "triggerCondition", TEXT),
    ("trigger_price", "triggerPrice", FLOAT),
    ("trigger_symbol", "triggerSymbol", TEXT),
    ("validity", "validity", TEXT),
    ("version", "version", INT64),
]
DERIVATIVES_PLACED = [("order_no", "orderNo", INT64)]
DERIVATIVES_CANCEL_OUTCOME = [
    ("error_response.code", "errorResponse.code", TEXT),
    ("error_response.message", "errorResponse.message", TEXT),
    ("http_status", "httpStatus", TEXT),
    ("http_status_code", "httpStatusCode", INT64),
    ("order_no", "orderNo", INT64),
]

# How a record sits in the answer and in "data": alone, as the one element of a list, or as the
# one element of the batch cancel's "results".
ONE = (lambda record: record, lambda data: data)
LIST = (lambda record: [record], lambda data: data[0] if len(data) == 1 else data)
RESULTS = (lambda record: {"results": [record]}, LIST[1])

PLACE_ARGS = ("PTT", 1.5, 100, "Buy", "Limit", "Day", "Individual", "Local", False, 0, False)
DV_PLACE_ARGS = ("S50H25", 900.5, 1, "Long", "Open", "Limit", "Day", "", "", 0.0, False)

# function, arguments after the context, method, path under API, record table, placement
ANSWER_CASES = [
    (q.get_investor_equity_order, ("A1", "O1"), "GET", "accounts/A1/orders/O1", EQUITY_ORDER,
     ONE),
    (q.get_investor_equity_orders, ("A1",), "GET", "accounts/A1/orders", EQUITY_ORDER, LIST),
    (q.get_marketrep_equity_order, ("O1",), "GET", "mktrep/orders/O1", EQUITY_ORDER, ONE),
    (q.get_marketrep_equity_orders, (), "GET", "mktrep/orders", EQUITY_ORDER, LIST),
    (q.get_marketrep_equity_orders_by_account_no, ("A1",), "GET", "mktrep/accounts/A1/orders",
     EQUITY_ORDER, LIST),
    (q.place_investor_equity_order, ("A1", *PLACE_ARGS[:4], "000000", *PLACE_ARGS[4:]), "POST",
     "accounts/A1/orders", PLACED, ONE),
    (q.place_marketrep_equity_order, ("A1", *PLACE_ARGS), "POST", "mktrep/accounts/A1/orders",
     PLACED, ONE),
    (q.cancel_investor_equity_orders, ("A1", ["O1"], "000000"), "PATCH", "accounts/A1/cancel",
     CANCEL_OUTCOME, RESULTS),
    (q.cancel_marketrep_equity_orders, ("A1", ["O1"]), "PATCH", "mktrep/accounts/A1/cancel",
     CANCEL_OUTCOME, RESULTS),
    (q.get_investor_derivatives_order, ("A1", 7), "GET", DV + "accounts/A1/orders/7",
     DERIVATIVES_ORDER, ONE),
    (q.get_investor_derivatives_orders, ("A1",), "GET", DV + "accounts/A1/orders",
     DERIVATIVES_ORDER, LIST),
    (q.get_marketrep_derivatives_order, (7,), "GET", DV + "mktrep/orders/7", DERIVATIVES_ORDER,
     ONE),
    (q.get_marketrep_derivatives_orders, (), "GET", DV + "mktrep/orders", DERIVATIVES_ORDER, LIST),
    (q.get_marketrep_derivatives_orders_by_account_no, ("A1",), "GET",
     DV + "mktrep/accounts/A1/orders", DERIVATIVES_ORDER, LIST),
    (q.place_investor_derivatives_order, ("A1", *DV_PLACE_ARGS[:5], "000000", *DV_PLACE_ARGS[5:]),
     "POST", DV + "accounts/A1/orders", DERIVATIVES_PLACED, ONE),
    (q.place_marketrep_derivatives_order, ("A1", *DV_PLACE_ARGS), "POST",
     DV + "mktrep/accounts/A1/orders", DERIVATIVES_PLACED, ONE),
    (q.cancel_investor_derivatives_orders, ("A1", [1], "000000"), "PATCH", DV + "accounts/A1/cancel",
     DERIVATIVES_CANCEL_OUTCOME, RESULTS),
    (q.cancel_marketrep_derivatives_orders, ("A1", [1]), "PATCH",
     DV + "mktrep/accounts/A1/cancel", DERIVATIVES_CANCEL_OUTCOME, RESULTS),
]
ANSWER_PARAMS = [
    pytest.param(function, args, method, path, table, placing, only,
                 id=f"{function.__name__}-{name}")
    for function, args, method, path, table, placing in ANSWER_CASES
    for only, name in variants([(kind, key) for key, _, kind in table])
]


@pytest.mark.parametrize("function, args, method, path, table, placing, only", ANSWER_PARAMS)
def test_every_answer_field_reaches_its_own_key(ctx, broker, function, args, method, path, table,
                                                placing, only):
    record, expected = {}, {}
    for i, (key, json_key, kind) in enumerate(table):
        sent, shown = answered(kind, i, only)
        put(record, json_key, sent)
        put(expected, key, shown)
    wrap, unwrap = placing
    broker.script(method, full(path), wrap(record))
    result = function(ctx, *args)
    assert result["success"] is True, result
    got, want = flat(unwrap(result["data"])), flat(expected)
    assert [key for key, _, _ in got] == [key for key, _, _ in want]  # the C record's order
    assert [(key, "got", g, "want", w) for (key, *g), (_, *w) in zip(got, want) if g != w] == []


# ---- Arguments: positional arguments -> request path and body ----

PATH = None  # the argument fills a path segment, named by its position in the path format
WHOLE = ""   # the argument is the whole body


def argument(kind, i, only):
    if kind == TEXT:
        return f"a{i}"
    if kind == INT32:
        return 100 + i
    if kind == FLOAT:
        return i + 0.5
    if kind == TEXTS:
        return [f"a{i}-1", f"a{i}-2"]
    if kind == NUMBERS:
        return [100 + i, -(200 + i)]
    return only == i


# The place orders' flag is spelled "NUll" by the broker, the change's "Null".
PLACE = [(TEXT, "symbol"), (FLOAT, "price"), (INT32, "volume"), (TEXT, "side")]
PLACE_TAIL = [(TEXT, "priceType"), (TEXT, "validityType"), (TEXT, "clientType"),
              (TEXT, "trusteeIdType"), (BOOL, "priceNotNUllWhenPriceTypeIsLIMIT"),
              (INT32, "qtyOpen"), (BOOL, "bypassWarning")]

DV_PLACE = [(TEXT, "symbol"), (FLOAT, "price"), (INT32, "volume"), (TEXT, "side"),
            (TEXT, "position")]
DV_PLACE_TAIL = [(TEXT, "priceType"), (TEXT, "validityType"), (TEXT, "stopCondition"),
                 (TEXT, "stopSymbol"), (FLOAT, "stopPrice"), (BOOL, "bypassWarning")]

# function, method, path under API or DV ({n}: argument n), (kind, target) per argument in order,
# the answer that makes the call succeed
ARGUMENT_CASES = [
    (q.get_investor_equity_order, "GET", "accounts/{0}/orders/{1}",
     [(TEXT, PATH), (TEXT, PATH)], {}),
    (q.get_investor_equity_orders, "GET", "accounts/{0}/orders", [(TEXT, PATH)], []),
    (q.place_investor_equity_order, "POST", "accounts/{0}/orders",
     [(TEXT, PATH), *PLACE, (TEXT, "pin"), *PLACE_TAIL], {"orderNo": "n"}),
    (q.cancel_investor_equity_orders, "PATCH", "accounts/{0}/cancel",
     [(TEXT, PATH), (TEXTS, "orders"), (TEXT, "pin")], {"results": []}),
    (q.cancel_investor_equity_order, "PATCH", "accounts/{0}/orders/{1}/cancel",
     [(TEXT, PATH), (TEXT, PATH), (TEXT, "pin")], ""),
    (q.change_investor_equity_order, "PATCH", "accounts/{0}/orders/{1}/change",
     [(TEXT, PATH), (TEXT, PATH), (FLOAT, "newPrice"), (INT32, "newVolume"), (TEXT, "pin"),
      (TEXT, "newPriceType"), (INT32, "newIcebergVolume"), (TEXT, "newTrusteeIdType"),
      (BOOL, "bypassWarning")], ""),
    (q.get_marketrep_equity_order, "GET", "mktrep/orders/{0}", [(TEXT, PATH)], {}),
    (q.get_marketrep_equity_orders, "GET", "mktrep/orders", [], []),
    (q.get_marketrep_equity_orders_by_account_no, "GET", "mktrep/accounts/{0}/orders",
     [(TEXT, PATH)], []),
    (q.place_marketrep_equity_order, "POST", "mktrep/accounts/{0}/orders",
     [(TEXT, PATH), *PLACE, *PLACE_TAIL], {"orderNo": "n"}),
    (q.cancel_marketrep_equity_orders, "PATCH", "mktrep/accounts/{0}/cancel",
     [(TEXT, PATH), (TEXTS, WHOLE)], {"results": []}),
    (q.cancel_marketrep_equity_order, "PATCH", "mktrep/accounts/{0}/orders/{1}/cancel",
     [(TEXT, PATH), (TEXT, PATH)], ""),
    (q.change_marketrep_equity_order, "PATCH", "mktrep/accounts/{0}/orders/{1}/change",
     [(TEXT, PATH), (TEXT, PATH), (TEXT, "newAccountNo"), (FLOAT, "newPrice"),
      (INT32, "newVolume"), (INT32, "newIcebergVolume"), (TEXT, "newPriceType"),
      (TEXT, "newTrusteeIdType"), (BOOL, "newPriceNotNullWhenNewPriceTypeIsLIMIT"),
      (BOOL, "bypassWarning")], ""),
    (q.get_investor_derivatives_order, "GET", DV + "accounts/{0}/orders/{1}",
     [(TEXT, PATH), (INT32, PATH)], {}),
    (q.get_investor_derivatives_orders, "GET", DV + "accounts/{0}/orders", [(TEXT, PATH)], []),
    (q.place_investor_derivatives_order, "POST", DV + "accounts/{0}/orders",
     [(TEXT, PATH), *DV_PLACE, (TEXT, "pin"), *DV_PLACE_TAIL], {"orderNo": 1}),
    (q.cancel_investor_derivatives_orders, "PATCH", DV + "accounts/{0}/cancel",
     [(TEXT, PATH), (NUMBERS, "orders"), (TEXT, "pin")], {"results": []}),
    (q.cancel_investor_derivatives_order, "PATCH", DV + "accounts/{0}/orders/{1}/cancel",
     [(TEXT, PATH), (INT32, PATH), (TEXT, "pin")], ""),
    (q.change_investor_derivatives_order, "PATCH", DV + "accounts/{0}/orders/{1}/change",
     [(TEXT, PATH), (INT32, PATH), (FLOAT, "newPrice"), (INT32, "newVolume"),
      (TEXT, "newPosition"), (TEXT, "newPriceType"), (TEXT, "pin")], ""),
    (q.get_marketrep_derivatives_order, "GET", DV + "mktrep/orders/{0}", [(INT32, PATH)], {}),
    (q.get_marketrep_derivatives_orders, "GET", DV + "mktrep/orders", [], []),
    (q.get_marketrep_derivatives_orders_by_account_no, "GET", DV + "mktrep/accounts/{0}/orders",
     [(TEXT, PATH)], []),
    (q.place_marketrep_derivatives_order, "POST", DV + "mktrep/accounts/{0}/orders",
     [(TEXT, PATH), *DV_PLACE, *DV_PLACE_TAIL], {"orderNo": 1}),
    (q.cancel_marketrep_derivatives_orders, "PATCH", DV + "mktrep/accounts/{0}/cancel",
     [(TEXT, PATH), (NUMBERS, WHOLE)], {"results": []}),
    (q.cancel_marketrep_derivatives_order, "PATCH", DV + "mktrep/accounts/{0}/orders/{1}/cancel",
     [(TEXT, PATH), (INT32, PATH)], ""),
    (q.change_marketrep_derivatives_order, "PATCH", DV + "mktrep/accounts/{0}/orders/{1}/change",
     [(TEXT, PATH), (INT32, PATH), (TEXT, "newAccountNo"), (FLOAT, "newPrice"),
      (INT32, "newVolume"), (TEXT, "newPosition"), (TEXT, "newPriceType")], ""),
    (q.place_marketrep_derivatives_trade_report, "POST", DV + "mktrep/orders/tradeReport",
     [(TEXT, "symbol"), (TEXT, "cpm"), (FLOAT, "price"), (INT32, "volume"), (TEXT, "position"),
      (TEXT, "trType"), (TEXT, "buyer"), (TEXT, "seller")], [1]),
]
ARGUMENT_PARAMS = [
    pytest.param(function, method, path, arguments, answer, only,
                 id=f"{function.__name__}-{name}")
    for function, method, path, arguments, answer in ARGUMENT_CASES
    for only, name in variants(arguments)
]


def test_every_function_has_its_argument_row():
    functions = [n for n in vars(q) if ("_order" in n or "trade_report" in n)
                 and not n.startswith("subscribe_")]
    assert sorted(functions) == sorted(c[0].__name__ for c in ARGUMENT_CASES)


@pytest.mark.parametrize("function, method, path, arguments, answer, only", ARGUMENT_PARAMS)
def test_every_argument_reaches_its_own_place(ctx, broker, function, method, path, arguments,
                                              answer, only):
    args = [argument(kind, i, only) for i, (kind, _) in enumerate(arguments)]
    expected_path = full(path).format(*args)
    broker.script(method, expected_path, answer)
    broker.forget_requests()
    assert function(ctx, *args)["success"] is True

    records = broker.requests()
    assert [(r["method"], r["path"]) for r in records] == [(method, expected_path)]
    raw = base64.b64decode(records[0]["body_b64"])
    body = json.loads(raw) if raw else None
    targets = [(target, value, kind) for (kind, target), value in zip(arguments, args)
               if target is not PATH]
    if not targets:
        assert body is None
    elif targets[0][0] == WHOLE:
        assert body == targets[0][1]
    else:
        assert isinstance(body, dict), body
        assert set(body) <= {key for key, _, _ in targets}, body
        for key, value, kind in targets:
            if kind == BOOL:  # a false flag may be left out
                assert body.get(key, False) is value, key
            else:
                assert key in body, key
                assert body[key] == value, key
