"""Scripts the sandbox broker's answers to the order requests of the demo: for
examples/equity_orders.py the order placed gets number EQ-1001, which the account's order list then
holds, and its change and its cancel are accepted; for examples/derivatives_orders.py the order
placed gets number 5002, the account lists it beside order 5001, and the batch cancel of both is
accepted order by order. Usage: demo_answers.py ACCOUNT_NO, with the
sandbox's variables in the environment."""

import json
import os
import sys
import urllib.request

BROKER = "098"  # the broker identifier of the test system "SANDBOX"
ORDER_NO = "EQ-1001"
DERIVATIVES_ORDER_NOS = (5001, 5002)


def order(account, price, status, meaning):
    return {
        "accountNo": account, "orderNo": ORDER_NO, "qulOrderNo": "Q-1001", "symbol": "PTT",
        "side": "Buy", "price": price, "priceType": "Limit", "vol": 100, "balance": 100,
        "matched": 0, "cancelled": 0, "icebergVol": 0, "validity": "Day", "nvdrFlag": "N",
        "orderType": "Normal", "status": status, "showOrderStatus": status,
        "showOrderStatusMeaning": meaning, "enterId": "demo", "entryTime": "09:15:02",
        "tradeDate": "2024-05-02", "canCancel": True, "canChangeAccount": False,
        "canChangePriceVol": True, "canChangeTrusteeId": False, "tradeReport": False,
    }


def derivatives_order(account, order_no):
    return {
        "accountNo": account, "orderNo": order_no, "tfxOrderNo": f"T-{order_no}",
        "symbol": "S50H25", "side": "Long", "position": "Open", "price": 900.0,
        "priceType": "Limit", "qty": 1, "balanceQty": 1, "matchQty": 0, "cancelQty": 0,
        "validity": "Day", "status": "O", "showStatus": "O", "statusMeaning": "Open",
        "entryId": "demo", "entryDate": "2024-05-02", "entryTime": "09:15:02",
        "isStopOrderNotActivate": "N", "version": 1,
    }


def main(account):
    base = f"/api/vamu/v1/{BROKER}/accounts/{account}/orders"
    answers = [
        {"method": "POST", "path": base, "body": json.dumps({"orderNo": ORDER_NO})},
        {"method": "GET", "path": base,
         "body": json.dumps([order(account, 34.25, "O", "Open")])},
        {"method": "PATCH", "path": f"{base}/{ORDER_NO}/change", "body": ""},
        {"method": "GET", "path": f"{base}/{ORDER_NO}",
         "body": json.dumps(order(account, 34.50, "O", "Open"))},
        {"method": "PATCH", "path": f"{base}/{ORDER_NO}/cancel", "body": ""},
    ]
    derivatives = f"/api/vamud/v1/{BROKER}/accounts/{account}"
    answers += [
        {"method": "POST", "path": f"{derivatives}/orders",
         "body": json.dumps({"orderNo": DERIVATIVES_ORDER_NOS[-1]})},
        {"method": "GET", "path": f"{derivatives}/orders",
         "body": json.dumps([derivatives_order(account, n) for n in DERIVATIVES_ORDER_NOS])},
        {"method": "PATCH", "path": f"{derivatives}/cancel", "body": json.dumps({
            "results": [{"errorResponse": {"code": "", "message": ""}, "httpStatus": "OK",
                         "httpStatusCode": 200, "orderNo": n} for n in DERIVATIVES_ORDER_NOS]})},
    ]
    request = urllib.request.Request(
        os.environ["SANDBOX_CONTROL_URL"] + "/control/script", data=json.dumps(answers).encode(),
        method="POST", headers={"Content-Type": "application/json"})
    urllib.request.build_opener(urllib.request.ProxyHandler({})).open(request, timeout=10).read()


if __name__ == "__main__":
    main(sys.argv[1])
