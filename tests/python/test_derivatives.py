"""The derivatives order functions as a Python program uses them, against the local sandbox broker:
each function's success and refusal shapes, the three result groups, order numbers as int, and the
batch cancels' order numbers through NumPy."""

import base64
import json
import os

import numpy as np
import pytest

import quillon_open_api as q

BROKER = "098"
CODE = f"pyderivatives{os.getpid()}"
ACCOUNT = f"dv-{os.getpid()}"
INVESTOR = f"/api/vamud/v1/{BROKER}/accounts/{ACCOUNT}/"
MARKETREP = f"/api/vamud/v1/{BROKER}/mktrep/"
MARKETREP_ACCOUNT = MARKETREP + f"accounts/{ACCOUNT}/"
PIN = "000000"
REFUSAL = "refused by the test broker"


def body_of(record):
    raw = base64.b64decode(record["body_b64"])
    return json.loads(raw) if raw else None


ORDER_JSON = {
    "accountNo": ACCOUNT, "balanceQty": 2, "cancelQty": 0, "entryDate": "2024-05-02",
    "entryId": "trader-1", "entryTime": "09:15:00", "isStopOrderNotActivate": "N",
    "matchQty": 1, "orderNo": 4294967303, "position": "Open", "price": 900.5,
    "priceType": "Limit", "qty": 3, "rejectCode": 0, "rejectReason": "", "showStatus": "O",
    "side": "Long", "status": "O", "statusMeaning": "Open", "symbol": "S50H25",
    "tfxOrderNo": "T-1", "triggerCondition": "", "triggerPrice": 0.25, "triggerSymbol": "",
    "validity": "Day", "version": 1,
}
ORDER = {
    "account_no": ACCOUNT, "balance_qty": 2, "cancel_qty": 0, "entry_date": "2024-05-02",
    "entry_id": "trader-1", "entry_time": "09:15:00", "is_stop_order_not_activate": "N",
    "match_qty": 1, "order_no": 7, "position": "Open", "price": 900.5, "price_type": "Limit",
    "qty": 3, "reject_code": 0, "reject_reason": "", "show_status": "O", "side": "Long",
    "status": "O", "status_meaning": "Open", "symbol": "S50H25", "tfx_order_no": "T-1",
    "trigger_condition": "", "trigger_price": 0.25, "trigger_symbol": "", "validity": "Day",
    "version": 1,
}
CANCEL_JSON = {"results": [
    {"errorResponse": {"code": "", "message": ""}, "httpStatus": "OK", "httpStatusCode": 200,
     "orderNo": 101},
    {"errorResponse": {"code": "E404", "message": "no such order"}, "httpStatus": "Not Found",
     "httpStatusCode": 404, "orderNo": 102}]}
CANCEL = [
    {"error_response": {"code": "", "message": ""}, "http_status": "OK",
     "http_status_code": 200, "order_no": 101},
    {"error_response": {"code": "E404", "message": "no such order"},
     "http_status": "Not Found", "http_status_code": 404, "order_no": 102}]

PLACE_HEAD = ("S50H25", 900.5, 2, "Long", "Open")
PLACE_TAIL = ("Limit", "Day", "", "", 0.0, False)
PLACE_BODY = {"symbol": "S50H25", "price": 900.5, "volume": 2, "side": "Long",
              "position": "Open", "priceType": "Limit", "validityType": "Day",
              "bypassWarning": False}
REPORT = ("S50H25", "0001", 12.5, 4, "Open", "T", "B", "S")
REPORT_BODY = {"symbol": "S50H25", "cpm": "0001", "price": 12.5, "volume": 4, "position": "Open",
               "trType": "T", "buyer": "B", "seller": "S"}

DATA, NO_DATA, NUMBERS = "data", "no data", "numbers"

# function, arguments after the context, method, path, answer status, answer body,
# "data" on success, empty "data", group, the body sent
CASES = [
    (q.get_investor_derivatives_order, (ACCOUNT, 7), "GET", INVESTOR + "orders/7", 200,
     ORDER_JSON, ORDER, {}, DATA, None),
    (q.get_investor_derivatives_orders, (ACCOUNT,), "GET", INVESTOR + "orders", 200,
     [ORDER_JSON, ORDER_JSON], [ORDER, ORDER], [], DATA, None),
    (q.place_investor_derivatives_order, (ACCOUNT, *PLACE_HEAD, PIN, *PLACE_TAIL), "POST",
     INVESTOR + "orders", 200, {"orderNo": 2**32 + 9}, {"order_no": 9}, {}, DATA,
     {**PLACE_BODY, "pin": PIN}),
    (q.cancel_investor_derivatives_orders, (ACCOUNT, np.array([101, 102], np.int32), PIN),
     "PATCH", INVESTOR + "cancel", 207, CANCEL_JSON, CANCEL, [], DATA,
     {"orders": [101, 102], "pin": PIN}),
    (q.cancel_investor_derivatives_order, (ACCOUNT, -5, PIN), "PATCH",
     INVESTOR + "orders/-5/cancel", 200, "", {}, {}, NO_DATA, {"pin": PIN}),
    (q.change_investor_derivatives_order, (ACCOUNT, 7, 901.5, 3, "Close", "Limit", PIN), "PATCH",
     INVESTOR + "orders/7/change", 200, "", {}, {}, NO_DATA,
     {"newPrice": 901.5, "newVolume": 3, "newPosition": "Close", "newPriceType": "Limit",
      "pin": PIN}),
    (q.get_marketrep_derivatives_order, (7,), "GET", MARKETREP + "orders/7", 200, ORDER_JSON,
     ORDER, {}, DATA, None),
    (q.get_marketrep_derivatives_orders, (), "GET", MARKETREP + "orders", 200, [ORDER_JSON],
     [ORDER], [], DATA, None),
    (q.get_marketrep_derivatives_orders_by_account_no, (ACCOUNT,), "GET",
     MARKETREP + f"accounts/{ACCOUNT}/orders", 200, None, [], [], DATA, None),
    (q.place_marketrep_derivatives_order, (ACCOUNT, *PLACE_HEAD, *PLACE_TAIL), "POST",
     MARKETREP + f"accounts/{ACCOUNT}/orders", 200, {"orderNo": 10}, {"order_no": 10}, {}, DATA,
     PLACE_BODY),
    (q.cancel_marketrep_derivatives_orders, (ACCOUNT, [101, 102]), "PATCH",
     MARKETREP + f"accounts/{ACCOUNT}/cancel", 200, CANCEL_JSON, CANCEL, [], DATA, [101, 102]),
    (q.cancel_marketrep_derivatives_order, (ACCOUNT, 7), "PATCH",
     MARKETREP + f"accounts/{ACCOUNT}/orders/7/cancel", 200, "", {}, {}, NO_DATA, None),
    (q.change_marketrep_derivatives_order, (ACCOUNT, 7, "ACC-2", 901.5, 3, "Close", "Limit"),
     "PATCH", MARKETREP + f"accounts/{ACCOUNT}/orders/7/change", 200, "", {}, {}, NO_DATA,
     {"newAccountNo": "ACC-2", "newPrice": 901.5, "newVolume": 3, "newPosition": "Close",
      "newPriceType": "Limit"}),
    (q.place_marketrep_derivatives_trade_report, REPORT, "POST", MARKETREP + "orders/tradeReport",
     200, [101, 2**32 + 102], [101, 102], [], NUMBERS, REPORT_BODY),
]
IDS = [c[0].__name__ for c in CASES]


@pytest.mark.parametrize("function, args, method, path, status, answer, data, empty, group, "
                         "sent", CASES, ids=IDS)
def test_success(ctx, broker, function, args, method, path, status, answer, data, empty, group,
                 sent):
    broker.script(method, path, status, "null" if answer is None else answer)
    result = function(ctx, *args)
    assert list(result) == ["success", "status_code", "data", "message"]
    assert result == {"success": True, "status_code": status, "data": data, "message": ""}
    if isinstance(data, dict) and data:
        assert list(result["data"]) == list(data)  # keys in the record's order
    records = broker.requests(path)
    assert [(r["method"], r["path"]) for r in records] == [(method, path)]
    assert body_of(records[0]) == sent


@pytest.mark.parametrize("function, args, method, path, status, answer, data, empty, group, "
                         "sent", CASES, ids=IDS)
def test_refusal(ctx, broker, function, args, method, path, status, answer, data, empty, group,
                 sent):
    broker.script(method, path, 400, REFUSAL)
    result = function(ctx, *args)
    assert result == {"success": False, "status_code": 400, "data": empty, "message": REFUSAL}
    assert type(result["data"]) is type(empty)


@pytest.mark.parametrize("function, args, method, path, status, answer, data, empty, group, "
                         "sent", [c for c in CASES if c[8] == DATA], ids=[
                             c[0].__name__ for c in CASES if c[8] == DATA])
def test_201_is_a_refusal_but_for_the_batch_cancels(ctx, broker, function, args, method, path,
                                                    status, answer, data, empty, group, sent):
    broker.script(method, path, 201, "null" if answer is None else answer)
    batch = function.__name__.startswith("cancel_") and function.__name__.endswith("_orders")
    assert function(ctx, *args)["success"] is batch


def test_the_no_data_group_passes_the_message_on_as_it_came(ctx, broker):
    # A 200 body is not read: the core's message is "" and reaches Python as is, not None.
    broker.script("PATCH", INVESTOR + "orders/7/cancel", 200, "ignored text")
    assert q.cancel_investor_derivatives_order(ctx, ACCOUNT, 7, PIN) == {
        "success": True, "status_code": 200, "data": {}, "message": ""}
    broker.script("POST", MARKETREP + "orders/tradeReport", 200, [])
    assert q.place_marketrep_derivatives_trade_report(ctx, *REPORT) == {
        "success": True, "status_code": 200, "data": [], "message": ""}


def test_a_trade_report_answer_with_a_fraction_is_unreadable(ctx, broker):
    broker.script("POST", MARKETREP + "orders/tradeReport", 200, "[1.5]")
    with pytest.raises(RuntimeError) as failed:
        q.place_marketrep_derivatives_trade_report(ctx, *REPORT)
    assert str(failed.value).startswith("Internal Error: ")


# ---- Order numbers of the batch cancels ----

def _reversed():
    return np.array([103, 102, 101], np.int32)[::-1]


def _step():
    return np.array([101, 0, 102, 0], np.int32)[::2]


@pytest.mark.parametrize("numbers, sent", [
    (np.array([101, 102], np.int32), [101, 102]),
    ([101, 102], [101, 102]),
    ((101, 102), [101, 102]),
    (np.array([101.7, 102.2]), [101, 102]),
    (np.array([[1, 2], [3, 4]], np.int32), [1, 2, 3, 4]),
    (101, [101]),
    (np.array([], np.int32), None),
    ([], None),
    (_reversed(), [101, 102, 103]),
    (_step(), [101, 102]),
    (np.array([[1, 2], [3, 4]], np.int32).T, [1, 3, 2, 4]),
    (np.array([-2**31, 2**31 - 1], np.int64), [-2**31, 2**31 - 1]),
    (np.array([True, False]), [1, 0]),
], ids=["int32", "list", "tuple", "float64 cut", "2-D", "one number", "empty array",
        "empty list", "reversed view", "step slice", "transposed", "int64 in range", "bool"])
def test_order_numbers_are_sent_in_element_order(ctx, broker, numbers, sent):
    path = MARKETREP + f"accounts/{ACCOUNT}/cancel"
    broker.script("PATCH", path, 200, {"results": []})
    assert q.cancel_marketrep_derivatives_orders(ctx, ACCOUNT, numbers)["success"] is True
    assert body_of(broker.requests(path)[0]) == sent
    path = INVESTOR + "cancel"
    broker.script("PATCH", path, 200, {"results": []})
    assert q.cancel_investor_derivatives_orders(ctx, ACCOUNT, numbers, PIN)["success"] is True
    assert body_of(broker.requests(path)[0]) == {"orders": sent, "pin": PIN}


NUMBERS = "argument 3 (order_nos) must be an int32 array or numbers NumPy casts to int32"
OUT_OF_RANGE = (NUMBERS + ": a number is outside the 32-bit signed range (-2147483648 to "
                "2147483647); nothing was sent")
NOT_A_NUMBER = NUMBERS + ": a number is NaN or infinite, not an order's number; nothing was sent"


@pytest.mark.parametrize("numbers, refusal", [
    (np.array([2**32 + 5], np.int64), OUT_OF_RANGE),
    (np.array([2**31]), OUT_OF_RANGE),
    ([-2**31 - 1], OUT_OF_RANGE),
    ([101, 2**33], OUT_OF_RANGE),
    ([101, 2**70], OUT_OF_RANGE),
    (np.array([1e10]), OUT_OF_RANGE),
    (np.array([np.nan]), NOT_A_NUMBER),
    ([101, float("nan")], NOT_A_NUMBER),
    (np.array([np.inf, 1.0]), NOT_A_NUMBER),
    (None, NUMBERS + ", not NoneType"),
    ("101", NUMBERS + ", not str"),
    (["101", "102"], NUMBERS + ", not list"),
    ([101, None], NUMBERS + ", not list"),
    (np.array([1 + 2j]), NUMBERS + ", not numpy.ndarray"),
    ({"a": 1}, NUMBERS + ", not dict"),
], ids=["int64 2^32+5", "2^31", "below -2^31", "2^33 in a list", "2^70 in a list", "1e10", "NaN",
        "NaN in a list", "infinity", "None", "text", "texts", "a None in the list", "complex",
        "dict"])
def test_order_numbers_that_a_cast_would_change_are_refused_before_anything_is_sent(
        ctx, broker, numbers, refusal):
    for cancel, args in ((q.cancel_marketrep_derivatives_orders, ()),
                         (q.cancel_investor_derivatives_orders, (PIN,))):
        with pytest.raises(TypeError) as wrong:
            cancel(ctx, ACCOUNT, numbers, *args)
        assert str(wrong.value) == (cancel.__name__ + "(): incompatible function arguments: "
                                    + refusal)
    assert broker.requests(MARKETREP_ACCOUNT) == [] and broker.requests(INVESTOR) == []


def test_more_order_numbers_than_the_core_takes_are_refused_before_the_core_is_called(
        ctx, broker):
    many = np.broadcast_to(np.int32(1), (2**30 + 1,))  # no memory of its own
    with pytest.raises(RuntimeError) as failed:
        q.cancel_marketrep_derivatives_orders(ctx, ACCOUNT, many)
    assert str(failed.value) == ("Internal Error: order_nos holds more than 1073741824 numbers; "
                                 "nothing was sent")
    assert broker.requests(MARKETREP_ACCOUNT) == []


def test_the_callers_array_is_left_as_it_was(ctx, broker):
    numbers = np.array([[3, 1], [2, 4]], np.int32)[:, ::-1]
    before = numbers.copy()
    path = MARKETREP + f"accounts/{ACCOUNT}/cancel"
    broker.script("PATCH", path, 200, {"results": []})
    q.cancel_marketrep_derivatives_orders(ctx, ACCOUNT, numbers)
    assert body_of(broker.requests(path)[0]) == [1, 3, 4, 2]
    assert (numbers == before).all() and not numbers.flags.c_contiguous


@pytest.mark.parametrize("order_no, sent", [(2**31 - 1, "2147483647"), (-2**31, "-2147483648")])
def test_order_numbers_in_the_32_bit_range_are_sent(ctx, broker, order_no, sent):
    path = MARKETREP + f"orders/{sent}"
    broker.script("GET", path, 200, ORDER_JSON)
    assert q.get_marketrep_derivatives_order(ctx, order_no)["success"] is True
    assert [r["path"] for r in broker.requests(MARKETREP + "orders/")] == [path]


@pytest.mark.parametrize("order_no", [2**31, -2**31 - 1, 7.0, "7", None])
def test_order_numbers_outside_int_are_type_errors(ctx, broker, order_no):
    with pytest.raises(TypeError):
        q.get_marketrep_derivatives_order(ctx, order_no)
    with pytest.raises(TypeError):
        q.cancel_investor_derivatives_order(ctx, ACCOUNT, order_no, PIN)
    assert broker.requests(MARKETREP + "orders/") == [] and broker.requests(INVESTOR) == []
