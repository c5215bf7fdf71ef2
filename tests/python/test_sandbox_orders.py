"""The sandbox broker's own order books, seen through the module as a program without scripting
sees them: orders placed are kept per account, listed, read, changed and cancelled, by the
investor and by a market representative alike; batch cancels answer order by order; a scripted
answer still wins over the book."""

import os
import socket
from pathlib import Path
from urllib.parse import quote

import numpy as np
import pytest

import quillon_open_api as q

BROKER = "098"
CODE = f"pyorders{os.getpid()}"
ACCOUNT = f"ord-{os.getpid()}"
PIN = "000000"
EQUITY_TAIL = ("Limit", "Day", "Individual", "Local", True, 0, False)


@pytest.fixture(autouse=True)
def forget_requests(sandbox):
    """What reached the broker is forgotten after each test: the market representative's paths
    without an account are shared with the other tests' own records."""
    yield
    for market in ("vamu", "vamud"):
        for prefix in (f"accounts/{ACCOUNT}", "mktrep/orders", f"mktrep/accounts/{ACCOUNT}"):
            sandbox.control("DELETE", "/control/requests?prefix="
                            + quote(f"/api/{market}/v1/{BROKER}/{prefix}"))


def place_equity(ctx, price=34.25, volume=100, pin=PIN, account=ACCOUNT):
    return q.place_investor_equity_order(ctx, account, "PTT", price, volume, "Buy", pin,
                                         *EQUITY_TAIL)


def place_derivatives(ctx, price=900.0, volume=1, pin=PIN):
    return q.place_investor_derivatives_order(ctx, ACCOUNT, "S50H25", price, volume, "Long",
                                              "Open", pin, "Limit", "Day", "", "", 0.0, False)


def test_an_equity_order_is_kept_listed_changed_and_cancelled(ctx):
    placed = place_equity(ctx)
    assert placed["success"], placed
    order_no = placed["data"]["order_no"]
    [listed] = [o for o in q.get_investor_equity_orders(ctx, ACCOUNT)["data"]
                if o["order_no"] == order_no]
    assert {k: listed[k] for k in ("account_no", "symbol", "side", "vol", "balance", "price",
                                   "price_type", "status", "can_cancel", "version")} == {
        "account_no": ACCOUNT, "symbol": "PTT", "side": "Buy", "vol": 100, "balance": 100,
        "price": 34.25, "price_type": "Limit", "status": "O", "can_cancel": True, "version": 1}
    # A market representative sees the same book.
    assert q.get_marketrep_equity_order(ctx, order_no)["data"] == listed
    assert listed in q.get_marketrep_equity_orders_by_account_no(ctx, ACCOUNT)["data"]
    assert listed in q.get_marketrep_equity_orders(ctx)["data"]

    changed = q.change_investor_equity_order(ctx, ACCOUNT, order_no, 34.50, 200, PIN, "Limit", 0,
                                             "Local", False)
    assert changed == {"success": True, "status_code": 200, "data": {}, "message": ""}
    order = q.get_investor_equity_order(ctx, ACCOUNT, order_no)["data"]
    assert (order["price"], order["vol"], order["balance"], order["version"]) == (34.5, 200, 200,
                                                                                  2)

    assert q.cancel_investor_equity_order(ctx, ACCOUNT, order_no, PIN)["success"]
    order = q.get_investor_equity_order(ctx, ACCOUNT, order_no)["data"]
    assert (order["status"], order["balance"], order["cancelled"], order["can_cancel"]) == (
        "C", 0, 200, False)
    again = q.cancel_investor_equity_order(ctx, ACCOUNT, order_no, PIN)
    assert (again["success"], again["status_code"]) == (False, 400)


def test_each_account_has_a_book_of_its_own(ctx):
    other = f"{ACCOUNT}-other"
    order_no = place_equity(ctx, account=other)["data"]["order_no"]
    assert order_no not in [o["order_no"] for o in q.get_investor_equity_orders(ctx, ACCOUNT)
                            ["data"]]
    assert q.get_investor_equity_order(ctx, ACCOUNT, order_no)["status_code"] == 404
    assert q.get_investor_equity_order(ctx, other, order_no)["success"]


def test_a_batch_cancel_answers_order_by_order(ctx):
    equity = [place_equity(ctx)["data"]["order_no"] for _ in range(2)]
    assert q.cancel_investor_equity_order(ctx, ACCOUNT, equity[0], PIN)["success"]
    result = q.cancel_marketrep_equity_orders(ctx, ACCOUNT, [equity[0], equity[1], "no-such"])
    assert (result["success"], result["status_code"]) == (True, 207)
    assert [(o["order_no"], o["http_status_code"], o["http_status"]) for o in result["data"]] == [
        (equity[0], 400, "BAD_REQUEST"), (equity[1], 200, "OK"), ("no-such", 404, "NOT_FOUND")]
    assert result["data"][1]["error_response"] == {"code": "", "message": ""}

    derivatives = [place_derivatives(ctx, price)["data"]["order_no"] for price in (900.0, 901.0)]
    listed = {o["order_no"]: o for o in q.get_investor_derivatives_orders(ctx, ACCOUNT)["data"]}
    assert [listed[n]["status"] for n in derivatives] == ["O", "O"]
    assert [listed[n]["price"] for n in derivatives] == [900.0, 901.0]
    result = q.cancel_investor_derivatives_orders(ctx, ACCOUNT,
                                                  np.array(derivatives, dtype=np.int32), PIN)
    assert (result["success"], result["status_code"]) == (True, 200)
    assert [(o["order_no"], o["http_status_code"]) for o in result["data"]] == [
        (n, 200) for n in derivatives]
    assert [q.get_investor_derivatives_order(ctx, ACCOUNT, n)["data"]["status"]
            for n in derivatives] == ["C", "C"]


def test_a_derivatives_order_is_changed_by_a_market_representative(ctx):
    order_no = place_derivatives(ctx)["data"]["order_no"]
    moved = f"{ACCOUNT}-moved"
    changed = q.change_marketrep_derivatives_order(ctx, ACCOUNT, order_no, moved, 905.0, 3,
                                                   "Open", "Limit")
    assert changed["success"], changed
    order = q.get_marketrep_derivatives_order(ctx, order_no)["data"]
    assert (order["account_no"], order["price"], order["qty"], order["version"]) == (
        moved, 905.0, 3, 2)
    assert q.cancel_marketrep_derivatives_order(ctx, moved, order_no)["success"]
    report = q.place_marketrep_derivatives_trade_report(ctx, "S50H25", "0001", 902.0, 2, "Open",
                                                        "T", ACCOUNT, moved)
    assert report["success"] and len(report["data"]) == 2
    matched = q.get_marketrep_derivatives_order(ctx, report["data"][0])["data"]
    assert (matched["account_no"], matched["status"], matched["match_qty"]) == (ACCOUNT, "M", 2)


# what the program does, the broker's refusal status
REFUSALS = [
    ("a wrong PIN", lambda ctx: place_equity(ctx, pin="123456"), 403),
    ("a Limit order without a price", lambda ctx: place_equity(ctx, price=0), 400),
    ("no volume", lambda ctx: place_equity(ctx, volume=0), 400),
    ("an unknown side", lambda ctx: q.place_investor_derivatives_order(
        ctx, ACCOUNT, "S50H25", 900.0, 1, "Buy", "Open", PIN, "Limit", "Day", "", "", 0.0,
        False), 400),
    ("an order never placed", lambda ctx: q.get_investor_equity_order(ctx, ACCOUNT, "nope"), 404),
    ("a change of an order never placed", lambda ctx: q.change_investor_derivatives_order(
        ctx, ACCOUNT, 1, 900.0, 1, "Open", "Limit", PIN), 404),
]


@pytest.mark.parametrize("what, call, status", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_the_book_refuses_like_a_broker(ctx, what, call, status):
    result = call(ctx)
    assert (result["success"], result["status_code"]) == (False, status), result
    assert '"code":"SBX-' in result["message"]


def test_a_scripted_answer_wins_over_the_book(ctx, sandbox, broker):
    account = f"{ACCOUNT}-scripted"
    assert place_equity(ctx, account=account)["success"]
    path = f"/api/vamu/v1/{BROKER}/accounts/{account}/orders"
    broker.script("GET", path, 200, "[]")
    assert q.get_investor_equity_orders(ctx, account)["data"] == []
    sandbox.control("POST", "/control/reset?prefix=" + quote(path))
    assert len(q.get_investor_equity_orders(ctx, account)["data"]) == 1


# A place whose answer never came back may stand at the broker: the text must say so, and tell
# what to do, while one that never went out says that nothing was sent. The kit never retries.
UNKNOWN = ("; the request went out and no whole answer came back: it may have reached the broker, "
           "and its outcome is unknown; read the account's orders back before sending it again")
PLACES = [
    ("equity", place_equity, "vamu", lambda ctx: q.get_investor_equity_orders(ctx, ACCOUNT)),
    ("derivatives", place_derivatives, "vamud",
     lambda ctx: q.get_investor_derivatives_orders(ctx, ACCOUNT)),
]
LOSSES = [
    # what, how the request fails, the transport's reason, whether the broker received it
    ("answer dropped", "drop", "Empty reply from server", True),
    ("connection refused", "refuse", "Failed to connect to 127.0.0.1", False),
]


@pytest.mark.parametrize("market, place, family, orders", PLACES, ids=[p[0] for p in PLACES])
@pytest.mark.parametrize("what, how, reason, received", LOSSES, ids=[l[0] for l in LOSSES])
def test_a_place_whose_answer_was_lost_says_whether_it_may_stand(
        ctx, sandbox, monkeypatch, market, place, family, orders, what, how, reason, received):
    path = f"/api/{family}/v1/{BROKER}/accounts/{ACCOUNT}/orders"
    before = len(orders(ctx)["data"])
    if how == "drop":
        sandbox.control("POST", "/control/drop", {"method": "POST", "path": path})
    else:
        with socket.socket() as s:  # a loopback port that nothing listens on once closed
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        monkeypatch.setenv("QUILLON_API_HOST_UAT", f"127.0.0.1:{port}")
    with pytest.raises(RuntimeError) as failed:
        place(ctx)
    monkeypatch.undo()
    text = str(failed.value)
    assert text.startswith("Internal Error: " + reason), text
    assert text.endswith(UNKNOWN if received else "; nothing was sent"), text
    records = sandbox.control("GET", "/control/requests?prefix=" + quote(path))["requests"]
    sent = [r for r in records if r["method"] == "POST" and r["path"] == path]
    assert len(sent) == (1 if received else 0)
    # The dropped one was carried out: reading the orders back finds it.
    assert len(orders(ctx)["data"]) == before + (1 if received else 0)


def test_the_readme_and_help_state_both_cases():
    """What the texts above say is what the README's table of errors and help() tell a caller."""
    readme = (Path(__file__).resolve().parents[2] / "README.md").read_text()
    for doc in (readme.split("\n## Errors a caller meets\n", 1)[1],
                q.place_investor_equity_order.__doc__, q.place_investor_derivatives_order.__doc__):
        flat = " ".join(doc.split())
        for said in ("nothing was sent", UNKNOWN.split("; ")[1], UNKNOWN.split("; ")[2]):
            assert said in flat, said
