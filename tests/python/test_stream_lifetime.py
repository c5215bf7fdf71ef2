"""A program that ends while its subscriptions still receive events: the interpreter shuts down
while the kit's stream thread keeps delivering, and the process must end cleanly."""

import os
import subprocess
import sys
import threading

import paho.mqtt.client as mqtt
from google.protobuf import message_factory

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "interop"))
import stream_publisher  # noqa: E402

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")

# Subscribes, waits for the first event, and ends without unsubscribing while events keep coming;
# the callable is slow enough that an event is usually being delivered as the interpreter ends.
PROGRAM = r"""
import os, sys, threading, time
import quillon_open_api as q
with open(os.environ["QUILLON_APP_SECRET_FILE"]) as f:
    secret = f.read().strip()
ctx = q.login(os.environ["QUILLON_APP_ID"], secret, os.environ["QUILLON_APP_CODE"], "SANDBOX",
              False)
first = threading.Event()
def on_event(text):
    first.set()
    sum(range(20000))
for symbol in ("LIFE1", "LIFE2"):
    q.subscribe_price_info(ctx, symbol, on_event)
print("subscribed", flush=True)
if not first.wait(30):
    sys.exit(3)
print("ending", flush=True)
"""


def _info_payload(symbol):
    pool = stream_publisher.load_pool(os.path.join(ROOT, "core", "proto", "v1"))
    info = message_factory.GetMessageClass(
        pool.FindMessageTypeByName("quillon.openapi.protobuf.v1.InfoV1"))
    message = info()
    stream_publisher.set_fields(message, {"symbol": symbol, "last": {"units": 7}})
    return message.SerializeToString()


def test_process_ends_cleanly_while_events_arrive(sandbox):
    payloads = {s: _info_payload(s) for s in ("LIFE1", "LIFE2")}
    publisher = mqtt.Client(mqtt.CallbackAPIVersion.VERSION2)
    publisher.connect("127.0.0.1", sandbox.port("SANDBOX_MQTT_PORT"))
    publisher.loop_start()
    stop = threading.Event()

    def flood():
        while not stop.is_set():
            for symbol, payload in payloads.items():
                publisher.publish(f"proto/topic/infov1/{symbol}", payload).wait_for_publish(5)

    flooding = threading.Thread(target=flood, daemon=True)
    flooding.start()
    try:
        for n in range(3):
            # A code of each run's own: the sandbox's market publishes nothing on these symbols
            # for it, and no run meets the stream client of the one before.
            code = sandbox.app_code(f"lifetime{os.getpid()}n{n}")
            run = subprocess.run([sys.executable, "-c", PROGRAM], capture_output=True, text=True,
                                 timeout=60, env=dict(os.environ, QUILLON_APP_CODE=code))
            assert run.returncode == 0, run.stderr
            assert run.stdout.endswith("ending\n"), run.stdout
            assert "Fatal" not in run.stderr and "error exception" not in run.stdout
    finally:
        stop.set()
        flooding.join()
        publisher.loop_stop()
        publisher.disconnect()
