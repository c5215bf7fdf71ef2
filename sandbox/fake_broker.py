"""The fake broker app: answers what a test scripted and records every request it receives.

Run as its own process by the sandbox (``python -m sandbox.fake_broker``). It serves the app on
one or more listeners (TLS with a given certificate, or plain for the gateway in front of it) and
a small JSON control API on plain HTTP, all on 127.0.0.1 with ports picked by the system; the
chosen ports are written to <dir>/fake_broker.ports.json once every listener accepts. Behind the
gateway it also runs the stream relay to mosquitto (port "stream_relay").

A scripted answer for a method and path wins; without one the broker's defaults answer (version
list, login, token refresh, stream token, candlesticks, the account, portfolio and trade reads,
the orders of both markets: see broker_defaults), and anything else gets 404. With --market-code
the stand-in market publishes prices, bids/offers and candles for what that application's
sessions follow, and the updates of the book's orders on the order topics they follow (see
live_market).

Control API (JSON bodies and answers):
  GET    /control/health                  {"ok": true}
  POST   /control/script                  one answer or a list of answers (see Answer.parse);
                                          an answer replaces the one of the same method and path
  GET    /control/requests[?prefix=/p]    {"requests": [record, ...]} in arrival order
  DELETE /control/requests[?prefix=/p]    forgets those records
  POST   /control/reset[?prefix=/p]       forgets answers and records under the prefix; without
                                          a prefix also puts the login answer and the version
                                          list back to their defaults and clears the retained
                                          messages published through the control API
  POST   /control/login                   {"expires_in": int|null, "broker_id": str|null}: parts
                                          of later login and refresh answers (null: default)
  DELETE /control/login                   login answer back to its defaults
  POST   /control/version-list            the body (any JSON text) is the version list from now
  DELETE /control/version-list            the default version list again
  POST   /control/app-code                {"code": "c"}: the registered applications may log in
                                          with the code c too (a test's own paths); other codes
                                          are refused as a broker refuses them
  POST   /control/drop                    {"method": "POST", "path": "/x"}: the next request of
                                          that method and path is read, recorded and served as
                                          ever (an order placed stays placed), then its answer is
                                          dropped: the connection closes without a byte of it
  POST   /control/stream-token            {"token": "t"}: the gateway lets "Bearer t" through
  POST   /control/publish                 {"topic", "payload_b64", "retain": false}: publishes
                                          through mosquitto; returns once mosquitto has it
  POST   /control/mqtt/cut                cuts every stream connection; {"ok", "count"}
  GET    /control/market                  {"code": application code served or null,
                                          "topics": [the topics the market publishes to now]}
A record: {"listener", "gateway" ("api", "api-uat", "market", "market-uat", or "" when not
through the gateway), "method", "target" (raw request target), "path", "query" (raw, without
"?"), "version", "headers": [[name, value], ...] as received, "body_b64"}. The gateway's own
fields are not among the headers. A stream upgrade is recorded when the gateway asks whether its
token is known, with the client's headers.
Tests share one sandbox: each keeps to paths under a prefix of its own.
"""

import argparse
import base64
import json
import os
import signal
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

from . import app_keys
from .broker_defaults import BrokerDefaults
from .gateway import (DROP_STATUS, GATEWAY_HEADER, GATEWAY_PORT_HEADER, INTERNAL_HEADERS,
                      ORIGINAL_TARGET_HEADER, STREAM_AUTH_PATH)
from .live_market import DEFAULT_PERIOD_S, LiveMarket
from .mqtt_publisher import Publisher, PublishError
from .stream_relay import StreamRelay

NOT_SCRIPTED_STATUS = 404
GATEWAY_LISTENER = "gateway"
_INTERNAL = {h.lower() for h in INTERNAL_HEADERS}


class Answer:
    """What the app sends for one (method, path)."""

    def __init__(self, status, headers, body, delay_ms, bytes_per_second=0):
        self.status = status
        self.headers = headers  # [(name, value)], names sent exactly as given
        self.body = body
        self.delay_ms = delay_ms
        self.bytes_per_second = bytes_per_second  # 0: the body in one write

    @staticmethod
    def parse(obj):
        """{"method": "GET", "path": "/x", "status": 200, "headers": [["name", "value"]],
        "body": "text" | "body_b64": "...", "delay_ms": 0, "bytes_per_second": 0}
        -> ((method, path), Answer)."""
        if not isinstance(obj, dict):
            raise ValueError("an answer is a JSON object")
        path = obj.get("path")
        if not isinstance(path, str) or not path.startswith("/"):
            raise ValueError("answer needs a path starting with /")
        method = obj.get("method", "GET")
        status = int(obj.get("status", 200))
        headers = [(str(n), str(v)) for n, v in obj.get("headers", [])]
        if "body_b64" in obj:
            body = base64.b64decode(obj["body_b64"], validate=True)
        else:
            body = str(obj.get("body", "")).encode()
        delay_ms = int(obj.get("delay_ms", 0))
        bytes_per_second = int(obj.get("bytes_per_second", 0))
        if bytes_per_second < 0:
            raise ValueError("bytes_per_second may not be negative")
        return (method, path), Answer(status, headers, body, delay_ms, bytes_per_second)


class BrokerState:
    """Scripts and records, shared by every listener of the process."""

    def __init__(self, defaults, publisher=None, relay=None, market=None):
        self.market = market
        self._lock = threading.Lock()
        self._answers = {}
        self._drops = []  # (method, path) of the answers still to drop, one each
        self._records = []
        self._retained_topics = set()
        self.defaults = defaults
        self.publisher = publisher
        self.relay = relay

    def publish(self, topic, payload, retain):
        if self.publisher is None:
            raise PublishError("no MQTT broker was given")
        self.publisher.publish(topic, payload, retain)
        if retain:
            with self._lock:
                self._retained_topics.add(topic)

    def clear_retained(self):
        with self._lock:
            topics, self._retained_topics = self._retained_topics, set()
        for topic in topics:
            self.publisher.publish(topic, b"", retain=True)

    def script(self, entries):
        with self._lock:
            for key, answer in entries:
                self._answers[key] = answer

    def drop_next(self, method, path):
        with self._lock:
            self._drops.append((method, path))

    def take_drop(self, method, path):
        with self._lock:
            if (method, path) in self._drops:
                self._drops.remove((method, path))
                return True
            return False

    def answer_for(self, method, path):
        with self._lock:
            return self._answers.get((method, path))

    def record(self, entry):
        with self._lock:
            self._records.append(entry)

    def records(self, prefix):
        with self._lock:
            return [r for r in self._records if r["path"].startswith(prefix)]

    def forget_records(self, prefix):
        with self._lock:
            kept = [r for r in self._records if not r["path"].startswith(prefix)]
            dropped = len(self._records) - len(kept)
            self._records = kept
            return dropped

    def reset(self, prefix):
        with self._lock:
            self._answers = {k: v for k, v in self._answers.items() if not k[1].startswith(prefix)}
            self._drops = [d for d in self._drops if not d[1].startswith(prefix)]
            self._records = [r for r in self._records if not r["path"].startswith(prefix)]
        if not prefix:
            self.defaults.reset()
            if self.publisher is not None:
                self.clear_retained()


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes: with Nagle on, the client's delayed ACK would
    # add ~40 ms to every answer.
    disable_nagle_algorithm = True
    timeout = 60  # an idle keep-alive connection does not hold its thread for ever

    def log_message(self, format, *args):
        sys.stderr.write("%s [%s] %s\n" % (time.strftime("%H:%M:%S"), self.server.listener,
                                           format % args))

    def _raw_target(self):
        # self.path may have been tidied ("//x" -> "/x"); the request line holds what was sent.
        words = self.requestline.split()
        return words[1] if len(words) >= 2 else self.path

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def _send(self, status, headers, body, head_only=False, bytes_per_second=0):
        self.send_response_only(status)
        for name, value in headers:
            self.send_header(name, value)
        if not any(n.lower() == "content-length" for n, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head_only and status >= 200 and status not in (204, 304):
            if bytes_per_second > 0:
                # A slow peer: the headers at once, then the body a byte at a time.
                self.wfile.flush()
                for i in range(len(body)):
                    time.sleep(1 / bytes_per_second)
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
            else:
                self.wfile.write(body)
        self.wfile.flush()

    def __getattr__(self, name):
        # Every method a client may send is served by the same code.
        if name.startswith("do_"):
            return self._serve
        raise AttributeError(name)


class AppHandler(_Handler):
    def _serve(self):
        via_gateway = self.server.listener == GATEWAY_LISTENER
        target = self._raw_target()
        stream_check = via_gateway and urlsplit(target).path == STREAM_AUTH_PATH
        if stream_check:
            target = self.headers.get(ORIGINAL_TARGET_HEADER, target)
        split = urlsplit(target)
        body = self._read_body()
        gateway = self.headers.get(GATEWAY_HEADER, "") if via_gateway else ""
        if via_gateway and self.headers.get(GATEWAY_PORT_HEADER, "").isdigit():
            port = int(self.headers[GATEWAY_PORT_HEADER])
        else:
            port = self.server.server_address[1]
        self.server.state.record({
            "listener": self.server.listener,
            "gateway": gateway,
            "method": self.command,
            "target": target,
            "path": split.path,
            "query": split.query,
            "version": self.request_version,
            "headers": [[n, v] for n, v in self.headers.items()
                        if not (via_gateway and n.lower() in _INTERNAL)],
            "body_b64": base64.b64encode(body).decode(),
        })
        state = self.server.state
        answer = state.answer_for(self.command, split.path)
        if answer is None and stream_check:
            allowed = state.defaults.stream_token_valid(self.headers)
            answer = Answer(204 if allowed else 401, [], b"", 0)
        if answer is None:
            default = state.defaults.answer(self.command, split.path, self.headers, body, port,
                                           split.query)
            if default is not None:
                status, content_type, text = default
                answer = Answer(status, [("Content-Type", content_type)], text, 0)
        if answer is None:
            text = f"not scripted: {self.command} {split.path}\n".encode()
            answer = Answer(NOT_SCRIPTED_STATUS, [("Content-Type", "text/plain")], text, 0)
        if answer.delay_ms > 0:
            time.sleep(answer.delay_ms / 1000)
        if state.take_drop(self.command, split.path):
            self.log_request("dropped")
            if via_gateway:
                self._send(DROP_STATUS, [], b"")
            self.close_connection = True
            return
        self.log_request(answer.status)
        try:
            self._send(answer.status, answer.headers, answer.body,
                       head_only=self.command == "HEAD",
                       bytes_per_second=answer.bytes_per_second)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            self.close_connection = True  # the client gave up (a test of its time bound)


class ControlHandler(_Handler):
    def _json(self, status, obj):
        self._send(status, [("Content-Type", "application/json")], json.dumps(obj).encode())

    def _serve(self):
        split = urlsplit(self.path)
        prefix = parse_qs(split.query).get("prefix", [""])[0]
        body = self._read_body()
        state = self.server.state
        route = (self.command, split.path)
        try:
            if route == ("GET", "/control/health"):
                self._json(200, {"ok": True})
            elif route == ("POST", "/control/script"):
                obj = json.loads(body or b"null")
                entries = [Answer.parse(o) for o in (obj if isinstance(obj, list) else [obj])]
                state.script(entries)
                self._json(200, {"ok": True, "count": len(entries)})
            elif route == ("GET", "/control/requests"):
                self._json(200, {"requests": state.records(prefix)})
            elif route == ("DELETE", "/control/requests"):
                self._json(200, {"ok": True, "count": state.forget_records(prefix)})
            elif route == ("POST", "/control/reset"):
                state.reset(prefix)
                self._json(200, {"ok": True})
            elif route == ("POST", "/control/login"):
                state.defaults.set_login(json.loads(body or b"null"))
                self._json(200, {"ok": True})
            elif route == ("DELETE", "/control/login"):
                state.defaults.set_login({"expires_in": None, "broker_id": None})
                self._json(200, {"ok": True})
            elif route == ("POST", "/control/version-list"):
                state.defaults.set_version_list(body)
                self._json(200, {"ok": True})
            elif route == ("DELETE", "/control/version-list"):
                state.defaults.reset_version_list()
                self._json(200, {"ok": True})
            elif route == ("POST", "/control/app-code"):
                state.defaults.add_app_code(json.loads(body or b"null")["code"])
                self._json(200, {"ok": True})
            elif route == ("POST", "/control/drop"):
                obj = json.loads(body or b"null")
                path = obj["path"]
                if not isinstance(path, str) or not path.startswith("/"):
                    raise ValueError("a drop needs a path starting with /")
                state.drop_next(str(obj.get("method", "GET")), path)
                self._json(200, {"ok": True})
            elif route == ("POST", "/control/stream-token"):
                state.defaults.register_stream_token(json.loads(body or b"null")["token"])
                self._json(200, {"ok": True})
            elif route == ("POST", "/control/publish"):
                obj = json.loads(body or b"null")
                payload = base64.b64decode(obj.get("payload_b64", ""), validate=True)
                state.publish(obj["topic"], payload, bool(obj.get("retain", False)))
                self._json(200, {"ok": True})
            elif route == ("GET", "/control/market"):
                market = state.market
                self._json(200, {"code": market and market.app_code,
                                 "topics": market.topics() if market else []})
            elif route == ("POST", "/control/mqtt/cut"):
                if state.relay is None:
                    self._json(503, {"error": "no stream relay was started"})
                else:
                    self._json(200, {"ok": True, "count": state.relay.cut()})
            else:
                self._json(404, {"error": f"no control route {self.command} {split.path}"})
        except (ValueError, TypeError, KeyError, AttributeError) as e:
            self._json(400, {"error": f"{type(e).__name__}: {e}"})
        except PublishError as e:
            self._json(502, {"error": str(e)})


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, handler, state, listener, tls_context=None):
        super().__init__(("127.0.0.1", 0), handler)
        self.state = state
        self.listener = listener
        self.tls_context = tls_context

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, not on the accepting one.
        if self.tls_context is None:
            return super().finish_request(request, client_address)
        request.settimeout(10)
        try:
            tls = self.tls_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return  # a client that refuses our chain is a normal case here
        try:
            tls.settimeout(None)
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            tls.close()


def _tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["http/1.1"])
    return context


def main(argv=None):
    parser = argparse.ArgumentParser(prog="sandbox.fake_broker")
    parser.add_argument("--dir", required=True, type=Path)
    parser.add_argument("--tls-listener", nargs=3, action="append", default=[],
                        metavar=("NAME", "CERT", "KEY"))
    parser.add_argument("--plain-listener", action="append", default=[], metavar="NAME")
    parser.add_argument("--app", nargs=3, action="append", default=[],
                        metavar=("APP_ID", "APP_CODE", "PUBLIC_KEY_PEM"),
                        help="a registered application, whose logins must name its code and "
                             "whose login signatures are checked")
    parser.add_argument("--mqtt-port", type=int, help="mosquitto's plain TCP port (publishing)")
    parser.add_argument("--stream-relay-to", type=int, metavar="PORT",
                        help="mosquitto's WebSocket port: run the cuttable stream relay to it")
    parser.add_argument("--market-code", metavar="APP_CODE",
                        help="run the stand-in market for the sessions of this application code")
    parser.add_argument("--market-period", type=float, default=DEFAULT_PERIOD_S,
                        metavar="SECONDS", help="time between two rounds of market messages")
    args = parser.parse_args(argv)

    defaults = BrokerDefaults([(app_id, code, app_keys.load_public_key(pem))
                               for app_id, code, pem in args.app])
    publisher = Publisher(args.mqtt_port) if args.mqtt_port else None
    market = None
    if args.market_code and publisher is not None and args.stream_relay_to:
        market = LiveMarket(publisher, defaults, args.market_code, args.market_period)
        defaults.orders.on_change = market.order_changed
    relay = StreamRelay(args.stream_relay_to, observer=market) if args.stream_relay_to else None
    state = BrokerState(defaults, publisher, relay, market)
    servers = {"control": _Server(ControlHandler, state, "control")}
    for name, cert, key in args.tls_listener:
        servers[name] = _Server(AppHandler, state, name, _tls_context(cert, key))
    for name in args.plain_listener:
        servers[name] = _Server(AppHandler, state, name)
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()

    ports = {name: server.server_address[1] for name, server in servers.items()}
    if relay is not None:
        threading.Thread(target=relay.serve_forever, daemon=True).start()
        ports["stream_relay"] = relay.port
    ports_file = args.dir / "fake_broker.ports.json"
    partial = ports_file.with_suffix(".tmp")
    partial.write_text(json.dumps(ports))
    os.replace(partial, ports_file)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    if market is not None:
        threading.Thread(target=market.run, args=(stop,), daemon=True).start()
    while not stop.wait(1):
        pass
    for server in servers.values():
        server.server_close()
    if relay is not None:
        relay.close()
    if publisher is not None:
        publisher.close()


if __name__ == "__main__":
    main()
