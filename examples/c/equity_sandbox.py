"""Runs the C equity example against the local sandbox.

    python3 equity_sandbox.py [RUNNER ...] PROGRAM

Scripts the fake broker's answers for an account of this run, runs PROGRAM with that account
number (through RUNNER when one is given, e.g. valgrind --error-exitcode=1), checks that the
broker received each of the example's requests once, and forgets the answers and records again.
Exits with the program's status, 1 when the broker did not receive what the example should have
sent, and 77 (skipped) when SANDBOX_CONTROL_URL is not set.
Only the standard library is used, so that any Python 3 runs it.
"""

import json
import os
import subprocess
import sys

from sandbox_control import PREFIX, cannot_run, control, received


def order(number, account, side, symbol):
    return {"accountNo": account, "balance": 100, "canCancel": True, "canChangeAccount": False,
            "canChangePriceVol": True, "canChangeTrusteeId": False, "cancelId": "",
            "cancelTime": "", "cancelled": 0, "counterPartyMember": "", "enterId": "E1",
            "entryTime": "2024-01-02T09:00:01", "icebergVol": 0, "matched": 0, "nvdrFlag": "N",
            "orderNo": number, "orderType": "N", "price": 33.25, "priceType": "Limit",
            "rejectCode": 0, "rejectReason": "", "qulOrderNo": "Q" + number,
            "showOrderStatus": "O", "showOrderStatusMeaning": "Open", "side": side,
            "status": "O", "symbol": symbol, "tradeDate": "2024-01-02", "tradeReport": False,
            "tradeReportType": "", "tradeTime": "", "validity": "Day", "version": 1, "vol": 100}


def cancel_outcomes(first, second):
    return {"results": [
        {"errorResponse": {"code": "", "message": ""}, "httpStatus": "OK",
         "httpStatusCode": 200, "orderNo": first},
        {"errorResponse": {"code": "EQ-404", "message": "order not found"},
         "httpStatus": "NOT_FOUND", "httpStatusCode": 404, "orderNo": second},
    ]}


def answers(account):
    """(method, path, status, body) of every request the example sends, in its order."""
    investor = f"{PREFIX}accounts/{account}"
    rep = f"{PREFIX}mktrep"
    rep_account = f"{rep}/accounts/{account}"
    return [
        ("POST", f"{investor}/orders", 200, {"orderNo": "EQ-1001"}),
        ("GET", f"{investor}/orders", 200,
         [order("EQ-1001", account, "Buy", "PTT"), order("EQ-1002", account, "Buy", "PTT")]),
        ("GET", f"{investor}/orders/EQ-1001", 200, order("EQ-1001", account, "Buy", "PTT")),
        ("PATCH", f"{investor}/orders/EQ-1001/change", 200, None),
        ("PATCH", f"{investor}/orders/EQ-1001/cancel", 200, None),
        ("PATCH", f"{investor}/cancel", 207, cancel_outcomes("EQ-1001", "EQ-1002")),
        ("POST", f"{rep_account}/orders", 200, {"orderNo": "EQ-2001"}),
        ("GET", f"{rep}/orders", 200,
         [order("EQ-2001", account, "Sell", "AOT"), order("EQ-3001", "OTHER", "Buy", "PTT")]),
        ("GET", f"{rep_account}/orders", 200, [order("EQ-2001", account, "Sell", "AOT")]),
        ("GET", f"{rep}/orders/EQ-2001", 200, order("EQ-2001", account, "Sell", "AOT")),
        ("PATCH", f"{rep_account}/orders/EQ-2001/change", 200, None),
        ("PATCH", f"{rep_account}/orders/EQ-2001/cancel", 200, None),
        ("PATCH", f"{rep_account}/cancel", 200, cancel_outcomes("EQ-2001", "EQ-2002")),
    ]


def main(argv):
    refused = cannot_run(argv, 2, __doc__, more=True)
    if refused is not None:
        return refused
    account = f"C-{os.getpid()}"
    expected = answers(account)
    control("POST", f"/control/reset?prefix={PREFIX}")
    try:
        control("POST", "/control/script", [
            {"method": m, "path": p, "status": s, "body": "" if b is None else json.dumps(b)}
            for m, p, s, b in expected])
        status = subprocess.run(argv[1:] + [account], check=False).returncode
        sent = [(r["method"], r["path"]) for r in received(PREFIX)]
    finally:
        control("POST", f"/control/reset?prefix={PREFIX}")
    if status == 0 and sent != [(m, p) for m, p, _, _ in expected]:
        print(f"the broker received {sent}", file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
