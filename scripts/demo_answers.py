"""Scripts the sandbox broker's answers to the equity order requests of the demo
(examples/equity_orders.py): the order placed gets number EQ-1001, which the account's order list
then holds; its change and its cancel are accepted. Usage: demo_answers.py ACCOUNT_NO, with the
sandbox's variables in the environment."""

import json
import os
import sys
import urllib.request

BROKER = "098"  # the broker identifier of the test system "SANDBOX"
ORDER_NO = "EQ-1001"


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
    request = urllib.request.Request(
        os.environ["SANDBOX_CONTROL_URL"] + "/control/script", data=json.dumps(answers).encode(),
        method="POST", headers={"Content-Type": "application/json"})
    urllib.request.build_opener(urllib.request.ProxyHandler({})).open(request, timeout=10).read()


if __name__ == "__main__":
    main(sys.argv[1])
