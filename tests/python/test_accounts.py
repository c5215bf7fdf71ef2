"""The account, portfolio and trade functions of quillon_open_api as a Python program uses them,
against the local sandbox broker: what each sends, the shapes of success and refusal, the key
order of every dictionary, the equity account's two key sets, and the sandbox's sample book."""

import base64
import http.client
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import quillon_open_api as q
from account_tables import (CREDIT_BALANCE_KEYS, DERIVATIVES_ACCOUNT, DERIVATIVES_ACCOUNT_KEYS,
                            EQUITY_ACCOUNT, EQUITY_TRADE, EQUITY_TRADE_KEYS, HOLDING,
                            HOLDING_KEYS, OTHER_TYPE_KEYS, POSITION, POSITION_KEYS, TRADE,
                            TRADE_KEYS, dictionary)

BROKER = "098"
CODE = f"pyaccounts{os.getpid()}"
ACCOUNT = f"acc-{os.getpid()}"
REFUSAL = '{"code":"E404","message":"no such account"}'
EXPORT_DIR = os.path.join(os.path.dirname(__file__), "..", "..", "export")


def path(market, party, read, account=ACCOUNT):
    base = "vamu" if market == "equity" else "vamud"
    rep = "mktrep/" if party == "marketrep" else ""
    return f"/api/{base}/v1/{BROKER}/{rep}accounts/{account}/{read}"


# ---- The twelve functions ----

# What one sample answer of each read holds, and the dictionaries it gives.
DERIVATIVES_ACCOUNT_JSON = {"creditLine": 1.5, "excessEquity": -2.25, "cashBalance": 3e6,
                            "equity": 4.75, "totalMR": 5, "totalMM": 6.5, "callForceFlag": "C",
                            "callForceMargin": 7.25}
EQUITY_ACCOUNT_JSON = {j: (i + 0.5) for i, (j, _, kind) in enumerate(EQUITY_ACCOUNT)
                       if kind == "float"}
EQUITY_ACCOUNT_JSON.update({"accountType": "CREDIT_BALANCE", "clientType": "I",
                            "customerType": "R", "mtmRealtime": "-1.5", "canBuy": True,
                            "canSell": False, "creditBalance": True})
POSITIONS_JSON = [
    {"accountNo": ACCOUNT, "symbol": "S50M24", "hasLongPosition": True,
     "actualLongPosition": 2**40, "startShortPosition": -(2**62), "availableShortPosition": 7,
     "actualShortPosition": 9, "startLongPrice": 12.5, "startLongCost": 3000, "unknown": 1},
    {"symbol": "GFM24", "hasShortPosition": True, "underlying": None},
]
HOLDINGS_JSON = {"portfolioList": [{"symbol": "PTT", "actualVolume": 1300, "showNA": True},
                                   {"symbol": "AOT", "flag": "F"}],
                 "totalPortfolio": {"symbol": "TOTAL", "amount": 99}}
TRADES_JSON = [{"orderNo": 2**33, "qty": 2**31, "ledgerSeq": 501, "rejectReason": None,
                "symbol": "S50M24"},
               {"tradeNo": "T2"}]
EQUITY_TRADES_JSON = [{"orderNo": "000123", "qty": 2**31 - 1, "px": 34.5, "trusteeId": "2"},
                      {"orderNo": "9", "qty": -5}]


def _list(table, keys, items):
    return [dictionary(table, keys, item) for item in items]


DERIVATIVES_ACCOUNT_DATA = dictionary(DERIVATIVES_ACCOUNT, DERIVATIVES_ACCOUNT_KEYS,
                                      DERIVATIVES_ACCOUNT_JSON)
EQUITY_ACCOUNT_DATA = dictionary(EQUITY_ACCOUNT, CREDIT_BALANCE_KEYS, EQUITY_ACCOUNT_JSON)
POSITIONS_DATA = _list(POSITION, POSITION_KEYS, POSITIONS_JSON)
HOLDINGS_DATA = _list(HOLDING, HOLDING_KEYS, HOLDINGS_JSON["portfolioList"])
TRADES_DATA = _list(TRADE, TRADE_KEYS, TRADES_JSON)
EQUITY_TRADES_DATA = _list(EQUITY_TRADE, EQUITY_TRADE_KEYS, EQUITY_TRADES_JSON)

# function, market, party, read, answer, "data" on success, "data" on refusal
CASES = [
    (q.get_investor_derivatives_account_info, "derivatives", "investor", "account-info",
     DERIVATIVES_ACCOUNT_JSON, DERIVATIVES_ACCOUNT_DATA, {}),
    (q.get_marketrep_derivatives_account_info, "derivatives", "marketrep", "account-info",
     DERIVATIVES_ACCOUNT_JSON, DERIVATIVES_ACCOUNT_DATA, {}),
    (q.get_investor_equity_account_info, "equity", "investor", "account-info",
     EQUITY_ACCOUNT_JSON, EQUITY_ACCOUNT_DATA, {}),
    (q.get_marketrep_equity_account_info, "equity", "marketrep", "account-info",
     EQUITY_ACCOUNT_JSON, EQUITY_ACCOUNT_DATA, {}),
    (q.get_investor_derivatives_portfolios, "derivatives", "investor", "portfolios",
     POSITIONS_JSON, POSITIONS_DATA, []),
    (q.get_marketrep_derivatives_portfolios, "derivatives", "marketrep", "portfolios",
     POSITIONS_JSON, POSITIONS_DATA, []),
    (q.get_investor_equity_portfolios, "equity", "investor", "portfolios", HOLDINGS_JSON,
     HOLDINGS_DATA, []),
    (q.get_marketrep_equity_portfolios, "equity", "marketrep", "portfolios", HOLDINGS_JSON,
     HOLDINGS_DATA, []),
    (q.get_investor_derivatives_trades, "derivatives", "investor", "trades", TRADES_JSON,
     TRADES_DATA, []),
    (q.get_marketrep_derivatives_trades, "derivatives", "marketrep", "trades", TRADES_JSON,
     TRADES_DATA, []),
    (q.get_investor_equity_trades, "equity", "investor", "trades", EQUITY_TRADES_JSON,
     EQUITY_TRADES_DATA, []),
    (q.get_marketrep_equity_trades, "equity", "marketrep", "trades", EQUITY_TRADES_JSON,
     EQUITY_TRADES_DATA, []),
]
IDS = [c[0].__name__ for c in CASES]
# Their places among the module's functions.
PLACES = {"get_investor_derivatives_account_info": 4, "get_investor_derivatives_portfolios": 11,
          "get_investor_derivatives_trades": 12, "get_investor_equity_account_info": 13,
          "get_investor_equity_portfolios": 20, "get_investor_equity_trades": 21,
          "get_marketrep_derivatives_account_info": 22,
          "get_marketrep_derivatives_portfolios": 30, "get_marketrep_derivatives_trades": 31,
          "get_marketrep_equity_account_info": 33, "get_marketrep_equity_portfolios": 41,
          "get_marketrep_equity_trades": 42}


def test_functions_are_registered_in_their_places():
    names = [n for n in vars(q) if not n.startswith("__")]
    ours = [n for n in names if n in PLACES]
    assert ours == sorted(PLACES, key=PLACES.get)
    assert names.index("get_investor_derivatives_account_info") == 3  # after login & unsubscribe
    for name in PLACES:
        assert getattr(q, name).__doc__.startswith(f"{name}(arg0: dict, arg1: str) -> dict")


@pytest.mark.parametrize("function, market, party, read, answer, data, empty", CASES, ids=IDS)
def test_success(ctx, broker, function, market, party, read, answer, data, empty):
    where = path(market, party, read)
    broker.script("GET", where, 200, answer)
    result = function(ctx, ACCOUNT)
    assert list(result) == ["success", "status_code", "data", "message"]
    assert result == {"success": True, "status_code": 200, "data": data, "message": ""}
    items = [result["data"]] if isinstance(data, dict) else result["data"]
    wanted = [data] if isinstance(data, dict) else data
    for got, want in zip(items, wanted):
        assert list(got) == list(want)  # the dictionary's own key order
        assert [type(v) for v in got.values()] == [type(v) for v in want.values()]
    records = broker.requests(where)
    assert [(r["method"], r["target"], base64.b64decode(r["body_b64"])) for r in records] == [
        ("GET", where, b"")]


@pytest.mark.parametrize("function, market, party, read, answer, data, empty", CASES, ids=IDS)
def test_refusal(ctx, broker, function, market, party, read, answer, data, empty):
    broker.script("GET", path(market, party, read), 404, REFUSAL)
    result = function(ctx, ACCOUNT)
    assert list(result) == ["success", "status_code", "data", "message"]
    assert result == {"success": False, "status_code": 404, "data": empty, "message": REFUSAL}
    assert type(result["data"]) is type(empty)


@pytest.mark.parametrize("function, market, party, read, answer, data, empty", CASES, ids=IDS)
def test_nothing_to_show(ctx, broker, function, market, party, read, answer, data, empty):
    broker.script("GET", path(market, party, read), 200, {} if isinstance(answer, dict) else [])
    result = function(ctx, ACCOUNT)
    assert result["success"] is True and result["message"] == ""
    if isinstance(data, dict):  # an equity account of no type shows the other types' keys
        keys = OTHER_TYPE_KEYS if read == "account-info" and market == "equity" else list(data)
        assert list(result["data"]) == keys
        assert all(v in ("", 0, False) for v in result["data"].values())
    else:
        assert result["data"] == []


@pytest.mark.parametrize("function, market, party, read, answer, data, empty", CASES, ids=IDS)
def test_failures_are_internal_errors(ctx, broker, function, market, party, read, answer, data,
                                      empty):
    where = path(market, party, read)
    nobody = {**ctx, "channel_id": "nobody,098,none"}
    with pytest.raises(RuntimeError) as failed:
        function(nobody, ACCOUNT)
    assert str(failed.value) == "Internal Error: Context was not found"

    broker.script("GET", where, 200, "not json")
    with pytest.raises(RuntimeError) as failed:
        function(ctx, ACCOUNT)
    assert str(failed.value).startswith("Internal Error: ")
    assert str(failed.value) != "Internal Error: "


def test_wrong_arguments_are_type_errors(ctx):
    for function, *_ in CASES:
        with pytest.raises(TypeError):
            function(ctx, 7)
        with pytest.raises(TypeError):
            function(ctx)
        with pytest.raises(TypeError):
            function(ctx, account_no=ACCOUNT)


def test_account_number_is_one_path_segment(ctx, broker):
    where = path("derivatives", "investor", "trades", account="A%2F1%3F")
    broker.script("GET", where, 200, [])
    assert q.get_investor_derivatives_trades(ctx, "A/1?")["success"] is True
    assert [r["target"] for r in broker.requests(where)] == [where]


# ---- Dictionaries ----

@pytest.mark.parametrize("account_type, keys", [
    ("CREDIT_BALANCE", CREDIT_BALANCE_KEYS),
    ("credit_balance", OTHER_TYPE_KEYS),
    ("CREDIT_BALANCE ", OTHER_TYPE_KEYS),
    ("CASH_BALANCE", OTHER_TYPE_KEYS),
    ("", OTHER_TYPE_KEYS),
    (None, OTHER_TYPE_KEYS),
])
def test_equity_account_keys_follow_the_exact_account_type(ctx, broker, account_type, keys):
    answer = {**EQUITY_ACCOUNT_JSON, "accountType": account_type}
    for party in ("investor", "marketrep"):
        broker.script("GET", path("equity", party, "account-info"), 200, answer)
    for function in (q.get_investor_equity_account_info, q.get_marketrep_equity_account_info):
        data = function(ctx, ACCOUNT)["data"]
        assert list(data) == keys
        assert len(data) == (41 if account_type == "CREDIT_BALANCE" else 14)
        assert data == dictionary(EQUITY_ACCOUNT, keys, answer)
        assert data["account_type"] == (account_type or "")


def test_derivatives_account_keys_are_alphabetical(ctx, broker):
    broker.script("GET", path("derivatives", "investor", "account-info"), 200, {"creditLine": 5})
    data = q.get_investor_derivatives_account_info(ctx, ACCOUNT)["data"]
    assert list(data) == DERIVATIVES_ACCOUNT_KEYS
    assert list(data)[0] == "call_force_flag" and list(data)[-1] == "total_mr"
    assert data["credit_line"] == 5.0 and data["call_force_flag"] == ""


def test_position_flags_stand_in_the_middle_of_the_position_keys(ctx, broker):
    broker.script("GET", path("derivatives", "investor", "portfolios"), 200, POSITIONS_JSON)
    position = q.get_investor_derivatives_portfolios(ctx, ACCOUNT)["data"][0]
    keys = list(position)
    assert len(keys) == 43
    at = keys.index("current_xrt")
    assert keys[at:at + 4] == ["current_xrt", "has_long_position", "has_short_position",
                               "last_trading_date"]
    assert position["actual_long_position"] == 2**40
    assert position["start_short_position"] == -(2**62)
    assert (position["available_short_position"], position["actual_short_position"]) == (7, 9)
    assert (position["start_long_price"], position["start_long_cost"]) == (12.5, 3000.0)


def test_trade_order_numbers_are_numbers_in_derivatives_and_texts_in_equity(ctx, broker):
    broker.script("GET", path("derivatives", "investor", "trades"), 200, TRADES_JSON)
    broker.script("GET", path("equity", "investor", "trades"), 200, EQUITY_TRADES_JSON)
    derivatives = q.get_investor_derivatives_trades(ctx, ACCOUNT)["data"]
    equity = q.get_investor_equity_trades(ctx, ACCOUNT)["data"]
    assert derivatives[0]["order_no"] == 2**33 and derivatives[0]["qty"] == 2**31
    assert equity[0]["order_no"] == "000123" and equity[1]["qty"] == -5
    assert [t["trade_no"] for t in derivatives] == ["", "T2"]  # the broker's order, kept


def test_an_equity_trade_quantity_beyond_32_bits_is_unreadable(ctx, broker):
    broker.script("GET", path("equity", "investor", "trades"), 200, [{"qty": 2**31}])
    with pytest.raises(RuntimeError) as failed:
        q.get_investor_equity_trades(ctx, ACCOUNT)
    assert str(failed.value).startswith("Internal Error: ")


def test_the_equity_portfolio_total_is_not_handed_on(ctx, broker):
    broker.script("GET", path("equity", "investor", "portfolios"), 200,
                  {"portfolioList": [], "totalPortfolio": {"amount": 5}})
    assert q.get_investor_equity_portfolios(ctx, ACCOUNT) == {
        "success": True, "status_code": 200, "data": [], "message": ""}


# ---- NULL texts ----

# The core fills every text of a successful result, so only a stand-in core shows what the module
# makes of NULL: it replaces six `i` functions with ones that answer one record, or a list of one,
# whose texts are all NULL.
_NULL_CORE = textwrap.dedent("""
    #include <stdlib.h>
    #include <string.h>
    #include "QuillonInterfacePY.h"

    static char* empty(void) { return calloc(1, 1); }
    static listResult one(size_t size) {
      listResult r;
      memset(&r, 0, sizeof r);
      r.data.data = calloc(1, size);
      r.data.len = r.data.cap = 1;
      r.response.success = true;
      r.response.status_code = 200;
      r.response.message = empty();
      return r;
    }
    getAccountInfoResult iGetInvestorDerivativesAccountInfo(context* c, const char* a) {
      getAccountInfoResult r;
      memset(&r, 0, sizeof r);
      r.response.success = true;
      r.response.status_code = 200;
      r.response.message = empty();
      return r;
    }
    getEquityAccountInfoResult iGetInvestorEquityAccountInfo(context* c, const char* a) {
      getEquityAccountInfoResult r;
      memset(&r, 0, sizeof r);
      r.response.success = true;
      r.response.status_code = 200;
      r.response.message = empty();
      return r;
    }
    listResult iGetInvestorDerivativesPortfolios(context* c, const char* a) {
      return one(sizeof(portfolio));
    }
    listResult iGetInvestorEquityPortfolios(context* c, const char* a) {
      return one(sizeof(equityPortfolio));
    }
    listResult iGetInvestorDerivativesTrades(context* c, const char* a) {
      return one(sizeof(trade));
    }
    listResult iGetInvestorEquityTrades(context* c, const char* a) {
      return one(sizeof(EquityTrade));
    }
""")

_NULL_CALLS = textwrap.dedent("""
    import json
    import quillon_open_api as q
    ctx = {"channel_id": "c", "configuration": {"enable_queue": False,
           "daemon_type": "STAND_ALONE", "max_torelation": 0, "rate_limit": 0}}
    out = {}
    for name in ("get_investor_derivatives_account_info", "get_investor_equity_account_info",
                 "get_investor_derivatives_portfolios", "get_investor_equity_portfolios",
                 "get_investor_derivatives_trades", "get_investor_equity_trades"):
        out[name] = getattr(q, name)(ctx, "A")["data"]
    print(json.dumps(out))
""")


def test_null_texts_become_none(tmp_path):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler to build the stand-in core")
    shim = tmp_path / "null_core.so"
    source = tmp_path / "null_core.c"
    source.write_text(_NULL_CORE)
    # The compiler runs without the sanitizer runtimes that a sanitized test run preloads.
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([compiler, "-std=c99", "-shared", "-fPIC", "-I", EXPORT_DIR, "-o", str(shim),
                    str(source)], check=True, env=plain)
    env = dict(os.environ)
    env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"), str(shim)]))
    run = subprocess.run([sys.executable, "-c", _NULL_CALLS], capture_output=True, text=True,
                         env=env, timeout=60, check=True)
    data = json.loads(run.stdout)

    def nulled(table, keys):
        kinds = {py: kind for _, py, kind in table}
        return {k: None if kinds[k] == "str" else dictionary(table, [k], {})[k] for k in keys}

    assert data["get_investor_derivatives_account_info"] == nulled(DERIVATIVES_ACCOUNT,
                                                                   DERIVATIVES_ACCOUNT_KEYS)
    # A NULL account type is not "CREDIT_BALANCE".
    assert data["get_investor_equity_account_info"] == nulled(EQUITY_ACCOUNT, OTHER_TYPE_KEYS)
    assert data["get_investor_derivatives_portfolios"] == [nulled(POSITION, POSITION_KEYS)]
    assert data["get_investor_equity_portfolios"] == [nulled(HOLDING, HOLDING_KEYS)]
    assert data["get_investor_derivatives_trades"] == [nulled(TRADE, TRADE_KEYS)]
    assert data["get_investor_equity_trades"] == [nulled(EQUITY_TRADE, EQUITY_TRADE_KEYS)]


# ---- The sandbox's sample book ----

def test_the_sample_book_answers_every_read_and_agrees_with_itself(ctx, broker):
    account = f"book-{os.getpid()}"
    for market in ("equity", "derivatives"):  # what reaches the broker is forgotten afterwards
        for party in ("investor", "marketrep"):
            broker.requests(path(market, party, "", account))
    results = {f.__name__: f(ctx, account) for f, *_ in CASES}
    assert all(r["success"] and r["status_code"] == 200 for r in results.values())
    for name, result in results.items():
        if "marketrep" in name:  # the same book, whoever asks
            assert result == results[name.replace("marketrep", "investor")]

    # Equity: each stock's volume is its start volume and the day's trades.
    holdings = results["get_investor_equity_portfolios"]["data"]
    trades = results["get_investor_equity_trades"]["data"]
    assert holdings and trades
    for h in holdings:
        moved = sum(t["qty"] if t["side"] == "B" else -t["qty"] for t in trades
                    if t["symbol"] == h["symbol"])
        assert h["actual_volume"] == h["start_volume"] + moved
        assert h["market_value"] == pytest.approx(h["actual_volume"] * h["market_price"])
    assert all(t["account_no"] == account and t["broker_id"] == BROKER for t in trades)
    equity_account = results["get_investor_equity_account_info"]["data"]
    assert equity_account["long_market_value"] == pytest.approx(
        sum(h["market_value"] for h in holdings))

    # Derivatives: each side's position is its start, the day's openings and closings.
    positions = results["get_investor_derivatives_portfolios"]["data"]
    deals = results["get_investor_derivatives_trades"]["data"]
    assert positions and deals
    for p in positions:
        def qty(side, open_close):
            return sum(t["qty"] for t in deals if t["symbol"] == p["symbol"]
                       and t["side"] == side and t["open_close"] == open_close)
        assert p["open_long_position"] == qty("L", "O")
        assert p["open_short_position"] == qty("S", "O")
        assert p["close_long_position"] == qty("S", "C")
        assert p["close_short_position"] == qty("L", "C")
        assert p["actual_long_position"] == (p["start_long_position"] + p["open_long_position"]
                                             - p["close_long_position"])
        assert p["actual_short_position"] == (p["start_short_position"]
                                              + p["open_short_position"]
                                              - p["close_short_position"])
        assert p["has_long_position"] == (p["actual_long_position"] > 0)
        assert p["account_no"] == account
    derivatives_account = results["get_investor_derivatives_account_info"]["data"]
    assert derivatives_account["excess_equity"] == pytest.approx(
        derivatives_account["equity"] - derivatives_account["total_mr"])


def test_the_sample_book_refuses_a_token_it_did_not_issue(sandbox, broker):
    where = path("equity", "investor", "trades", account=f"stranger-{os.getpid()}")
    broker.requests(where)  # forgotten afterwards
    connection = http.client.HTTPSConnection(sandbox.host, sandbox.port("SANDBOX_API_UAT_PORT"),
                                             context=sandbox.tls_context(), timeout=10)
    try:
        connection.request("GET", where,
                           headers={"Authorization": "Bearer not-issued"})
        answer = connection.getresponse()
        status, body = answer.status, json.loads(answer.read())
    finally:
        connection.close()
    assert status == 401
    assert body["code"] == "SBX-401004"
