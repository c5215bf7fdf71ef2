"""Programs that end while other threads are inside the kit: a thread that comes back from the core
as the interpreter shuts down must not bring the process down, the exit waits only a bounded time
for a callable that blocks, and Ctrl-C interrupts a program whose callable blocks."""

import itertools
import os
import signal
import subprocess
import sys
import threading
from dataclasses import dataclass

import paho.mqtt.client as mqtt
import pytest
from google.protobuf import message_factory

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "interop"))
import stream_publisher  # noqa: E402

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
RUNS = 10
HANG_GUARD_S = 120
SYMBOLS = ("EXIT1", "EXIT2", "EXIT3")

LOGIN = r"""
import atexit, os, queue, sys, threading, time
import quillon_open_api as q
with open(os.environ["QUILLON_APP_SECRET_FILE"]) as f:
    secret = f.read().strip()
ctx = q.login(os.environ["QUILLON_APP_ID"], secret, os.environ["QUILLON_APP_CODE"], "SANDBOX",
              False)
"""

# Released as the interpreter finalizes (kept by sys: a daemon thread's frame may keep the main
# module's globals alive), it keeps the exit busy for a moment, so that the other thread comes
# back from the core while the interpreter is shutting down in every run.
SLOW_EXIT = r"""
class SlowExit:
    def __del__(self, sleep=time.sleep):
        sleep(0.5)
sys.slow_exit = SlowExit()
"""

# ---- A thread inside a kit call while the main thread ends ----

REST_LOOP = LOGIN + SLOW_EXIT + r"""
calls = threading.Semaphore(0)
def watch():
    while True:
        q.get_investor_equity_orders(ctx, "DEMO-0001")
        calls.release()
threading.Thread(target=watch, daemon=True).start()
for _ in range(5):
    if not calls.acquire(timeout=30):
        sys.exit(3)
print("ending", flush=True)
"""

POLL_BESIDE_STREAM = LOGIN + SLOW_EXIT + r"""
first = threading.Event()
q.subscribe_price_info(ctx, "EXIT1", lambda text: first.set())
polls = threading.Semaphore(0)
def poll():
    while True:
        polls.release()  # the main thread ends while the call that follows is under way
        q.get_investor_equity_orders(ctx, "DEMO-0001")
        time.sleep(0.02)
threading.Thread(target=poll, daemon=True).start()
for _ in range(3):
    if not polls.acquire(timeout=30):
        sys.exit(3)
if not first.wait(30):
    sys.exit(3)
print("ending", flush=True)
"""

# A standing subscription keeps the connection open: each round is then quick.
SUBSCRIBE_LOOP = LOGIN + SLOW_EXIT + r"""
q.subscribe_price_info(ctx, "EXIT1", lambda text: None)
rounds = threading.Semaphore(0)
def churn():
    while True:
        key = q.subscribe_price_info(ctx, "EXIT2", lambda text: None)
        q.unsubscribe(ctx["channel_id"], key)
        rounds.release()
threading.Thread(target=churn, daemon=True).start()
for _ in range(5):
    if not rounds.acquire(timeout=30):
        sys.exit(3)
print("ending", flush=True)
"""

# ---- A callable that blocks ----

# The reader of the queue has stopped: the third event blocks its callable.
BLOCKED_CALLABLE = LOGIN + r"""
box = queue.Queue(maxsize=2)
blocked = threading.Event()
def on_event(text):
    if box.full():
        blocked.set()
    box.put(text)
q.subscribe_price_info(ctx, "EXIT3", on_event)
if not blocked.wait(30):
    sys.exit(3)
print("ending", flush=True)
"""

# The callable outlasts the exit's wait and comes back while the interpreter finalizes.
LATE_CALLABLE = LOGIN + r"""
entered = threading.Event()
finalizing = threading.Event()
def on_event(text):
    entered.set()
    finalizing.wait()
class ReleaseAtExit:
    def __del__(self, release=finalizing.set, sleep=time.sleep):
        release()
        sleep(0.5)  # the callable's thread comes back meanwhile
sys.release_at_exit = ReleaseAtExit()
q.subscribe_price_info(ctx, "EXIT3", on_event)
if not entered.wait(30):
    sys.exit(3)
print("ending", flush=True)
"""

# Waits until interrupted.
INTERRUPTED_PROGRAM = BLOCKED_CALLABLE + r"""
threading.Event().wait()
"""

# Announces the exit from the handler that runs just before the kit's own; nothing runs between.
INTERRUPTED_EXIT = BLOCKED_CALLABLE + r"""
atexit.register(print, "exiting", flush=True)
"""


def _info_payload(symbol):
    pool = stream_publisher.load_pool(os.path.join(ROOT, "core", "proto", "v1"))
    info = message_factory.GetMessageClass(
        pool.FindMessageTypeByName("quillon.openapi.protobuf.v1.InfoV1"))
    message = info()
    stream_publisher.set_fields(message, {"symbol": symbol, "last": {"units": 7}})
    return message.SerializeToString()


@pytest.fixture(scope="module")
def prices(sandbox):
    """Price events for every symbol of these programs, published without pause."""
    payloads = {s: _info_payload(s) for s in SYMBOLS}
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
    yield
    stop.set()
    flooding.join()
    publisher.loop_stop()
    publisher.disconnect()


INTERRUPT_EVERY_S = 3


@pytest.fixture(scope="module")
def codes(sandbox):
    """Makes an application code for one program run, which the broker lets it log in with: one
    of its own (runs side by side with one code would share a stream client identifier), and
    not the sandbox's, whose market would publish on these symbols too."""
    runs = itertools.count()
    return lambda: sandbox.app_code(f"exit{os.getpid()}n{next(runs)}")


def _start(program, code, exit_wait_ms=None):
    env = dict(os.environ, QUILLON_APP_CODE=code)
    if exit_wait_ms is not None:
        env["QUILLON_EXIT_WAIT_MS"] = str(exit_wait_ms)
    return subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)


@dataclass
class Run:
    returncode: int
    stdout: str
    stderr: str


def _finish(process):
    try:
        stdout, stderr = process.communicate(timeout=HANG_GUARD_S)
    except subprocess.TimeoutExpired:
        process.kill()
        stdout, stderr = process.communicate()
        stderr += "\n(killed: the process did not end)"
    return Run(process.returncode, stdout, stderr)


@pytest.mark.parametrize("program", [REST_LOOP, POLL_BESIDE_STREAM, SUBSCRIBE_LOOP],
                         ids=["rest_loop", "poll_beside_stream", "subscribe_loop"])
def test_process_ends_with_its_status_while_a_thread_is_inside_the_kit(prices, codes, program):
    runs = [_finish(p) for p in [_start(program, codes()) for _ in range(RUNS)]]
    failed = [r for r in runs if r.returncode != 0 or r.stdout != "ending\n"
              or "terminate" in r.stderr or "Fatal" in r.stderr]
    assert not failed, (f"{len(failed)} of {RUNS} runs did not end with the program's status: "
                        f"{failed[0]}")


@pytest.mark.parametrize("program", [BLOCKED_CALLABLE, LATE_CALLABLE],
                         ids=["blocked_for_good", "back_while_finalizing"])
def test_exit_stops_waiting_for_a_callable_that_blocks(prices, codes, program):
    run = _finish(_start(program, codes(), exit_wait_ms=200))
    assert (run.returncode, run.stdout) == (0, "ending\n"), run
    assert "terminate" not in run.stderr and "Fatal" not in run.stderr, run


@dataclass(frozen=True)
class Interrupt:
    name: str
    program: str
    cue: str  # the line after which the process is interrupted
    exit_wait_ms: int
    returncode: int


INTERRUPTS = [
    # Python ends a program that a KeyboardInterrupt ends with the signal.
    Interrupt("while_the_program_runs", INTERRUPTED_PROGRAM, "ending", 200, -signal.SIGINT),
    # The exit's wait is cut short; the program's status stays.
    Interrupt("while_the_exit_waits", INTERRUPTED_EXIT, "exiting", 600_000, 0),
]


@pytest.mark.parametrize("case", INTERRUPTS, ids=[c.name for c in INTERRUPTS])
def test_ctrl_c_interrupts_while_a_callable_blocks(prices, codes, case):
    process = _start(case.program, codes(), exit_wait_ms=case.exit_wait_ms)
    seen = []
    for line in process.stdout:
        seen.append(line)
        if line == case.cue + "\n":
            break
    # A Ctrl-C that lands in the exit hook that printed the cue, before the module's wait has
    # begun, is only reported by that hook; a user presses again, and so does the test.
    for _ in range(HANG_GUARD_S // INTERRUPT_EVERY_S):
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=INTERRUPT_EVERY_S)
            break
        except subprocess.TimeoutExpired:
            pass
    run = _finish(process)
    assert seen[-1:] == [case.cue + "\n"], (seen, run)
    assert run.returncode == case.returncode, run
    assert "KeyboardInterrupt" in run.stderr, run
