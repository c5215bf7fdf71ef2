"""The sandbox's gateway, fake broker defaults and stream path, seen from a client."""

import base64
import http.client
import json
import threading
import time
import uuid

import paho.mqtt.client as mqtt
import pytest
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec

WAIT_S = 5
BROKER = "098"


def _sign(secret_b64, text):
    scalar = int.from_bytes(base64.b64decode(secret_b64, validate=True), "big")
    key = ec.derive_private_key(scalar, ec.SECP256R1())
    return key.sign(text.encode(), ec.ECDSA(hashes.SHA256())).hex()


def _request(sandbox, port_name, method, path, body=None, headers=None):
    connection = http.client.HTTPSConnection(sandbox.host, sandbox.port(port_name),
                                             context=sandbox.tls_context(), timeout=WAIT_S)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        answer = connection.getresponse()
        return answer.status, answer.read()
    finally:
        connection.close()


def _login_body(sandbox, signature=None):
    app_id = sandbox.env["QUILLON_APP_ID"]
    with open(sandbox.env["QUILLON_APP_SECRET_FILE"]) as f:
        secret = f.read().strip()
    timestamp = int(time.time() * 1000)
    if signature is None:
        signature = _sign(secret, f"{app_id}..{timestamp}")
    return json.dumps({"apiKey": app_id, "params": "", "signature": signature,
                       "timestamp": timestamp})


def _login_path(sandbox):
    return f"/api/kiv/v1/{BROKER}/broker-apps/{sandbox.env['QUILLON_APP_CODE']}/login"


def test_signed_login_through_the_test_gateway_is_accepted_and_recorded(sandbox):
    path = _login_path(sandbox)
    sandbox.control("DELETE", f"/control/requests?prefix={path}")
    body = _login_body(sandbox)
    status, answer = _request(sandbox, "SANDBOX_API_UAT_PORT", "POST", path, body,
                              {"Content-Type": "application/json", "User-Agent": "pytest"})
    assert status == 200, answer
    info = json.loads(answer)
    assert info["token_type"] == "Bearer"
    assert info["access_token"] and info["refresh_token"]
    assert info["expires_in"] == 3600
    assert info["broker_id"] == BROKER

    [record] = sandbox.control("GET", f"/control/requests?prefix={path}")["requests"]
    assert record["gateway"] == "api-uat"
    assert record["method"] == "POST"
    assert base64.b64decode(record["body_b64"]).decode() == body
    names = [name for name, _ in record["headers"]]
    assert "User-Agent" in names and "Content-Type" in names
    assert not [n for n in names if n.lower().startswith("x-sandbox")]


def test_login_with_a_wrong_signature_is_refused_like_the_broker_does(sandbox):
    wrong = _sign(base64.b64encode(bytes(31) + b"\x07").decode(), "anything")
    status, answer = _request(sandbox, "SANDBOX_API_PORT", "POST", _login_path(sandbox),
                              _login_body(sandbox, signature=wrong),
                              {"Content-Type": "application/json"})
    assert status == 401
    refusal = json.loads(answer)
    assert isinstance(refusal["code"], str) and isinstance(refusal["message"], str)
    info = refusal["additionalInfo"]
    assert set(info["error"]) == {"code", "message"}
    assert isinstance(info["apigw_code"], str)
    assert info["success"] is False


def test_stream_upgrade_without_a_token_is_refused(sandbox):
    for headers in ({}, {"Authorization": "Bearer never-issued"}):
        status, _ = _request(sandbox, "SANDBOX_API_PORT", "GET",
                             f"/api/dispatcher/v1/{BROKER}/mqtt", headers={
                                 "Upgrade": "websocket", "Connection": "Upgrade",
                                 "Sec-WebSocket-Version": "13",
                                 "Sec-WebSocket-Key": base64.b64encode(bytes(16)).decode(),
                                 "Sec-WebSocket-Protocol": "mqtt", **headers})
        assert status == 401, headers


class _StreamClient:
    """paho-mqtt over secure WebSocket through the gateway, with events to wait on."""

    def __init__(self, sandbox, token):
        self.connected = threading.Event()
        self.subscribed = threading.Event()
        self.lost = threading.Event()
        self.messages = []
        self.received = threading.Event()
        self.client = mqtt.Client(mqtt.CallbackAPIVersion.VERSION2, transport="websockets",
                                  client_id=f"pytest-{uuid.uuid4().hex[:8]}",
                                  protocol=mqtt.MQTTv311)
        self.client.ws_set_options(path=f"/api/dispatcher/v1/{BROKER}/mqtt",
                                   headers={"Authorization": f"Bearer {token}"})
        self.client.tls_set_context(sandbox.tls_context())
        self.client.on_connect = self._on_connect
        self.client.on_subscribe = lambda *a: self.subscribed.set()
        self.client.on_message = self._on_message
        self.client.on_disconnect = lambda *a: self.lost.set()
        self.client.connect(sandbox.host, sandbox.port("SANDBOX_API_UAT_PORT"), keepalive=30)
        self.client.loop_start()

    def _on_connect(self, _client, _userdata, _flags, reason_code, _properties):
        if not reason_code.is_failure:
            self.connected.set()

    def _on_message(self, _client, _userdata, message):
        self.messages.append((message.topic, message.payload))
        self.received.set()

    def close(self):
        self.client.disconnect()
        self.client.loop_stop()


@pytest.fixture
def stream_token(sandbox):
    token = f"pytest-{uuid.uuid4().hex}"
    sandbox.control("POST", "/control/stream-token", {"token": token})
    return token


def test_stream_with_a_registered_token_receives_what_is_published_until_cut(sandbox,
                                                                            stream_token):
    topic = f"proto/topic/infov1/PYTEST{uuid.uuid4().hex[:6]}"
    payload = bytes(range(256))
    stream = _StreamClient(sandbox, stream_token)
    try:
        assert stream.connected.wait(WAIT_S), "no CONNACK through the gateway"
        stream.client.subscribe(topic, qos=0)
        assert stream.subscribed.wait(WAIT_S)
        sandbox.control("POST", "/control/publish",
                        {"topic": topic, "payload_b64": base64.b64encode(payload).decode()})
        assert stream.received.wait(WAIT_S)
        assert stream.messages == [(topic, payload)]

        answer = sandbox.control("POST", "/control/mqtt/cut")
        assert answer["count"] >= 1
        assert stream.lost.wait(WAIT_S), "the cut left the stream connected"
    finally:
        stream.close()

    again = _StreamClient(sandbox, stream_token)
    try:
        assert again.connected.wait(WAIT_S), "no new stream connection after the cut"
    finally:
        again.close()


# ---- The order books' answers carry every key that the kit's records read ----

def _flat_keys(value, path=()):
    """The keys of a JSON object, those of inner objects as "outer.inner"."""
    if not isinstance(value, dict):
        return {".".join(path)}
    return {k for key, inner in value.items() for k in _flat_keys(inner, path + (key,))}


def test_default_order_answers_have_every_key_the_kit_reads(sandbox):
    from test_record_round_trip import (CANCEL_OUTCOME, DERIVATIVES_CANCEL_OUTCOME,
                                        DERIVATIVES_ORDER, DERIVATIVES_PLACED, EQUITY_ORDER,
                                        PLACED)

    status, answer = _request(sandbox, "SANDBOX_API_UAT_PORT", "POST", _login_path(sandbox),
                              _login_body(sandbox), {"Content-Type": "application/json"})
    assert status == 200, answer
    auth = {"Authorization": "Bearer " + json.loads(answer)["access_token"],
            "Content-Type": "application/json"}
    account = f"shape-{uuid.uuid4().hex[:8]}"
    place = {
        "vamu": {"pin": "000000", "price": 34.25, "priceType": "Limit", "qtyOpen": 0,
                 "side": "Buy", "symbol": "PTT", "trusteeIdType": "", "volume": 100},
        "vamud": {"pin": "000000", "position": "Open", "price": 900.0, "priceType": "Limit",
                  "side": "Long", "symbol": "S50H25", "volume": 1},
    }
    tables = {"vamu": (PLACED, EQUITY_ORDER, CANCEL_OUTCOME),
              "vamud": (DERIVATIVES_PLACED, DERIVATIVES_ORDER, DERIVATIVES_CANCEL_OUTCOME)}

    def call(method, path, body=None):
        status, answer = _request(sandbox, "SANDBOX_API_UAT_PORT", method, path,
                                  None if body is None else json.dumps(body), auth)
        return status, json.loads(answer) if answer else None

    def keys(table):
        return {broker_key for _, broker_key, _ in table}

    for market, (placed_keys, order_keys, outcome_keys) in tables.items():
        base = f"/api/{market}/v1/{BROKER}/accounts/{account}"
        status, placed = call("POST", base + "/orders", place[market])
        assert status == 200 and _flat_keys(placed) == keys(placed_keys), placed
        order_no = placed["orderNo"]
        status, one = call("GET", f"{base}/orders/{order_no}")
        assert status == 200 and _flat_keys(one) == keys(order_keys), market
        status, listed = call("GET", base + "/orders")
        assert status == 200 and listed == [one]
        status, outcomes = call("PATCH", base + "/cancel", {"orders": [order_no], "pin": "000000"})
        assert status == 200 and list(outcomes) == ["results"]
        assert [_flat_keys(o) for o in outcomes["results"]] == [keys(outcome_keys)]
    # Forget what reached the broker under this account.
    for market in tables:
        sandbox.control("DELETE", f"/control/requests?prefix=/api/{market}/v1/{BROKER}/accounts/"
                        f"{account}/")


# ---- What the stream relay reads of a client's bytes, however TCP cuts them ----

def _client_bytes(token):
    """An upgrade request with a bearer token, then MQTT CONNECT, SUBSCRIBE of two filters and
    UNSUBSCRIBE of one in masked WebSocket frames; the SUBSCRIBE spans two frames."""
    def packet(kind, body):
        return bytes([kind, len(body)]) + body

    def text(t):
        return len(t).to_bytes(2, "big") + t.encode()

    def frame(payload, opcode=2, final=True):
        mask = b"\x11\x22\x33\x44"
        masked = bytes(c ^ mask[i % 4] for i, c in enumerate(payload))
        return bytes([(0x80 if final else 0) | opcode, 0x80 | len(payload)]) + mask + masked

    head = (b"GET /api/dispatcher/v1/098/mqtt HTTP/1.1\r\nHost: localhost\r\n"
            b"Authorization: Bearer " + token.encode() + b"\r\nUpgrade: websocket\r\n\r\n")
    connect = packet(0x10, text("MQTT") + b"\x04\x02\x00\x3c" + text("client"))
    subscribe = packet(0x82, b"\x00\x01" + text("proto/topic/infov1/PTT") + b"\x00"
                       + text("proto/topic/bidofferv1/PTT") + b"\x00")
    unsubscribe = packet(0xA2, b"\x00\x02" + text("proto/topic/infov1/PTT"))
    return (head + frame(connect) + frame(subscribe[:9], final=False)
            + frame(subscribe[9:], opcode=0) + frame(b"ping", opcode=9) + frame(unsubscribe))


@pytest.mark.parametrize("cut", [1, 7, 64, 10_000])
def test_the_stream_relay_reads_subscriptions_across_any_cut(cut):
    from sandbox.stream_relay import _ClientWatch

    heard = []

    class Observer:
        def opened(self, connection, token):
            heard.append(("opened", token))

        def subscribed(self, connection, topics):
            heard.append(("subscribed", topics))

        def unsubscribed(self, connection, topics):
            heard.append(("unsubscribed", topics))

    data = _client_bytes("t0k")
    watch = _ClientWatch(Observer(), "connection")
    for i in range(0, len(data), cut):
        watch.feed(data[i:i + cut])
    assert heard == [("opened", "t0k"),
                     ("subscribed", ["proto/topic/infov1/PTT", "proto/topic/bidofferv1/PTT"]),
                     ("unsubscribed", ["proto/topic/infov1/PTT"])]
