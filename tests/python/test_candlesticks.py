"""get_candlesticks against the local sandbox's market-data host: the query the broker receives,
the dictionary of every outcome, the broker's default sample series, and the six arrays released
on every path (the sanitized run of the test command checks for leaks at exit)."""

import ctypes
import json
import os
import subprocess
import sys
import textwrap
import urllib.error
import urllib.request

import pytest

import quillon_open_api as q

BROKER = "098"
CODE = f"pycandles{os.getpid()}"
PATH = f"/api/techchart/v1/{BROKER}/candlesticks"
KEYS = ["last_sequence", "time", "open", "high", "low", "close", "volume"]
REFUSAL = '{"code":"E400","message":"unknown interval"}'


@pytest.fixture
def broker(sandbox):
    class Broker:
        def script(self, status, body):
            if not isinstance(body, str):
                body = json.dumps(body)
            sandbox.control("POST", "/control/script",
                            {"method": "GET", "path": PATH, "status": status, "body": body})

        def requests(self):
            return sandbox.control("GET", "/control/requests?prefix=" + PATH)["requests"]

    sandbox.control("POST", "/control/reset?prefix=" + PATH)
    yield Broker()
    sandbox.control("POST", "/control/reset?prefix=" + PATH)


def empty_data(last_sequence=0):
    return {"last_sequence": last_sequence, "time": [], "open": [], "high": [], "low": [],
            "close": [], "volume": []}


# ---- What reaches the broker ----

@pytest.mark.parametrize("args, query", [
    (("", "", 0, False, "", ""), "limit=0&normalized=false"),
    (("1m", "PTT", -5, False, "", ""), "interval=1m&limit=-5&normalized=false&symbol=PTT"),
    (("1d", "PTT", 100, True, "2024-05-01", "2024-05-31"),
     "end=2024-05-31&interval=1d&limit=100&normalized=true&start=2024-05-01&symbol=PTT"),
    (("", "A B&C", 1, False, "", ""), "limit=1&normalized=false&symbol=A+B%26C"),
    # Every argument its own value, in the function's order: interval before symbol.
    (("I1", "S2", 3, True, "B4", "E5"),
     "end=E5&interval=I1&limit=3&normalized=true&start=B4&symbol=S2"),
], ids=["all empty", "negative limit", "start and end", "blank and ampersand", "each its own"])
def test_the_query_reaches_the_market_data_host_exactly(ctx, broker, args, query):
    broker.script(200, {})
    q.get_candlesticks(ctx, *args)
    records = broker.requests()
    assert [(r["gateway"], r["method"], r["path"], r["query"]) for r in records] == [
        ("market-uat", "GET", PATH, query)]
    assert records[0]["target"] == f"{PATH}?{query}"


# ---- Outcomes ----

def test_every_field_comes_back_in_its_own_place(ctx, broker):
    broker.script(200, {"lastSequence": 2**31, "time": [10, 2**32 + 5, 2**31],
                        "open": [1.5, 1.25, 1.125], "high": [2.5, 2.25, 2.125],
                        "low": [0.5, 0.25, 0.125], "close": [3.5, 3.25, 3.125],
                        "volume": [2**31, 20, 2**32 + 5]})
    result = q.get_candlesticks(ctx, "1d", "PTT", 3, False, "", "")
    assert list(result) == ["success", "status_code", "data", "message"]
    assert list(result["data"]) == KEYS
    assert result == {"success": True, "status_code": 200, "message": "", "data": {
        "last_sequence": -2**31, "time": [10, 5, -2**31], "open": [1.5, 1.25, 1.125],
        "high": [2.5, 2.25, 2.125], "low": [0.5, 0.25, 0.125], "close": [3.5, 3.25, 3.125],
        "volume": [-2**31, 20, 5]}}
    assert all(type(v) is int for k in ("time", "volume") for v in result["data"][k])
    assert all(type(v) is float for k in ("open", "high", "low", "close")
               for v in result["data"][k])


def test_an_answer_without_candles(ctx, broker):
    broker.script(200, {"lastSequence": 41})
    assert q.get_candlesticks(ctx, "1d", "PTT", 3, False, "", "") == {
        "success": True, "status_code": 200, "data": empty_data(41), "message": ""}


def test_shorter_series_are_filled_with_zeros(ctx, broker):
    broker.script(200, {"time": [1, 2, 3], "open": [4.5], "volume": [7, 8]})
    data = q.get_candlesticks(ctx, "1d", "PTT", 3, False, "", "")["data"]
    assert data == {"last_sequence": 0, "time": [1, 2, 3], "open": [4.5, 0.0, 0.0],
                    "high": [0.0] * 3, "low": [0.0] * 3, "close": [0.0] * 3, "volume": [7, 8, 0]}


@pytest.mark.parametrize("status, body", [(400, REFUSAL), (401, ""), (201, '{"time":[1]}')])
def test_a_refusal_keeps_all_seven_keys(ctx, broker, status, body):
    broker.script(status, body)
    result = q.get_candlesticks(ctx, "1d", "PTT", 3, False, "", "")
    assert result == {"success": False, "status_code": status, "data": empty_data(),
                      "message": body}
    assert list(result["data"]) == KEYS


@pytest.mark.parametrize("answer, text", [
    ('{"time":"09:00"}', None),                       # not readable: the reader's text
    ('{"time":[1],"open":[1,2]}', "Internal Error"),  # a series longer than time: a fault
], ids=["unreadable", "series longer than time"])
def test_failures_raise_internal_error(ctx, broker, answer, text):
    broker.script(200, answer)
    with pytest.raises(RuntimeError) as failed:
        q.get_candlesticks(ctx, "1d", "PTT", 3, False, "", "")
    message = str(failed.value)
    assert message.startswith("Internal Error: ")
    if text is not None:
        assert message == "Internal Error: " + text


def test_an_unknown_session_raises_before_sending(ctx, broker):
    other = {**ctx, "channel_id": "nobody,098,none"}
    with pytest.raises(RuntimeError) as failed:
        q.get_candlesticks(other, "1d", "PTT", 3, False, "", "")
    assert str(failed.value) == "Internal Error: Context was not found"
    assert broker.requests() == []


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def _heap_in_use():
    """Bytes the C allocator has handed out and not taken back: the sanitizer's count in the
    sanitized run (a block of length 0 counts as one byte there), else glibc's."""
    process = ctypes.CDLL(None)
    try:
        count = process.__sanitizer_get_current_allocated_bytes
    except AttributeError:
        process.mallinfo2.restype = _MallInfo2
        return process.mallinfo2().uordblks
    count.restype = ctypes.c_size_t
    return count()


def test_many_failed_calls_leave_nothing_behind(ctx, broker):
    """Every path hands the module six arrays to release, failures included. The leak check at
    exit of the sanitized run sees what is kept of refusals and faults; the blocks of length 0
    of a local failure it does not report, so the heap in use is watched across those calls,
    which touch nothing else (no request is sent)."""
    for _ in range(50):
        broker.script(400, REFUSAL)
        assert q.get_candlesticks(ctx, "1d", "PTT", 3, False, "", "")["success"] is False
        broker.script(200, '{"time":[1],"volume":[1,2]}')
        with pytest.raises(RuntimeError):  # a fault: no arrays
            q.get_candlesticks(ctx, "1d", "PTT", 3, False, "", "")
        broker.script(200, "not json")
        with pytest.raises(RuntimeError):  # six fresh blocks
            q.get_candlesticks(ctx, "1d", "PTT", 3, False, "", "")

    other = {**ctx, "channel_id": "nobody,098,none"}

    def local_failures(times):
        for _ in range(times):
            try:
                q.get_candlesticks(other, "1d", "PTT", 3, False, "", "")
            except RuntimeError:
                pass

    local_failures(50)
    before = _heap_in_use()
    local_failures(3000)
    grown = _heap_in_use() - before
    # Six blocks kept per call would be 18,000 bytes or more; some library state of the
    # process may be allocated once on the way.
    assert grown < 6000, f"{grown} bytes more in use after 3,000 failed calls"


# ---- Arguments ----

@pytest.mark.parametrize("args, ending", [
    (("1d", "PTT", 2**31, False, "", ""),
     "argument 4 (limit) must be int in the 32-bit signed range (-2147483648 to 2147483647)"),
    (("1d", "PTT", 3.0, False, "", ""), "argument 4 (limit) must be int, not float"),
    (("1d", None, 3, False, "", ""), "argument 3 (symbol) must be str, not NoneType"),
    (("1d", "PTT", 3, False, "", 7), "argument 7 (end) must be str, not int"),
])
def test_arguments_of_the_wrong_type(ctx, broker, args, ending):
    with pytest.raises(TypeError) as wrong:
        q.get_candlesticks(ctx, *args)
    assert str(wrong.value).endswith(ending)
    assert broker.requests() == []


def test_arguments_are_positional_only(ctx):
    with pytest.raises(TypeError):
        q.get_candlesticks(ctx, "1d", "PTT", 3, False, "", end="")
    with pytest.raises(TypeError):
        q.get_candlesticks(ctx, "1d", "PTT", 3, False, "")


def test_the_signature_shows_the_argument_order():
    # How the binding library names the int type is its own business.
    doc = q.get_candlesticks.__doc__
    assert doc.startswith("get_candlesticks(arg0: dict, arg1: str, arg2: str, arg3: ")
    assert "arg4: bool, arg5: str, arg6: str) -> dict" in doc


# ---- The sandbox broker's own series ----

def test_the_sandbox_answers_a_consistent_series_by_default(ctx, broker):
    day = 86400
    result = q.get_candlesticks(ctx, "1d", "PTT", 5, False, "", "2024-05-31")
    assert result["success"] is True and result["message"] == ""
    data = result["data"]
    assert data["time"] == [day * (19874 - 4 + i) for i in range(5)]  # the days up to May 31
    assert data["last_sequence"] == 19874
    assert all(len(data[k]) == 5 for k in KEYS[1:])
    for o, h, l, c, v in zip(data["open"], data["high"], data["low"], data["close"],
                             data["volume"]):
        assert l <= min(o, c) <= max(o, c) <= h and v > 0
    assert data["open"][1:] == data["close"][:-1]
    # The same candles, asked for another way, look the same.
    again = q.get_candlesticks(ctx, "1d", "PTT", 0, True, "2024-05-29", "2024-05-31")["data"]
    assert again["time"] == data["time"][2:] and again["close"] == data["close"][2:]
    assert [r["query"] for r in broker.requests()] == [
        "end=2024-05-31&interval=1d&limit=5&normalized=false&symbol=PTT",
        "end=2024-05-31&interval=1d&limit=0&normalized=true&start=2024-05-29&symbol=PTT"]


@pytest.mark.parametrize("interval, symbol, text", [
    ("7x", "PTT", "interval must be one of"), ("1d", "", "symbol is required")])
def test_the_sandbox_refuses_what_a_broker_refuses(ctx, broker, interval, symbol, text):
    result = q.get_candlesticks(ctx, interval, symbol, 5, False, "", "")
    assert result["success"] is False and result["status_code"] == 400
    assert json.loads(result["message"])["message"].startswith(text)
    assert result["data"] == empty_data()


def test_the_sandbox_refuses_a_token_it_never_issued(sandbox, broker):
    request = urllib.request.Request(
        f"https://{sandbox.host}:{sandbox.port('SANDBOX_MARKET_UAT_PORT')}{PATH}"
        "?interval=1d&symbol=PTT", headers={"Authorization": "Bearer not-issued"})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}),
                                         urllib.request.HTTPSHandler(
                                             context=sandbox.tls_context()))
    with pytest.raises(urllib.error.HTTPError) as refused:
        opener.open(request, timeout=10)
    assert refused.value.code == 401
    assert json.loads(refused.value.read())["code"] == "SBX-401004"


# ---- What only a stand-in core can show ----

FAKE_CORE = r"""
#include <stdlib.h>
#include <string.h>
#include "QuillonInterfacePY.h"

static recordArray ints(int n, int first) {
  int* data = malloc(n * sizeof(int) + 1);
  for (int i = 0; i < n; ++i) data[i] = first + i;
  recordArray a = {data, n, n};
  return a;
}
static recordArray doubles(int n, double first) {
  double* data = malloc(n * sizeof(double) + 1);
  for (int i = 0; i < n; ++i) data[i] = first + i;
  recordArray a = {data, n, n};
  return a;
}
static char* copy(const char* text) { return text ? strcpy(malloc(strlen(text) + 1), text) : 0; }

/* The symbol picks the result: "refused-null" a refusal with a NULL message and arrays that hold
 * candles; "accepted-text" a success whose message is a text and whose arrays differ in length. */
marketDataGetCandlesTicksResult iMarketDataGetCandlesTicks(context* ctx,
                                                           MarketDataGetCandlesTicksRequest* req) {
  marketDataGetCandlesTicksResult r = {0};
  int accepted = strcmp(req->symbol, "accepted-text") == 0;
  r.time = ints(3, 100);
  r.open = doubles(accepted ? 1 : 3, 1.5);
  r.high = doubles(2, 2.5);
  r.low = doubles(0, 0);
  r.close = doubles(3, 3.5);
  r.volume = ints(accepted ? 2 : 3, 7);
  r.response.success = accepted;
  r.response.status_code = accepted ? 200 : 503;
  r.response.data.last_sequence = -9;
  r.response.message = accepted ? copy("as it came") : 0;
  return r;
}
"""


def test_the_message_and_lists_are_the_cores_as_they_came(tmp_path, identity):
    """A NULL message without an error, or a success message that is not "", never comes from
    the core: a stand-in `i` function preloaded in a child interpreter shows how the module takes
    them."""
    header = os.path.join(os.path.dirname(__file__), "..", "..", "export")
    (tmp_path / "fake.c").write_text(FAKE_CORE)
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}  # no sanitizer in gcc
    subprocess.run(["gcc", "-shared", "-fPIC", "-I", header, "-o", str(tmp_path / "fake.so"),
                    str(tmp_path / "fake.c")], env=plain, check=True)
    child = textwrap.dedent("""
        import json, quillon_open_api as q
        ctx = {"channel_id": "c", "configuration": {"enable_queue": False,
               "daemon_type": "STAND_ALONE", "max_torelation": 0, "rate_limit": 0}}
        print(json.dumps([q.get_candlesticks(ctx, "1d", s, 1, False, "", "")
                          for s in ("refused-null", "accepted-text")]))
    """)
    env = dict(os.environ)
    env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"), str(tmp_path / "fake.so")]))
    # The stand-in's arrays are released by the module; the child's own leaks are not the point.
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    run = subprocess.run([sys.executable, "-c", child], env=env, capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    refused, accepted = json.loads(run.stdout)
    assert refused == {"success": False, "status_code": 503, "data": empty_data(-9),
                       "message": None}
    assert accepted == {"success": True, "status_code": 200, "message": "as it came", "data": {
        "last_sequence": -9, "time": [100, 101, 102], "open": [1.5], "high": [2.5, 3.5],
        "low": [], "close": [3.5, 4.5, 5.5], "volume": [7, 8]}}
