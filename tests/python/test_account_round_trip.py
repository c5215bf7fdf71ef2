"""Every member of the account, portfolio and trade records carries a value of its own from the
broker's JSON key through the core and the C record into its dictionary key. The keys expected
here (account_tables) are written apart from the module's tables, so that a swapped, missing or
doubled binding in any layer fails. Flags cannot be told apart by their values: each runs in a
variant of its own in which it alone is true."""

import json
import os
from urllib.parse import quote

import pytest

import quillon_open_api as q
from account_tables import (CREDIT_BALANCE_KEYS, DERIVATIVES_ACCOUNT, DERIVATIVES_ACCOUNT_KEYS,
                            EQUITY_ACCOUNT, EQUITY_TRADE, EQUITY_TRADE_KEYS, HOLDING,
                            HOLDING_KEYS, OTHER_TYPE_KEYS, POSITION, POSITION_KEYS, TRADE,
                            TRADE_KEYS, python_type)

BROKER = "098"
CODE = f"pyroundtrip{os.getpid()}"
ACCOUNT = f"rt-{os.getpid()}"


def sent_value(kind, i, only):
    """The value of member `i`: whole numbers beyond 32 bits where the record keeps 64."""
    if kind == "str":
        return f"t{i}"
    if kind == "int":
        return 2**32 + 1000 + i
    if kind == "float":
        return i + 0.25
    return only == i


def variants(table):
    return [None] + [i for i, (_, _, kind) in enumerate(table) if kind == "bool"]


# name, function, path below the account, record table, dictionary keys, how the answer holds
# the record, fixed values
CASES = [
    ("derivatives account", q.get_investor_derivatives_account_info,
     f"/api/vamud/v1/{BROKER}/accounts/{ACCOUNT}/account-info", DERIVATIVES_ACCOUNT,
     DERIVATIVES_ACCOUNT_KEYS, lambda r: r, {}),
    ("credit balance equity account", q.get_marketrep_equity_account_info,
     f"/api/vamu/v1/{BROKER}/mktrep/accounts/{ACCOUNT}/account-info", EQUITY_ACCOUNT,
     CREDIT_BALANCE_KEYS, lambda r: r, {"accountType": "CREDIT_BALANCE"}),
    ("other equity account", q.get_investor_equity_account_info,
     f"/api/vamu/v1/{BROKER}/accounts/{ACCOUNT}/account-info", EQUITY_ACCOUNT,
     OTHER_TYPE_KEYS, lambda r: r, {}),
    ("derivatives position", q.get_marketrep_derivatives_portfolios,
     f"/api/vamud/v1/{BROKER}/mktrep/accounts/{ACCOUNT}/portfolios", POSITION, POSITION_KEYS,
     lambda r: [r], {}),
    ("equity holding", q.get_investor_equity_portfolios,
     f"/api/vamu/v1/{BROKER}/accounts/{ACCOUNT}/portfolios", HOLDING, HOLDING_KEYS,
     lambda r: {"portfolioList": [r], "totalPortfolio": r}, {}),
    ("derivatives trade", q.get_investor_derivatives_trades,
     f"/api/vamud/v1/{BROKER}/accounts/{ACCOUNT}/trades", TRADE, TRADE_KEYS, lambda r: [r], {}),
    ("equity trade", q.get_marketrep_equity_trades,
     f"/api/vamu/v1/{BROKER}/mktrep/accounts/{ACCOUNT}/trades", EQUITY_TRADE,
     EQUITY_TRADE_KEYS, lambda r: [r], {"qty": 1008}),  # 32 bits here
]


@pytest.mark.parametrize("function, where, table, keys, wrap, fixed",
                         [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_every_member_carries_its_own_value(ctx, sandbox, function, where, table, keys, wrap,
                                            fixed):
    json_keys = [j for j, _, _ in table]
    assert len(set(json_keys)) == len(json_keys)
    assert len({py for _, py, _ in table}) == len(table)
    by_key = {py: (j, kind) for j, py, kind in table}
    assert set(keys) <= set(by_key)
    try:
        for only in variants(table):
            record = {j: sent_value(kind, i, only) for i, (j, _, kind) in enumerate(table)}
            record.update(fixed)
            sandbox.control("POST", "/control/script", {"method": "GET", "path": where,
                                                        "status": 200,
                                                        "body": json.dumps(wrap(record))})
            result = function(ctx, ACCOUNT)
            assert result["success"] is True, result
            data = result["data"]
            got = data if isinstance(data, dict) else data[0]
            assert list(got) == keys
            for key in keys:
                json_key, kind = by_key[key]
                assert got[key] == record[json_key], (only, key)
                assert type(got[key]) is python_type(kind), (only, key)
    finally:
        sandbox.control("POST", "/control/reset?prefix=" + quote(where))


def test_the_two_equity_account_key_sets_cover_every_member():
    assert set(CREDIT_BALANCE_KEYS) | set(OTHER_TYPE_KEYS) == {py for _, py, _ in EQUITY_ACCOUNT}
