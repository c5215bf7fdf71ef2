"""Soak figures of the stream path into Python (not a test), against the local sandbox:

1. The module: bid/offer and price streams of 50 symbols (100 topics) delivered into Python
   callables; messages per second, lost messages, resident memory after warm-up and at the end.
2. A pure-Python subscriber on the same broker and the same gateway path (paho-mqtt over TLS
   WebSocket, protobuf decoding, the same JSON text as the module writes), with the same number
   of messages; its rate and lost messages. A sample of texts is compared between the two.
3. Side by side, per message: the receiving process's CPU time (user + system, all its threads)
   and its voluntary and involuntary context switches; then the module's CPU per message over the
   pure-Python subscriber's (goal: at most 0.5), which depends less on what else the machine is
   doing than the rates, and the ratio of the rates (goal: at least 3x).

Publishers are separate processes (paho-mqtt on mosquitto's plain listener), so that they do not
share the receiver's interpreter lock. Each keeps at most a window of messages in flight: QoS 0
drops nothing on an unsaturated loopback, so every missing message counts as lost.

Usage (sandbox variables in the environment, module installed):
    python bench/stream_soak.py [--messages N] [--publishers P] [--window W]
"""

import argparse
import json
import multiprocessing
import os
import resource
import secrets
import sys
import tempfile
import threading
import time
import urllib.request
from decimal import Decimal

import paho.mqtt.client as mqtt
from google.protobuf import message_factory

import quillon_open_api as q
from sandbox_session import login, rss_kib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "interop"))
from stream_publisher import PACKAGE, load_pool, set_fields  # noqa: E402

BROKER = "098"
SYMBOLS = [f"SOAK{i:02d}" for i in range(50)]
# (topic prefix, message name, subscribe function of the module)
STREAMS = (("bidofferv1", "BidOfferV1", "subscribe_bid_offer"),
           ("infov1", "InfoV1", "subscribe_price_info"))
TOPICS = [(f"proto/topic/{prefix}/{s}", message, subscribe)
          for prefix, message, subscribe in STREAMS for s in SYMBOLS]
# Every topic cycles through these; the warm-up sends each once and keeps the texts.
PRICES = [(12, 500_000_000), (0, 0), (-3, -250_000_000), (0, 1), (34, 250_000_000),
          (2**53 + 2, 0), (1, 999_999_999), (987_654, 123_456_789)]
VOLUMES = [100, 0, 4_294_967_303, -5, 2**63 - 1, 7, 123_456_789, 1]
VARIANTS = len(PRICES)
ODD_SYMBOL = ' A&B <"q"> \\ \n\t\x01 \u00e9 \u2028'
STALL_S = 5
POLL_S = 0.002


# ---- Messages ----

def message_fields(desc, symbol, variant):
    fields = {"symbol": symbol + (ODD_SYMBOL if variant == 5 else "")}
    for j, fd in enumerate(desc.fields[1:]):
        if fd.message_type is not None:
            units, nanos = PRICES[(variant + j) % VARIANTS]
            fields[fd.name] = {"units": units, "nanos": nanos}
        else:
            fields[fd.name] = VOLUMES[(variant + j) % VARIANTS]
    return fields


def build_payloads(pool):
    """Per topic, the encoded message of each variant."""
    payloads = []
    for topic, message, _ in TOPICS:
        desc = pool.FindMessageTypeByName(f"{PACKAGE}.{message}")
        cls = message_factory.GetMessageClass(desc)
        per_topic = []
        for variant in range(VARIANTS):
            msg = cls()
            set_fields(msg, message_fields(desc, topic.rsplit("/", 1)[1], variant))
            per_topic.append(msg.SerializeToString())
        payloads.append(per_topic)
    return payloads


# ---- Publishing ----

def publisher(port, slots, payloads, per_topic, window, received, sent, ready):
    """A child process: publishes per_topic messages on each of its topics, round robin."""
    client = mqtt.Client(mqtt.CallbackAPIVersion.VERSION2, protocol=mqtt.MQTTv311)
    client.connect("127.0.0.1", port)
    while not client.is_connected():
        client.loop(0.1)
    ready.wait()
    # Without a network thread, each publish is written at once by the calling thread.
    for n in range(per_topic):
        for slot in slots:
            client.publish(TOPICS[slot][0], payloads[slot][n % VARIANTS])
            sent[slot] += 1
        in_flight = sum(sent[s] - received[s] for s in slots)
        if in_flight >= window and not wait_below(slots, window // 2, received, sent):
            break  # the receiver stopped taking messages: what is missing counts as lost
    while client.want_write():
        client.loop_write()
    client.disconnect()


def wait_below(slots, limit, received, sent):
    last, since = -1, time.monotonic()
    while True:
        got = sum(received[s] for s in slots)
        if sum(sent[s] for s in slots) - got <= limit:
            return True
        if got != last:
            last, since = got, time.monotonic()
        elif time.monotonic() - since > STALL_S:
            return False
        time.sleep(0.001)


def publish(payloads, tally, per_topic, publishers, window):
    """Publishes per_topic messages on every topic and waits until they arrived or stopped
    arriving. Returns the seconds from the start of publishing to the last arrival, and the CPU
    seconds this process used meanwhile (all its threads, so the receiver's whole cost)."""
    ctx = multiprocessing.get_context("spawn")
    ready = ctx.Barrier(publishers + 1)
    port = int(os.environ["SANDBOX_MQTT_PORT"])
    procs = [ctx.Process(target=publisher, daemon=True,
                         args=(port, range(p, len(TOPICS), publishers), payloads, per_topic,
                               max(1, window // publishers), tally.received, tally.sent, ready))
             for p in range(publishers)]
    for p in procs:
        p.start()
    ready.wait()
    began, usage = time.monotonic(), Usage.now()
    last, at = -1, began
    while True:
        got = sum(tally.received)
        if got != last:
            last, at = got, time.monotonic()
        done = not any(p.is_alive() for p in procs)
        if done and got >= sum(tally.sent):
            break
        if done and time.monotonic() - at > STALL_S:
            break
        time.sleep(POLL_S)
    usage = Usage.now() - usage
    for p in procs:
        p.join()
    return at - began, usage


class Usage:
    """This process's CPU seconds and context switches, all its threads together."""

    def __init__(self, cpu=0.0, voluntary=0, involuntary=0):
        self.cpu, self.voluntary, self.involuntary = cpu, voluntary, involuntary

    @staticmethod
    def now():
        r = resource.getrusage(resource.RUSAGE_SELF)
        return Usage(r.ru_utime + r.ru_stime, r.ru_nvcsw, r.ru_nivcsw)

    def __add__(self, other):
        return Usage(self.cpu + other.cpu, self.voluntary + other.voluntary,
                     self.involuntary + other.involuntary)

    def __sub__(self, other):
        return Usage(self.cpu - other.cpu, self.voluntary - other.voluntary,
                     self.involuntary - other.involuntary)


class Tally:
    """What arrived per topic, shared with the publishers; keeps texts while `keep` is set."""

    def __init__(self):
        self.received = multiprocessing.RawArray("q", len(TOPICS))
        self.sent = multiprocessing.RawArray("q", len(TOPICS))
        self.texts = [[] for _ in TOPICS]
        self.keep = True

    def callback(self, slot):
        received, texts = self.received, self.texts[slot]

        def on_event(text):
            received[slot] += 1
            if self.keep:
                texts.append(text)
        return on_event

    def restart(self):
        self.keep = False
        for slot in range(len(TOPICS)):
            self.received[slot] = self.sent[slot] = 0

    def lost(self):
        return sum(self.sent) - sum(self.received)


def warm_up(payloads, tally, publishers):
    publish(payloads, tally, VARIANTS, publishers, 1 << 30)
    tally.restart()


# ---- The JSON text of an event, as the module writes it ----

_ESCAPES = {c: f"\\u{c:04x}" for c in (*range(0x20), ord("<"), ord(">"), ord("&"), 0x2028, 0x2029)}
_ESCAPES.update({ord('"'): '\\"', ord("\\"): "\\\\", ord("\n"): "\\n", ord("\r"): "\\r",
                 ord("\t"): "\\t"})


def json_string(text):
    return '"' + text.translate(_ESCAPES) + '"'


def json_number(x):
    """ECMAScript's number-to-text form: shortest round trip, exponent outside [1e-6, 1e21)."""
    if x == 0:
        return "0"
    r = repr(x)
    if 1e-6 <= abs(x) < 1e21:
        if abs(x) >= 2.0**53:  # every such double is an integer, written out exactly
            return str(int(x))
        if "e" in r:
            return format(Decimal(r), "f")
        return r[:-2] if r.endswith(".0") else r
    mantissa, exponent = r.split("e")
    return mantissa + "e" + ("-" if exponent[0] == "-" else "+") + exponent.lstrip("+-").lstrip("0")


def event_writer(desc):
    """The function from a decoded message to the event's text, following the record's fields."""
    parts = []
    for i, fd in enumerate(desc.fields):
        key = ('{"is_success":true,"data":{' if i == 0 else ",") + f'"{fd.name}":'
        kind = "string" if fd.type == fd.TYPE_STRING else "price" if fd.message_type else "int"
        parts.append((key, fd.name, kind))

    def write(msg):
        out = []
        for key, name, kind in parts:
            value = getattr(msg, name)
            if kind == "price":
                text = json_number(value.units + value.nanos * 1e-9)
            elif kind == "int":
                text = str(value)
            else:
                text = json_string(value)
            out.append(key + text)
        out.append('},"message":""}')
        return "".join(out)
    return write


# ---- The two subscribers ----


def run_kit(payloads, args):
    ctx = login()
    tally = Tally()
    keys = [getattr(q, subscribe)(ctx, topic.rsplit("/", 1)[1], tally.callback(slot))
            for slot, (topic, _, subscribe) in enumerate(TOPICS)]
    warm_up(payloads, tally, args.publishers)
    texts = tally.texts
    # Two halves, with the resident memory read before, between and after: growth that stops
    # after the first half is the allocator settling, growth in both halves a leak.
    rss, seconds, usage = [rss_kib()], 0.0, Usage()
    for half in range(2):
        s, u = publish(payloads, tally, args.messages // len(TOPICS) // 2, args.publishers,
                       args.window)
        seconds, usage = seconds + s, usage + u
        rss.append(rss_kib())
    for key in keys:
        q.unsubscribe(ctx["channel_id"], key)
    return {"received": sum(tally.received), "seconds": seconds, "usage": usage,
            "lost": tally.lost(), "rss": rss, "texts": texts}


def control(path, body):
    request = urllib.request.Request(os.environ["SANDBOX_CONTROL_URL"] + path, method="POST",
                                     data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(request) as answer:
        answer.read()


def pure_python_client(token, on_message, topics):
    """A paho-mqtt client on the sandbox's wss gateway, subscribed to topics, its loop running."""
    subscribed = threading.Event()
    client = mqtt.Client(mqtt.CallbackAPIVersion.VERSION2, transport="websockets",
                         protocol=mqtt.MQTTv311)
    client.tls_set(ca_certs=os.environ["SANDBOX_CA_FILE"])
    client.ws_set_options(path=f"/api/dispatcher/v1/{BROKER}/mqtt",
                          headers={"Authorization": "Bearer " + token})
    client.on_message = on_message
    client.on_subscribe = lambda *_: subscribed.set()
    client.connect("localhost", int(os.environ["SANDBOX_API_PORT"]))
    client.loop_start()
    client.subscribe([(topic, 0) for topic in topics])
    if not subscribed.wait(10):
        raise RuntimeError("the pure-Python subscriber got no subscription answer")
    return client


def run_python(pool, payloads, args):
    token = secrets.token_urlsafe(24)
    control("/control/stream-token", {"token": token})
    tally = Tally()
    routes = {}
    for slot, (topic, message, _) in enumerate(TOPICS):
        desc = pool.FindMessageTypeByName(f"{PACKAGE}.{message}")
        routes[topic] = (message_factory.GetMessageClass(desc).FromString, event_writer(desc),
                         tally.callback(slot))

    def on_message(client, userdata, msg):
        decode, write, deliver = routes[msg.topic]
        deliver(write(decode(msg.payload)))

    client = pure_python_client(token, on_message, [topic for topic, _, _ in TOPICS])
    warm_up(payloads, tally, args.publishers)
    texts = tally.texts
    seconds, usage = publish(payloads, tally, args.messages // len(TOPICS), args.publishers,
                             args.window)
    client.disconnect()
    client.loop_stop()
    return {"received": sum(tally.received), "seconds": seconds, "usage": usage,
            "lost": tally.lost(), "texts": texts}


# ---- Figures ----

def compare_texts(pool, payloads, kit, python):
    """Texts of the warm-up (every variant on every topic) against the pure-Python writer."""
    total = equal = 0
    first_difference = None
    for slot, (_, message, _) in enumerate(TOPICS):
        desc = pool.FindMessageTypeByName(f"{PACKAGE}.{message}")
        decode, write = message_factory.GetMessageClass(desc).FromString, event_writer(desc)
        for variant, payload in enumerate(payloads[slot]):
            expected = write(decode(payload))
            got = [t[variant] if variant < len(t) else None
                   for t in (kit["texts"][slot], python["texts"][slot])]
            total += 1
            if got == [expected, expected]:
                equal += 1
            elif first_difference is None:
                first_difference = (expected, *got)
    print(f"sample: {equal} of {total} texts (every variant on every topic) equal between the "
          f"module and the pure-Python subscriber")
    if first_difference:
        print("  first difference:\n    expected %s\n    module   %s\n    python   %s"
              % first_difference)


def figures(run):
    """Messages per second, and per message: CPU microseconds and context switches."""
    n = run["received"] or 1
    u = run["usage"]
    rate = run["received"] / run["seconds"] if run["seconds"] else 0.0
    return rate, u.cpu / n * 1e6, u.voluntary / n, u.involuntary / n


def report(rows):
    print(f"{'receiver':<38} {'received':>9} {'lost':>7} {'msg/s':>8} {'cpu us/msg':>10} "
          f"{'vcsw/msg':>9} {'ivcsw/msg':>9}")
    for name, run in rows:
        rate, cpu_us, voluntary, involuntary = figures(run)
        print(f"{name:<38} {run['received']:>9} {run['lost']:>7} {rate:>8,.0f} {cpu_us:>10.1f} "
              f"{voluntary:>9.3f} {involuntary:>9.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--messages", type=int, default=1_000_000,
                        help="messages per subscriber, spread evenly over the 100 topics")
    parser.add_argument("--publishers", type=int, default=4, help="publisher processes")
    parser.add_argument("--window", type=int, default=4000,
                        help="messages in flight at most, over all publishers")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as home:
        with open(os.path.join(home, "quillonsdk_config.txt"), "w") as f:
            f.write("environment=prod\nclear_log=30")
        os.environ["HOME"] = home
        pool = load_pool(os.path.join(os.path.dirname(__file__), "..", "core", "proto", "v1"))
        payloads = build_payloads(pool)
        print(f"{len(TOPICS)} topics ({len(SYMBOLS)} symbols x bid/offer and price), "
              f"{args.messages // len(TOPICS) // 2 * 2 * len(TOPICS)} messages per subscriber, "
              f"{args.publishers} publisher processes, window {args.window}")
        kit = run_kit(payloads, args)
        start, middle, end = kit["rss"]
        python = run_python(pool, payloads, args)
        report([("module quillon_open_api (callables)", kit),
                ("pure Python (paho-mqtt + protobuf)", python)])
        print(f"  module's resident memory: {start} KiB after subscribing and warm-up, "
              f"{middle} KiB half-way ({middle - start:+d} KiB), {end} KiB at the end "
              f"({end - middle:+d} KiB over the second half)")
        compare_texts(pool, payloads, kit, python)
    kit_rate, kit_cpu, _, _ = figures(kit)
    python_rate, python_cpu, _, _ = figures(python)
    cpu_ratio = kit_cpu / python_cpu if python_cpu else float("inf")
    ratio = kit_rate / python_rate if python_rate else float("inf")
    print(f"CPU per message, module / pure Python: {kit_cpu:.1f} / {python_cpu:.1f} us = "
          f"{cpu_ratio:.2f} (goal at most 0.5: {'met' if cpu_ratio <= 0.5 else 'NOT met'})")
    print(f"messages/s, module / pure Python: {ratio:.1f}x (goal at least 3x: "
          f"{'met' if ratio >= 3 else 'NOT met'})")


if __name__ == "__main__":
    main()
