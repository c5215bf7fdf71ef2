"""The fake broker's default answers to the order requests of both markets: every order placed is
kept in the book of its account, listed, read, changed and cancelled until the sandbox stops.

An investor and a market representative see the same books: an order placed by one is listed,
changed and cancelled by the other. Order numbers count up per broker identifier and market from
ORDER_NO_START (texts in the equity market, numbers in the derivatives market), so a market
representative reads one order by its number alone. Investor requests carry the trading PIN, and
the book refuses any PIN but PIN. A batch cancel answers order by order: 200 when every order was
cancelled, 207 when some were not, each outcome with its own status. The answers have the keys,
and the key order, of the broker's order records. Every order placed, changed or cancelled is
handed to the book's on_change hook, which the stand-in market uses to publish the order's update
(see stream_update and live_market).
"""

import json
import re
import threading
import time
from urllib.parse import unquote

PIN = "000000"
ORDER_NO_START = {"vamu": 1001, "vamud": 5001}
ENTRY_ID = "sandbox"

# /api/<market>/v1/<broker>/<rest>; the rest decides the operation.
_PATH = re.compile(r"/api/(?P<market>vamud?)/v1/(?P<broker>[^/]+)/(?P<rest>.+)")
_ROUTES = [
    # (method, pattern of the rest, operation, market representative)
    ("GET", r"accounts/(?P<account>[^/]+)/orders", "list", False),
    ("POST", r"accounts/(?P<account>[^/]+)/orders", "place", False),
    ("GET", r"accounts/(?P<account>[^/]+)/orders/(?P<order>[^/]+)", "read", False),
    ("PATCH", r"accounts/(?P<account>[^/]+)/orders/(?P<order>[^/]+)/change", "change", False),
    ("PATCH", r"accounts/(?P<account>[^/]+)/orders/(?P<order>[^/]+)/cancel", "cancel", False),
    ("PATCH", r"accounts/(?P<account>[^/]+)/cancel", "cancel_many", False),
    ("GET", r"mktrep/orders", "list_all", True),
    ("POST", r"mktrep/orders/tradeReport", "trade_report", True),
    ("GET", r"mktrep/orders/(?P<order>[^/]+)", "read", True),
    ("GET", r"mktrep/accounts/(?P<account>[^/]*)/orders", "list", True),
    ("POST", r"mktrep/accounts/(?P<account>[^/]*)/orders", "place", True),
    ("PATCH", r"mktrep/accounts/(?P<account>[^/]*)/orders/(?P<order>[^/]+)/change", "change",
     True),
    ("PATCH", r"mktrep/accounts/(?P<account>[^/]*)/orders/(?P<order>[^/]+)/cancel", "cancel",
     True),
    ("PATCH", r"mktrep/accounts/(?P<account>[^/]*)/cancel", "cancel_many", True),
]
_ROUTES = [(method, re.compile(rest), op, rep) for method, rest, op, rep in _ROUTES]


class Refusal(Exception):
    """The broker refuses the request: HTTP status, code and text of its refusal body."""

    def __init__(self, status, code, message):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message


def _not_found():
    return Refusal(404, "SBX-404101", "Order not found")


def _not_open():
    return Refusal(400, "SBX-400102", "The order is no longer open")


def _now():
    return time.strftime("%Y-%m-%d"), time.strftime("%H:%M:%S")


def _body(raw, bare_list=False):
    try:
        value = json.loads(raw) if raw else None
    except ValueError:
        raise Refusal(400, "SBX-400001", "The request body is not JSON") from None
    if bare_list:
        return value
    if not isinstance(value, dict):
        raise Refusal(400, "SBX-400001", "The request body is not a JSON object")
    return value


def _number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


class _Request:
    """One order request: which book and which operation."""

    def __init__(self, market, broker, operation, marketrep, account, order):
        self.market = market
        self.broker = broker
        self.operation = operation
        self.marketrep = marketrep
        self.account = account
        self.order = order

    @property
    def equity(self):
        return self.market == "vamu"


def route(method, path):
    """The order request that a method and path make, or None when they are not one."""
    m = _PATH.fullmatch(path)
    if m is None:
        return None
    for route_method, pattern, operation, marketrep in _ROUTES:
        r = pattern.fullmatch(m["rest"]) if route_method == method else None
        if r is not None:
            groups = r.groupdict()
            return _Request(m["market"], unquote(m["broker"]), operation, marketrep,
                            unquote(groups["account"]) if "account" in groups else None,
                            unquote(groups["order"]) if "order" in groups else None)
    return None


def stream_update(equity, order):
    """(message name, fields) of an order's update as the broker's order streams carry it (see
    stream_messages for the values' forms)."""
    if equity:
        trade_date, _, entry_clock = order["entryTime"].partition("T")
        return "EquityOrderV1", {
            "version": order["version"], "order_no": order["orderNo"],
            "ext_order_no": order["qulOrderNo"], "account_no": order["accountNo"],
            "entry_time": entry_clock, "trade_date": trade_date, "symbol": order["symbol"],
            "is_nvdr": order["nvdrFlag"] == "Y", "price": order["price"],
            "price_type": order["priceType"], "side": order["side"], "volume": order["vol"],
            "matched_volume": order["matched"], "balance_volume": order["balance"],
            "cancelled_volume": order["cancelled"], "status": order["status"],
            "can_cancel": order["canCancel"],
            "can_change": order["canChangePriceVol"] or order["canChangeTrusteeId"],
            "can_change_price_vol": order["canChangePriceVol"],
        }
    entered = time.mktime(time.strptime(f"{order['entryDate']} {order['entryTime']}",
                                        "%Y-%m-%d %H:%M:%S"))
    open_ = order["status"] == "O"
    return "OrderDerivV1", {
        "version": order["version"], "order_no": str(order["orderNo"]),
        "ext_order_no": order["tfxOrderNo"], "account_no": order["accountNo"],
        "enter_id": order["entryId"], "entry_time": entered, "series_id": order["symbol"],
        "side": order["side"], "position": order["position"], "price": order["price"],
        "price_type": order["priceType"], "volume": order["qty"],
        "balance_volume": order["balanceQty"], "matched_volume": order["matchQty"],
        "cancelled_volume": order["cancelQty"], "valid": order["validity"],
        "status": order["status"], "can_cancel": open_, "can_change": open_,
        "can_change_price_vol": open_,
    }


class OrderBook:
    def __init__(self):
        self._lock = threading.Lock()
        self._orders = {}  # (market, broker) -> {order number as text: order record}
        self._next = {}    # (market, broker) -> the next order number
        self._changed = []  # copies of the orders that the request in hand placed or changed
        # None, or a function of (equity, order) told of every order placed, changed or
        # cancelled, after the request's changes are made and outside the book's lock.
        self.on_change = None

    def answer(self, request, body):
        """(status, JSON value or None for an empty body); raises Refusal."""
        with self._lock:
            self._changed = []
            try:
                result = getattr(self, "_" + request.operation)(request, body)
            finally:
                changed, self._changed = self._changed, []
        if self.on_change is not None:
            for order in changed:
                self.on_change(request.equity, order)
        return result

    # --- helpers -------------------------------------------------------------------------------

    def _book(self, request):
        return self._orders.setdefault((request.market, request.broker), {})

    def _new_number(self, request):
        key = (request.market, request.broker)
        number = self._next.get(key, ORDER_NO_START[request.market])
        self._next[key] = number + 1
        return number

    @staticmethod
    def _check_pin(request, body):
        if not request.marketrep and (not isinstance(body, dict) or body.get("pin") != PIN):
            raise Refusal(403, "SBX-403201", "Invalid PIN")

    def _find(self, request, account=None):
        order = self._book(request).get(request.order)
        if order is None or (account is not None and order["accountNo"] != account):
            raise _not_found()
        return order

    def _change_made(self, order):
        self._changed.append(dict(order))

    @staticmethod
    def _is_open(request, order):
        return order["status"] == "O"

    def _cancel_one(self, request, order):
        date, clock = _now()
        if request.equity:
            order.update({"balance": 0, "canCancel": False, "canChangeAccount": False,
                          "canChangePriceVol": False, "canChangeTrusteeId": False,
                          "cancelId": ENTRY_ID, "cancelTime": f"{date}T{clock}",
                          "cancelled": order["balance"], "showOrderStatus": "C",
                          "showOrderStatusMeaning": "Cancelled", "status": "C"})
        else:
            order.update({"balanceQty": 0, "cancelQty": order["balanceQty"], "showStatus": "C",
                          "status": "C", "statusMeaning": "Cancelled"})
        order["version"] += 1
        self._change_made(order)

    # --- reads ---------------------------------------------------------------------------------

    def _list(self, request, body):
        return 200, [o for o in self._book(request).values() if o["accountNo"] == request.account]

    def _list_all(self, request, body):
        return 200, list(self._book(request).values())

    def _read(self, request, body):
        return 200, self._find(request, None if request.marketrep else request.account)

    # --- placing -------------------------------------------------------------------------------

    def _place(self, request, raw):
        body = _body(raw)
        self._check_pin(request, body)
        symbol, side = body.get("symbol"), body.get("side")
        price, volume = body.get("price", 0), body.get("volume", 0)
        price_type = body.get("priceType", "")
        if not isinstance(symbol, str) or not symbol:
            raise Refusal(400, "SBX-400101", "symbol is required")
        if not isinstance(volume, int) or isinstance(volume, bool) or volume <= 0:
            raise Refusal(400, "SBX-400103", "volume must be a positive whole number")
        if not _number(price) or price < 0:
            raise Refusal(400, "SBX-400104", "price must be a number of 0 or more")
        if str(price_type).lower() == "limit" and price <= 0:
            raise Refusal(400, "SBX-400105", "a Limit order needs a price")
        sides = ("buy", "sell", "b", "s") if request.equity else ("long", "short", "l", "s")
        if not isinstance(side, str) or side.lower() not in sides:
            raise Refusal(400, "SBX-400106", f"side must be one of {', '.join(sides)}")
        number = self._new_number(request)
        date, clock = _now()
        if request.equity:
            trustee = body.get("trusteeIdType", "")
            order = {
                "accountNo": request.account, "balance": volume, "canCancel": True,
                "canChangeAccount": request.marketrep, "canChangePriceVol": True,
                "canChangeTrusteeId": True, "cancelId": "", "cancelTime": "", "cancelled": 0,
                "counterPartyMember": "", "enterId": ENTRY_ID, "entryTime": f"{date}T{clock}",
                "icebergVol": int(body.get("qtyOpen", 0) or 0), "matched": 0,
                "nvdrFlag": "Y" if str(trustee).upper() == "NVDR" else "N",
                "orderNo": str(number), "orderType": "Normal", "price": price,
                "priceType": price_type, "rejectCode": 0, "rejectReason": "",
                "qulOrderNo": f"Q{number}", "showOrderStatus": "O",
                "showOrderStatusMeaning": "Open", "side": side, "status": "O",
                "symbol": symbol, "tradeDate": date, "tradeReport": False,
                "tradeReportType": "", "tradeTime": "", "validity": body.get("validityType", ""),
                "version": 1, "vol": volume,
            }
        else:
            stop = body.get("stopCondition", "")
            order = {
                "accountNo": request.account, "balanceQty": volume, "cancelQty": 0,
                "entryDate": date, "entryId": ENTRY_ID, "entryTime": clock,
                "isStopOrderNotActivate": "Y" if stop else "N", "matchQty": 0,
                "orderNo": number, "position": body.get("position", ""), "price": price,
                "priceType": price_type, "qty": volume, "rejectCode": 0, "rejectReason": "",
                "showStatus": "O", "side": side, "status": "O", "statusMeaning": "Open",
                "symbol": symbol, "tfxOrderNo": f"TFX{number}", "triggerCondition": stop,
                "triggerPrice": body.get("stopPrice", 0), "triggerSymbol": body.get(
                    "stopSymbol", ""), "validity": body.get("validityType", ""), "version": 1,
            }
        self._book(request)[str(number)] = order
        self._change_made(order)
        return 200, {"orderNo": order["orderNo"]}

    def _trade_report(self, request, raw):
        body = _body(raw)
        volume, price = body.get("volume", 0), body.get("price", 0)
        if not isinstance(body.get("symbol"), str) or not body["symbol"]:
            raise Refusal(400, "SBX-400101", "symbol is required")
        if not isinstance(volume, int) or isinstance(volume, bool) or volume <= 0:
            raise Refusal(400, "SBX-400103", "volume must be a positive whole number")
        date, clock = _now()
        numbers = []
        # One matched order for each side of the deal, in the buyer's and the seller's books.
        for account, side in ((body.get("buyer", ""), "Long"), (body.get("seller", ""), "Short")):
            number = self._new_number(request)
            self._book(request)[str(number)] = {
                "accountNo": account, "balanceQty": 0, "cancelQty": 0, "entryDate": date,
                "entryId": ENTRY_ID, "entryTime": clock, "isStopOrderNotActivate": "N",
                "matchQty": volume, "orderNo": number, "position": body.get("position", ""),
                "price": price if _number(price) else 0, "priceType": "Limit", "qty": volume,
                "rejectCode": 0, "rejectReason": "", "showStatus": "M", "side": side,
                "status": "M", "statusMeaning": "Matched", "symbol": body["symbol"],
                "tfxOrderNo": f"TFX{number}", "triggerCondition": "", "triggerPrice": 0,
                "triggerSymbol": "", "validity": "Day", "version": 1,
            }
            numbers.append(number)
        return 200, numbers

    # --- changing and cancelling ---------------------------------------------------------------

    def _change(self, request, raw):
        body = _body(raw)
        self._check_pin(request, body)
        order = self._find(request, request.account)
        if not self._is_open(request, order):
            raise _not_open()
        price, volume = body.get("newPrice"), body.get("newVolume")
        if price is not None and (not _number(price) or price <= 0):
            raise Refusal(400, "SBX-400104", "newPrice must be a positive number")
        if volume is not None and (not isinstance(volume, int) or isinstance(volume, bool)
                                   or volume <= 0):
            raise Refusal(400, "SBX-400103", "newVolume must be a positive whole number")
        if price is not None:
            order["price"] = price
        if "newPriceType" in body:
            order["priceType"] = body["newPriceType"]
        if request.equity:
            if volume is not None:
                order["vol"], order["balance"] = volume, volume - order["matched"]
            if "newIcebergVolume" in body:
                order["icebergVol"] = body["newIcebergVolume"]
        else:
            if volume is not None:
                order["qty"], order["balanceQty"] = volume, volume - order["matchQty"]
            if "newPosition" in body:
                order["position"] = body["newPosition"]
        new_account = body.get("newAccountNo")
        if request.marketrep and isinstance(new_account, str) and new_account:
            order["accountNo"] = new_account
        order["version"] += 1
        self._change_made(order)
        return 200, None

    def _cancel(self, request, raw):
        if not request.marketrep:
            self._check_pin(request, _body(raw))
        order = self._find(request, request.account)
        if not self._is_open(request, order):
            raise _not_open()
        self._cancel_one(request, order)
        return 200, None

    def _cancel_many(self, request, raw):
        if request.marketrep:
            numbers = _body(raw, bare_list=True)
        else:
            body = _body(raw)
            self._check_pin(request, body)
            numbers = body.get("orders")
        if not isinstance(numbers, list) or not numbers:
            raise Refusal(400, "SBX-400107", "orders must name at least one order")
        results = []
        for number in numbers:
            outcome = {"errorResponse": {"code": "", "message": ""}, "httpStatus": "OK",
                       "httpStatusCode": 200, "orderNo": number}
            order = self._book(request).get(str(number))
            if order is None or order["accountNo"] != request.account:
                refusal = _not_found()
            elif not self._is_open(request, order):
                refusal = _not_open()
            else:
                self._cancel_one(request, order)
                refusal = None
            if refusal is not None:
                outcome.update({"errorResponse": {"code": refusal.code,
                                                  "message": refusal.message},
                                "httpStatus": "NOT_FOUND" if refusal.status == 404
                                else "BAD_REQUEST",
                                "httpStatusCode": refusal.status})
            results.append(outcome)
        status = 200 if all(r["httpStatusCode"] == 200 for r in results) else 207
        return status, {"results": results}
