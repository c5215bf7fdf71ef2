"""help() of the module and of its 48 functions: every position is named under the signature, by
the record field or C argument it fills, and API.md is the same text."""

import os
import pydoc
import re
import runpy

import pytest

import quillon_open_api as q

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)

# Every function's positions, in the order the function takes them (the module's registration
# table); the names are those of the record fields or C arguments that receive the values.
ACCOUNT = ["ctx", "account_no"]
DERIVATIVES_PLACE = ["symbol", "price", "volume", "side", "position", "pin", "price_type",
                     "validity_type", "stop_condition", "stop_symbol", "stop_price",
                     "bypass_warning"]
EQUITY_PLACE = ["symbol", "price", "volume", "side", "pin", "price_type", "validity_type",
                "client_type", "trustee_id_type", "price_not_null_when_price_type_is_limit",
                "qty_open", "bypass_warning"]
POSITIONS = {
    "login": ["app_id", "app_secret", "app_code", "broker_id", "enable_queue"],
    "unsubscribe": ["channel_id", "subscribe_key"],
    "is_subscribe": ["subscribe_key"],
    "get_investor_derivatives_account_info": ACCOUNT,
    "get_investor_derivatives_order": ACCOUNT + ["order_no"],
    "get_investor_derivatives_orders": ACCOUNT,
    "place_investor_derivatives_order": ACCOUNT + DERIVATIVES_PLACE,
    "cancel_investor_derivatives_orders": ACCOUNT + ["order_nos", "pin"],
    "cancel_investor_derivatives_order": ACCOUNT + ["order_no", "pin"],
    "change_investor_derivatives_order": ACCOUNT + ["order_no", "new_price", "new_volume",
                                                    "new_position", "new_price_type", "pin"],
    "get_investor_derivatives_portfolios": ACCOUNT,
    "get_investor_derivatives_trades": ACCOUNT,
    "get_investor_equity_account_info": ACCOUNT,
    "get_investor_equity_order": ACCOUNT + ["order_no"],
    "get_investor_equity_orders": ACCOUNT,
    "place_investor_equity_order": ACCOUNT + EQUITY_PLACE,
    "cancel_investor_equity_orders": ACCOUNT + ["order_nos", "pin"],
    "cancel_investor_equity_order": ACCOUNT + ["order_no", "pin"],
    "change_investor_equity_order": ACCOUNT + ["order_no", "new_price", "new_volume", "pin",
                                               "new_price_type", "new_iceberg_volume",
                                               "new_trustee_id_type", "bypass_warning"],
    "get_investor_equity_portfolios": ACCOUNT,
    "get_investor_equity_trades": ACCOUNT,
    "get_marketrep_derivatives_account_info": ACCOUNT,
    "get_marketrep_derivatives_order": ["ctx", "order_no"],
    "get_marketrep_derivatives_orders": ["ctx"],
    "get_marketrep_derivatives_orders_by_account_no": ACCOUNT,
    "place_marketrep_derivatives_order": ACCOUNT + [p for p in DERIVATIVES_PLACE if p != "pin"],
    "cancel_marketrep_derivatives_orders": ACCOUNT + ["order_nos"],
    "cancel_marketrep_derivatives_order": ACCOUNT + ["order_no"],
    "change_marketrep_derivatives_order": ACCOUNT + ["order_no", "new_account_no", "new_price",
                                                     "new_volume", "new_position",
                                                     "new_price_type"],
    "get_marketrep_derivatives_portfolios": ACCOUNT,
    "get_marketrep_derivatives_trades": ACCOUNT,
    "place_marketrep_derivatives_trade_report": ["ctx", "symbol", "cpm", "price", "volume",
                                                 "position", "tr_type", "buyer", "seller"],
    "get_marketrep_equity_account_info": ACCOUNT,
    "get_marketrep_equity_order": ["ctx", "order_no"],
    "get_marketrep_equity_orders": ["ctx"],
    "get_marketrep_equity_orders_by_account_no": ACCOUNT,
    "place_marketrep_equity_order": ACCOUNT + [p for p in EQUITY_PLACE if p != "pin"],
    "cancel_marketrep_equity_orders": ACCOUNT + ["order_nos"],
    "cancel_marketrep_equity_order": ACCOUNT + ["order_no"],
    # The record's own spelling of the field that receives the new account.
    "change_marketrep_equity_order": ACCOUNT + [
        "order_no", "new_accountNo", "new_price", "new_volume", "new_iceberg_volume",
        "new_price_type", "new_trustee_id_type",
        "new_price_not_null_when_new_price_type_is_limit", "bypass_warning"],
    "get_marketrep_equity_portfolios": ACCOUNT,
    "get_marketrep_equity_trades": ACCOUNT,
    "subscribe_bid_offer": ["ctx", "symbol", "callable"],
    "subscribe_price_info": ["ctx", "symbol", "callable"],
    "subscribe_candlestick": ["ctx", "symbol", "interval", "callable"],
    "subscribe_derivatives_order": ["ctx", "topic_argument", "callable"],
    "subscribe_equity_order": ["ctx", "topic_argument", "callable"],
    "get_candlesticks": ["ctx", "interval", "symbol", "limit", "normalized", "start", "end"],
}

NAMED = re.compile(r"^ {2}arg(\d+) +(\w+)(?: \(([^)]*)\))?:", re.M)


def test_the_table_covers_every_function():
    names = [n for n, v in vars(q).items()
             if not n.startswith("_") and type(v).__name__ == "builtin_function_or_method"]
    assert len(names) == 48
    assert sorted(names) == sorted(POSITIONS)


@pytest.mark.parametrize("name, positions", POSITIONS.items(), ids=list(POSITIONS))
def test_every_position_is_named_under_the_signature(name, positions):
    doc = getattr(q, name).__doc__
    signature, blank = doc.splitlines()[:2]
    shown = [int(i) for i in re.findall(r"\barg(\d+): ", signature)]
    assert signature.startswith(name + "(") and blank == ""
    assert shown == list(range(len(positions)))
    named = NAMED.findall(doc)
    assert [int(i) for i, _, _ in named] == shown
    assert [n for _, n, _ in named] == positions
    for _, position, fills in named:
        # A REST function's position fills a C argument or a field of its request record.
        if position != "ctx" and fills:
            assert fills == "C argument" or re.fullmatch(r"field of\s+\w+", fills)
    assert "\nReturns " in doc and "\nRaises " in doc
    # help() of the module indents it by 8 more: 100 columns but for the signature.
    assert all(len(line) <= 92 for line in doc.splitlines()[1:])


# A value of each type that help()'s signature shows, which converts: every argument but the
# refused one converts, so the refusal is that argument's.
CONVERTS = {"dict": {}, "str": "", "int": 0, "float": 0.0, "bool": False, "list[str]": [],
            "numpy.ndarray[numpy.int32]": [], "Optional[Callable]": None}


@pytest.mark.parametrize("name, positions", POSITIONS.items(), ids=list(POSITIONS))
def test_every_type_error_names_the_argument_as_help_does(name, positions):
    function = getattr(q, name)
    types = re.findall(r"\barg\d+: ((?:[^,\[)]|\[[^\]]*\]+)+)", function.__doc__.splitlines()[0])
    assert len(types) == len(positions)
    for i, position in enumerate(positions):
        args = [CONVERTS[t] for t in types]
        args[i] = object()
        with pytest.raises(TypeError) as wrong:
            function(*args)
        # Counted from 1, as Python counts: argument i + 1 is help()'s arg<i>.
        assert str(wrong.value).startswith(
            "{}(): incompatible function arguments: argument {} ({}) must be ".format(
                name, i + 1, position)), str(wrong.value)


def test_the_readme_table_counts_positions_as_type_errors_and_names_them_as_help():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        rows = re.findall(r"^\| (\d+) \| `arg(\d+)` \| `(\w+)` \|", readme.read(), re.M)
    assert [(int(n), int(i), name) for n, i, name in rows] == [
        (i + 1, i, name) for i, name in enumerate(POSITIONS["place_investor_equity_order"])]


def test_help_of_the_module_names_every_argument():
    text = pydoc.render_doc(q, renderer=pydoc.plaintext)
    assert "pybind11 quillon_open_api" in text and "Start with login(" in text
    for name, positions in POSITIONS.items():
        for i, position in enumerate(positions):
            assert re.search(r"arg{} +{}\b".format(i, position), text), (name, position)


def test_the_module_doc_keeps_its_first_line():
    assert q.__doc__.splitlines()[0] == "pybind11 quillon_open_api"


def test_api_md_is_the_modules_help():
    generator = runpy.run_path(os.path.join(ROOT, "scripts", "api_md.py"))
    with open(os.path.join(ROOT, "API.md"), encoding="utf-8") as current:
        assert current.read() == generator["render"](q), "run scripts/api_md.py"
