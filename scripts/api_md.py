#!/usr/bin/env python3
"""Writes API.md, the reference of every function of quillon_open_api grouped by family, from the
module's own help() texts (which the module composes from its registration table).

    .venv/bin/python scripts/api_md.py          # rewrites API.md
    .venv/bin/python scripts/api_md.py --check  # exits 1 when API.md is not current
"""

import os
import sys

# (family, what it holds, whether a function name belongs to it), in the order of the reference.
FAMILIES = [
    ("Session", "Logging in: the context dictionary that every other function takes first.",
     lambda name: name == "login"),
    ("Account information", "The figures of one account.",
     lambda name: name.endswith("_account_info")),
    ("Equity orders", "Reading, placing, changing and cancelling equity orders; order numbers "
     "are str.", lambda name: "_equity_order" in name and not name.startswith("subscribe_")),
    ("Derivatives orders", "Reading, placing, changing and cancelling derivatives orders, and "
     "trade reports; order numbers are int (32-bit) here, and str only in the events of "
     "subscribe_derivatives_order.",
     lambda name: (("_derivatives_order" in name and not name.startswith("subscribe_")) or
                   name.endswith("_trade_report"))),
    ("Portfolios", "The positions of one account.", lambda name: name.endswith("_portfolios")),
    ("Trades", "The trades (executions) of one account.", lambda name: name.endswith("_trades")),
    ("Candlesticks", "A series of candles as six parallel lists.",
     lambda name: name == "get_candlesticks"),
    ("Streams", "Real-time events delivered to a Python callable, and ending a subscription.",
     lambda name: name.startswith("subscribe_") or name in ("unsubscribe", "is_subscribe")),
]

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "API.md")


def functions(module):
    """The module's functions in the order it registers them."""
    return [name for name, value in vars(module).items()
            if callable(value) and not name.startswith("_") and
            type(value).__name__ == "builtin_function_or_method"]


def family_of(name):
    found = [title for title, _, belongs in FAMILIES if belongs(name)]
    if len(found) != 1:
        raise ValueError(f"{name} belongs to {len(found)} families")
    return found[0]


def render(module):
    names = functions(module)
    out = ["# quillon_open_api reference", "",
           "Every function of the module, grouped by family, as `help()` shows it: the signature "
           "line (arguments by position only), then every position's name (the request record's "
           "field or the C argument it fills), what the result holds and what the function "
           "raises. Positions are named from `arg0` (the first argument, `ctx` of most "
           "functions), as the binding library counts; a TypeError counts them from 1 and "
           "names them, so its `argument 5 (volume)` is `arg4  volume` here. Written by "
           "`scripts/api_md.py` from the module itself; `tests/python/test_help.py` checks "
           "that it is current.", ""]
    for title, about, _ in FAMILIES:
        members = [n for n in names if family_of(n) == title]
        out.append(f"- [{title}](#{title.lower().replace(' ', '-')}): " +
                   ", ".join(f"`{n}`" for n in members))
    out.append("")
    for title, about, _ in FAMILIES:
        out += [f"## {title}", "", about, ""]
        for name in (n for n in names if family_of(n) == title):
            out += [f"### `{name}`", "", "```text", getattr(module, name).__doc__.rstrip("\n"),
                    "```", ""]
    return "\n".join(out)


def main():
    import quillon_open_api
    text = render(quillon_open_api)
    if sys.argv[1:] == ["--check"]:
        with open(PATH, encoding="utf-8") as current:
            if current.read() != text:
                print("API.md is not current: run scripts/api_md.py", file=sys.stderr)
                return 1
        return 0
    with open(PATH, "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
