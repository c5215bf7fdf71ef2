"""The main road of the module, run under every CPython version the kit is built for, each in a
virtual environment that holds only what a user installs (the module's wheel, NumPy, pytest):
the import check, login, an equity order, a derivatives batch cancel through NumPy and a stream
event. Written for the oldest of them (3.6)."""

import base64
import glob
import json
import os
import pwd
import shutil
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import quillon_open_api as q

BROKER = "098"
CODE = "pymainroad{}".format(os.getpid())
ACCOUNT = "mr-{}".format(os.getpid())
PIN = "000000"
# The account's owner's home, before the tests give the core a home of their own.
USER_HOME = pwd.getpwuid(os.getuid()).pw_dir
WAIT_S = 10


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=60, **kwargs)


def body_of(record):
    raw = base64.b64decode(record["body_b64"])
    return json.loads(raw) if raw else None


# ---- Import check ----

def _other_interpreter():
    """The CPython of the nearest other minor version, newer first, with its full version text.
    A newer one still has every symbol that the module binds (an older one may lack a newer call
    the binding library makes), so that the loader lets the import begin."""
    candidates = glob.glob(os.path.join(USER_HOME, ".pyenv/versions/3.*/bin/python3"))
    candidates += [shutil.which("python3.{}".format(minor)) for minor in range(6, 15)]
    found = []
    for path in filter(None, candidates):
        try:
            out = run([path, "-c", "import sys; print(sys.version_info[1]); print(sys.version)"])
        except (OSError, subprocess.SubprocessError):
            continue
        if out.returncode != 0:
            continue
        minor, version = out.stdout.split("\n", 1)
        distance = int(minor) - sys.version_info.minor
        if distance:
            found.append(((abs(distance), distance < 0), path, version.rstrip("\n")))
    if not found:
        return None, None
    _, path, version = min(found)
    return path, version


@pytest.fixture
def plain_copy(tmp_path):
    """This interpreter's module under the plain ".so" name, which every CPython version tries,
    with the core beside it."""
    shutil.copy(q.__file__, str(tmp_path / "quillon_open_api.so"))
    shutil.copy(os.path.join(os.path.dirname(q.__file__), "QuillonInterfacePY.so"), str(tmp_path))
    return tmp_path


def test_the_module_imports_in_its_own_python_version(plain_copy):
    imported = run([sys.executable, "-c",
                    "import quillon_open_api as q; print(q.__file__); "
                    "print(q.__doc__.splitlines()[0])"],
                   cwd=str(plain_copy))
    assert imported.returncode == 0, imported.stderr
    assert imported.stdout == "{}\npybind11 quillon_open_api\n".format(
        plain_copy / "quillon_open_api.so")


def test_import_in_another_python_version_fails_with_the_version_text(plain_copy):
    other, version = _other_interpreter()
    if other is None:
        pytest.skip("no Python of another minor version on this machine")
    refused = run([other, "-c", "import quillon_open_api"], cwd=str(plain_copy))
    built = "{}.{}".format(*sys.version_info[:2])
    assert refused.returncode != 0
    assert ("ImportError: Python version mismatch: module was compiled for Python {}, but the "
            "interpreter version is incompatible: {}.".format(built, version)) in refused.stderr


# ---- Requests ----

def test_login_returns_the_context_dictionary(ctx, identity):
    app_id, _ = identity
    assert list(ctx) == ["channel_id", "configuration"]
    assert ctx["channel_id"] == "{},{},{}".format(app_id, BROKER, CODE)
    assert list(ctx["configuration"].items()) == [
        ("enable_queue", False), ("daemon_type", "STAND_ALONE"), ("max_torelation", 0),
        ("rate_limit", 0)]


def test_an_equity_order_is_placed(ctx, broker):
    path = "/api/vamu/v1/{}/accounts/{}/orders".format(BROKER, ACCOUNT)
    broker.script("POST", path, 200, {"orderNo": "EQ-9"})
    placed = q.place_investor_equity_order(ctx, ACCOUNT, "PTT", 34.25, 100, "Buy", PIN, "Limit",
                                           "Day", "Individual", "Local", True, 300, False)
    assert placed == {"success": True, "status_code": 200, "data": {"order_no": "EQ-9"},
                      "message": ""}
    assert body_of(broker.requests(path)[0]) == {
        "symbol": "PTT", "price": 34.25, "volume": 100, "side": "Buy", "pin": PIN,
        "priceType": "Limit", "validityType": "Day", "clientType": "Individual",
        "trusteeIdType": "Local", "priceNotNUllWhenPriceTypeIsLIMIT": True, "qtyOpen": 300,
        "bypassWarning": False}


def test_derivatives_orders_are_cancelled_by_numbers_from_numpy(ctx, broker):
    path = "/api/vamud/v1/{}/accounts/{}/cancel".format(BROKER, ACCOUNT)
    broker.script("PATCH", path, 207, {"results": [
        {"errorResponse": {"code": "", "message": ""}, "httpStatus": "OK",
         "httpStatusCode": 200, "orderNo": 101}]})
    cancelled = q.cancel_investor_derivatives_orders(ctx, ACCOUNT, np.array([101, 102], np.int32),
                                                     PIN)
    assert cancelled["success"] is True and cancelled["status_code"] == 207
    assert cancelled["data"] == [{"error_response": {"code": "", "message": ""},
                                  "http_status": "OK", "http_status_code": 200, "order_no": 101}]
    assert body_of(broker.requests(path)[0]) == {"orders": [101, 102], "pin": PIN}


# ---- Stream ----

def _bid_offer(symbol, bid_volume1):
    """A BidOfferV1 message with its symbol (field 1) and first bid volume (field 12) set."""
    name = symbol.encode()
    volume, varint = bid_volume1, bytearray()
    while True:
        low, volume = volume & 0x7F, volume >> 7
        varint.append(low | (0x80 if volume else 0))
        if not volume:
            break
    return bytes([0x0A, len(name)]) + name + bytes([12 << 3]) + bytes(varint)


def _bid_offer_text(symbol, bid_volume1):
    data = [("symbol", '"{}"'.format(symbol))]
    data += [("bid_price{}".format(i), "0") for i in range(1, 6)]
    data += [("ask_price{}".format(i), "0") for i in range(1, 6)]
    data += [("bid_volume{}".format(i), str(bid_volume1 if i == 1 else 0)) for i in range(1, 6)]
    data += [("ask_volume{}".format(i), "0") for i in range(1, 6)]
    return '{"is_success":true,"data":{' + ",".join(
        '"{}":{}'.format(k, v) for k, v in data) + '},"message":""}'


def test_a_stream_event_reaches_the_callable_on_a_thread_of_the_core(ctx, sandbox):
    symbol = "MR{}".format(os.getpid())
    received, heard = [], threading.Event()

    def on_bid_offer(text):
        received.append((text, threading.get_ident()))
        heard.set()

    key = q.subscribe_bid_offer(ctx, symbol, on_bid_offer)
    try:
        # The subscription reaches the broker a little after subscribe returns: the message is
        # published again until it is heard.
        payload = base64.b64encode(_bid_offer(symbol, 4294967303)).decode()
        deadline = time.monotonic() + WAIT_S
        while not heard.is_set() and time.monotonic() < deadline:
            sandbox.control("POST", "/control/publish", {
                "topic": "proto/topic/bidofferv1/" + symbol, "payload_b64": payload})
            heard.wait(0.25)
        assert received, "no event for " + symbol
        text, thread = received[0]
        assert text == _bid_offer_text(symbol, 4294967303)
        assert thread != threading.get_ident()
    finally:
        q.unsubscribe(ctx["channel_id"], key)
