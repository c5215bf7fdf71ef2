"""The Python receivers for bench/stream_bench.cc (not a test), speaking with the driver as the C
receivers do (bench/stream_bench.h: probes until "R" on fd 3, "G" answered by "S", "E", one line
of figures on fd 3):

  module   the module's subscribe_bid_offer with a Python callable, which gets the event's text
  pure     paho-mqtt on the same secure WebSocket gateway, protobuf decoding and the same JSON text
           written in Python (bench/stream_soak.py's writer)

Both callables read the two marks out of the text the same way. With STREAM_BENCH_BUSY=1 in the
environment a thread of the receiver computes in Python all along, as an application's own work
would: then every event waits its turn for the interpreter lock (and the CPU figures include
that thread's).
    stream_bench_python.py module MESSAGES
    stream_bench_python.py pure MESSAGES TOKEN
"""

import os
import resource
import select
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))

BROKER = "098"
TOPIC = "proto/topic/bidofferv1/BENCH"
RESULT_FD = 3
PROBE = 0x7FFFFFFF
LOW32 = 0xFFFFFFFF


class Receipts:
    def __init__(self, n):
        self.n = n
        self.latency_us = [0] * n
        self.count = 0
        self.disordered = 0
        self.last = 0
        self.probed = threading.Event()
        self.started = False

    def on_text(self, text):
        """Called with each event's JSON text; reads the sequence number and the sending time."""
        now = time.monotonic_ns() // 1000
        i = text.index('"bid_volume1":') + 14
        sequence = int(text[i:text.index(",", i)]) & LOW32
        if sequence == PROBE:
            self.probed.set()
            return
        if not self.started:
            return
        i = text.index('"ask_volume1":') + 14
        sent = int(text[i:text.index(",", i)]) & LOW32
        c = self.count
        if c < self.n:
            self.latency_us[c] = (now - sent) & LOW32
        if c and sequence <= self.last:
            self.disordered += 1
        self.last = sequence
        self.count = c + 1


def usage():
    r = resource.getrusage(resource.RUSAGE_SELF)
    syscalls = 0
    with open("/proc/self/io") as f:
        for line in f:
            key, value = line.split()
            if key in ("syscr:", "syscw:"):
                syscalls += int(value)
    return r.ru_utime + r.ru_stime, r.ru_nvcsw, r.ru_nivcsw, syscalls


def await_byte(expected):
    while True:
        c = os.read(0, 1)
        if not c:
            return False
        if c == expected:
            return True


def busy():
    while True:
        sum(range(1000))


def run(receipts):
    if os.environ.get("STREAM_BENCH_BUSY") == "1":
        threading.Thread(target=busy, daemon=True).start()
    if not receipts.probed.wait(120):
        print("stream_bench_python: no probe arrived", file=sys.stderr)
        return 1
    os.write(RESULT_FD, b"R")
    if not await_byte(b"G"):
        return 1
    start = usage()
    receipts.started = True
    os.write(RESULT_FD, b"S")
    began = last_at = time.monotonic()
    last, seen, ended = start, 0, False
    while True:
        if not ended and select.select([0], [], [], 0.1)[0]:
            c = os.read(0, 1)
            ended = not c or c == b"E"
        elif ended:
            time.sleep(0.1)
        got = receipts.count
        if got != seen:
            seen, last, last_at = got, usage(), time.monotonic()
        if got >= receipts.n or (ended and time.monotonic() - last_at > 2):
            break
    lat = sorted(receipts.latency_us[:min(seen, receipts.n)])

    def at(q):
        return float(lat[min(len(lat) - 1, int(len(lat) * q))]) if lat else 0.0
    per = 1 / seen if seen else 0
    threads = len(os.listdir("/proc/self/task"))
    line = (f"{seen} {receipts.disordered} {(last[0] - start[0]) * 1e6 * per:.2f} "
            f"{(last[1] - start[1]) * per:.3f} {(last[2] - start[2]) * per:.3f} "
            f"{(last[3] - start[3]) * per:.3f} {at(0.5):.1f} {at(0.99):.1f} {at(1.0):.1f} "
            f"{threads} {last_at - began:.3f}\n")
    os.write(RESULT_FD, line.encode())
    return 0


def module(n):
    import quillon_open_api as q
    from sandbox_session import login

    receipts = Receipts(n)
    with tempfile.TemporaryDirectory() as home:
        with open(os.path.join(home, "quillonsdk_config.txt"), "w") as f:
            f.write("environment=prod\nclear_log=30")
        os.environ["HOME"] = home
        ctx = login()
        key = q.subscribe_bid_offer(ctx, "BENCH", receipts.on_text)
        status = run(receipts)
        q.unsubscribe(ctx["channel_id"], key)
    return status


def pure(n, token):
    from google.protobuf import message_factory
    from stream_soak import PACKAGE, event_writer, load_pool, pure_python_client

    pool = load_pool(os.path.join(os.path.dirname(__file__), "..", "core", "proto", "v1"))
    desc = pool.FindMessageTypeByName(f"{PACKAGE}.BidOfferV1")
    decode, write = message_factory.GetMessageClass(desc).FromString, event_writer(desc)
    receipts = Receipts(n)
    deliver = receipts.on_text

    def on_message(client, userdata, msg):
        deliver(write(decode(msg.payload)))

    client = pure_python_client(token, on_message, [TOPIC])
    status = run(receipts)
    client.disconnect()
    client.loop_stop()
    return status


if __name__ == "__main__":
    mode, n = sys.argv[1], int(sys.argv[2])
    sys.exit(module(n) if mode == "module" else pure(n, sys.argv[3]))
