"""The README's own program runs against the sandbox exactly as written, without scripting, and
hears a candle and its order's update; the stand-in market publishes plausible prices for what
the sandbox's test application follows, and nothing for the sessions of other application codes
(those of the tests)."""

import json
import os
import re
import subprocess
import sys
import threading
from pathlib import Path
from urllib.parse import quote

import quillon_open_api as q

README = Path(__file__).resolve().parents[2] / "README.md"
SNIPPET = re.compile(r"<!-- sandbox-snippet:begin -->\n```python\n(.*?)```\n"
                     r"<!-- sandbox-snippet:end -->", re.S)
# The module's sessions here are the test application's own, which the market serves.
CODE = os.environ.get("QUILLON_APP_CODE", "")
WAIT_S = 30
ACCOUNT = "DEMO-0001"  # the README program's: what reached the broker for it is forgotten


def test_the_readme_program_runs_as_written(sandbox):
    [program] = SNIPPET.findall(README.read_text())
    try:
        run = subprocess.run([sys.executable, "-c", program], env=dict(os.environ),
                             capture_output=True, text=True, timeout=120)
    finally:
        for market in ("vamu", "vamud"):
            sandbox.control("DELETE", "/control/requests?prefix="
                            + quote(f"/api/{market}/v1/098/accounts/{ACCOUNT}/"))
    assert run.returncode == 0, run.stderr
    candle, update, placed, cancelled, derivatives, derivatives_cancelled = \
        run.stdout.splitlines()
    candle = re.fullmatch(r"PTT 1m candle at (\d+) close (\S+)", candle)
    assert candle and int(candle[1]) % 60 == 0 and float(candle[2]) > 0
    order_no = re.fullmatch(r"placed order (\d+) - in the list: True - its update: True",
                            placed)[1]
    assert update == f"update: {order_no} O BUY 100 PTT 34.25"
    assert cancelled == "cancelled: True"
    # The derivatives stream's number is text: int() of it is the number that placing returned.
    assert re.fullmatch(r"derivatives order \d+ - its update: True", derivatives)
    assert derivatives_cancelled == "cancelled: True"


class Heard:
    """The events of one subscription, parsed; `enough` is set at the `wanted`-th."""

    def __init__(self, wanted):
        self.wanted = wanted
        self.events = []
        self.enough = threading.Event()

    def __call__(self, text):
        self.events.append(json.loads(text))
        if len(self.events) >= self.wanted:
            self.enough.set()


def test_the_market_publishes_plausible_prices_and_bids_offers(ctx):
    symbol = f"MKT{os.getpid()}"
    prices, quotes = Heard(3), Heard(3)
    keys = [q.subscribe_price_info(ctx, symbol, prices), q.subscribe_bid_offer(ctx, symbol,
                                                                                quotes)]
    try:
        assert prices.enough.wait(WAIT_S) and quotes.enough.wait(WAIT_S)
    finally:
        for key in keys:
            q.unsubscribe(ctx["channel_id"], key)
    volumes = []
    for event in prices.events[:3]:
        assert event["is_success"], event
        data = event["data"]
        assert data["symbol"] == symbol
        assert data["high"] >= data["last"] >= data["low"] > 0, data
        assert data["total_volume"] > 0 and data["projected_open_price"] > 0
        volumes.append(data["total_volume"])
    assert volumes == sorted(volumes)
    for event in quotes.events[:3]:
        assert event["is_success"], event
        data = event["data"]
        bids = [data[f"bid_price{i}"] for i in range(1, 6)]
        asks = [data[f"ask_price{i}"] for i in range(1, 6)]
        assert data["symbol"] == symbol
        assert asks[0] > bids[0] > 0, data
        assert bids == sorted(bids, reverse=True) and asks == sorted(asks)
        assert all(data[f"{side}_volume{i}"] > 0 and data[f"{side}_volume{i}"] % 100 == 0
                   for side in ("bid", "ask") for i in range(1, 6)), data


def test_sessions_of_other_application_codes_hear_nothing_from_the_market(ctx, identity,
                                                                           sandbox):
    app_id, secret = identity
    other = q.login(app_id, secret, sandbox.app_code(f"pyquiet{os.getpid()}"), "SANDBOX", False)
    quiet, served = f"QUIET{os.getpid()}", f"LOUD{os.getpid()}"
    heard, published = Heard(1), Heard(2)
    keys = [(other, q.subscribe_price_info(other, quiet, heard))]
    try:
        # The market's rounds after the quiet subscription: what it would have published for the
        # quiet one, it publishes with the served one's.
        keys.append((ctx, q.subscribe_price_info(ctx, served, published)))
        assert published.enough.wait(WAIT_S)
        topics = sandbox.control("GET", "/control/market")["topics"]
        assert f"proto/topic/infov1/{served}" in topics
        assert f"proto/topic/infov1/{quiet}" not in topics
        assert heard.events == []
    finally:
        for session, key in keys:
            q.unsubscribe(session["channel_id"], key)
