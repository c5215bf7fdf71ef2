"""What the README states about the repository, the sandbox and the module, checked against them
so that it stays true: the examples the demo runs, the C examples and the order codes that every
example sends, how long the build and the test command take, the shared-session steps' home, what
a sandbox restart asks of a running program, the stand-in market's symbols and intervals, the
module's lack of a logout, what the kit writes to standard output (help() and the C header state
it too), and memcheck on a C program."""

import ast
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

import quillon_open_api as q
from sandbox import account_samples, market_data

ROOT = Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text()
HEADER = (ROOT / "export" / "QuillonInterfacePY.h").read_text()
NUMBERS = {2: "two", 3: "three", 4: "four", 5: "five", 6: "six"}
# The test command's Release build, then the README's plain build: where the C examples are.
C_TREES = (ROOT / "build" / "pip", ROOT / "build")
HOME_LINE = 'export HOME="$PWD/.sandbox/home"; mkdir -p "$HOME"'


def _section(heading):
    """The README's text under `## heading`, up to the next such heading."""
    return README.split(f"\n## {heading}\n", 1)[1].split("\n## ", 1)[0]


def _flat(text):
    return " ".join(text.split())


def _unsanitized_env():
    """The environment without the runtimes that the test command's sanitized run preloads:
    valgrind cannot run under them, and the sandbox's services are not the kit."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def _intro():
    """The README's text before its first `##` heading (the first program, streams, exit)."""
    return README.split("\n## ", 1)[0]


def test_the_readme_names_the_examples_that_the_demo_runs():
    demo = (ROOT / "scripts" / "demo.sh").read_text()
    run = set(re.findall(r"\bpython (examples/\w+\.py)", demo))
    paragraph = _section("Two commands").split("scripts/demo.sh")[0].split("Run the kit's main")[1]
    assert run and set(re.findall(r"`(examples/\w+\.py)`", paragraph)) == run


def test_the_readme_counts_the_c_examples():
    programs = sorted((ROOT / "examples" / "c").glob("*.c"))
    assert f"`examples/c/` holds {NUMBERS[len(programs)]} programs" in _flat(README)


# The arguments and record fields that carry the broker's codes ("new_" ones too).
CODE_FIELDS = ("side", "position", "price_type", "validity_type", "client_type", "trustee_id_type")


def _readme_codes():
    """{field: codes} that the README sends: its table of an equity order's arguments and its
    lines on the derivatives order's side and position."""
    text = _section("The order functions' arguments")
    codes = {}
    for name, cells in re.findall(r"^\| \d+ \| `arg\d+` \| `(\w+)` \|(.*)$", text, re.M):
        codes.setdefault(name, set()).update(re.findall(r'"(\w+)"', cells))
    for name, *either in re.findall(r'\b(\w+) "(\w+)" or "(\w+)"', _flat(text)):
        codes.setdefault(name, set()).update(either)
    return codes


def _codes_the_examples_send():
    """(file, field, code) of every code that an example puts in a request: the C examples'
    record fields, and the Python examples' positional arguments as help() names them."""
    sent = []
    for path in sorted((ROOT / "examples" / "c").glob("*.[ch]")):
        for field, code in re.findall(r"\.(\w+) = \"([^\"]*)\";", path.read_text()):
            sent.append((path.name, field, code))
    for path in sorted((ROOT / "examples").glob("*.py")):
        for call in ast.walk(ast.parse(path.read_text())):
            function = getattr(getattr(call, "func", None), "attr", "")
            if not isinstance(call, ast.Call) or not hasattr(q, function):
                continue
            names = dict(re.findall(r"^ +arg(\d+) +(\w+)", getattr(q, function).__doc__, re.M))
            for i, argument in enumerate(call.args):
                if isinstance(argument, ast.Constant) and isinstance(argument.value, str):
                    sent.append((path.name, names[str(i)], argument.value))
    return [(where, field[4:] if field.startswith("new_") else field, code)
            for where, field, code in sent]


def test_every_order_code_an_example_sends_is_one_the_readme_sends():
    readme, sent = _readme_codes(), _codes_the_examples_send()
    assert set(CODE_FIELDS) <= set(readme)
    assert {("side", "Buy"), ("side", "Long"), ("price_type", "Limit")} <= \
        {(field, code) for _, field, code in sent}
    wrong = [(where, field, code) for where, field, code in sent
             if field in CODE_FIELDS and code and code not in readme[field]]
    assert not wrong, f"codes the README does not send: {wrong}"


@pytest.mark.parametrize("command", ["cmake -S . -B build -G Ninja && cmake --build build",
                                     "scripts/test.sh"])
def test_the_readme_states_how_long_the_build_and_the_test_command_take(command):
    before, after = _section("Two commands").split(f"\n    {command}\n", 1)
    around = _flat(before.split("\n\n")[-1] + " " + after.split("\n\n")[0])
    assert re.search(r"\babout [\d.]+ (minutes )?on \d+ cores\b", around), around


def test_the_shared_session_steps_set_the_home_that_the_sandbox_steps_set():
    for heading, lead in (("Your own program against the sandbox", "scripts/setup.sh"),
                          ("Sharing one session between processes (C)", "**By hand")):
        steps = _section(heading).split(lead, 1)[1]
        assert HOME_LINE in steps, heading


def test_after_a_sandbox_restart_a_program_loads_its_env_again_and_logs_in_again(
        tmp_path, monkeypatch):
    """On a sandbox of the test's own, so that the test command's keeps running."""
    def sandbox(command):
        subprocess.run([sys.executable, "-m", "sandbox", command, "--dir", str(tmp_path)],
                       cwd=ROOT, env=_unsanitized_env(), check=True, capture_output=True,
                       timeout=120)

    def load_env():  # as `set -a; . .sandbox/env; set +a` does
        env = dict(line.split("=", 1) for line in (tmp_path / "env").read_text().splitlines())
        for name, value in env.items():
            monkeypatch.setenv(name, value)
        return env

    def login(secret=None):
        secret = secret or Path(os.environ["QUILLON_APP_SECRET_FILE"]).read_text().strip()
        return q.login(os.environ["QUILLON_APP_ID"], secret, os.environ["QUILLON_APP_CODE"],
                       "SANDBOX", False)

    def orders(ctx):
        return q.get_investor_equity_orders(ctx, "DEMO-0001")

    sandbox("start")
    try:
        before = load_env()
        old_secret = Path(before["QUILLON_APP_SECRET_FILE"]).read_text().strip()
        ctx = login()
        assert orders(ctx)["success"]
        sandbox("stop")
        sandbox("start")
        with pytest.raises(RuntimeError, match="^Internal Error: Failed to connect to "):
            orders(ctx)  # the old hosts
        after = load_env()
        assert after["QUILLON_API_HOST"] != before["QUILLON_API_HOST"]
        refused = orders(ctx)  # the new hosts, the old session
        assert refused["status_code"] == 401 and "Invalid access token" in refused["message"]
        with pytest.raises(RuntimeError, match="Invalid signature"):
            login(old_secret)
        assert orders(login())["success"]
    finally:
        sandbox("stop")
    for heading in ("Your own program against the sandbox", "Running an example by hand"):
        text = _flat(_section(heading))
        assert "source `.sandbox/env` again" in text and "log in again" in text, heading


def test_the_readme_names_the_sample_books_symbols_and_the_markets_intervals():
    text = _flat(_section("Your own program against the sandbox"))
    equity, derivatives = re.search(
        r"The symbols of the sample book, (.+?) \(equity\) and (.+?) \(derivatives\)", text).groups()
    named = set(equity.split(" and ")) | set(derivatives.split(" and "))
    assert named == set(account_samples.market_prices())
    first, *_, last = market_data.INTERVALS
    assert f'the candles of each interval, "{first}" to "{last}"' in text


def test_the_module_has_no_logout_as_the_readme_says():
    import quillon_open_api as q

    assert not [name for name in dir(q) if "logout" in name.lower()]
    assert "The module has no logout function." in _flat(README)


# Subscribes PTT's prices, which the stand-in market publishes for the sandbox's own application
# code: first with a callable that ignores its text, then with None; then cuts the stream
# connection. Its own marker goes straight to the descriptor that the kit writes to, so the order
# of the two shows.
STDOUT_PROGRAM = """
import json, os, queue, sys, urllib.request
import quillon_open_api as quillon

env = os.environ
secret = open(env["QUILLON_APP_SECRET_FILE"]).read().strip()
ctx = quillon.login(env["QUILLON_APP_ID"], secret, env["QUILLON_APP_CODE"], "SANDBOX", False)
print("channel:", ctx["channel_id"], file=sys.stderr)
heard = queue.Queue()
quillon.subscribe_price_info(ctx, "PTT", lambda text: None)
quillon.subscribe_price_info(ctx, "PTT", heard.put)  # hears each event after the one above
for _ in range(2):
    heard.get(timeout=30)
os.write(1, b"<ignored two events>")
quillon.subscribe_price_info(ctx, "PTT", None)
heard.get(timeout=30)
cut = urllib.request.Request(env["SANDBOX_CONTROL_URL"] + "/control/mqtt/cut", b"", method="POST")
urllib.request.build_opener(urllib.request.ProxyHandler({})).open(cut, timeout=10).read()
while json.loads(heard.get(timeout=30))["message"] != "Connection lost":
    pass
"""


def test_what_the_kit_writes_to_standard_output_is_what_the_docs_say(sandbox):
    run = subprocess.run([sys.executable, "-c", STDOUT_PROGRAM], env=dict(os.environ),
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    ignored, out = run.stdout.split("<ignored two events>")
    assert ignored == ""  # a callable that ignores its text writes nothing
    not_callable = "TypeError: 'NoneType' object is not callable"
    assert out.startswith(not_callable + "\nerror exception"), out
    assert "error exception\n" not in out, out
    # Only the program's own line: a sanitized run adds LeakSanitizer's summary at exit.
    channel = re.search(r"^channel: (.*)$", run.stderr, re.M).group(1)

    subscribers = sorted(n for n in dir(q) if n.startswith("subscribe_"))
    readme, header = _flat(_intro()), _flat(HEADER.replace("\n *", " "))
    for where, text in [("README", readme)] + [(f"help({n})", _flat(getattr(q, n).__doc__))
                                               for n in subscribers]:
        assert "receives nothing" not in text, where
        assert f'"{not_callable}"' in text and "error exception" in text, where
        assert "lambda text: None" in text, where
    # Both outputs, named where C and Python programmers read about streams.
    for where, text in (("README", readme), ("the C header", header)):
        assert 'a line break and "error exception", with no line break after it' in text, where
        lines = re.findall(r'"(Connection lost, reason: [^"]+)"', text)
        assert len(lines) == 1, where
        # The line as stated, its <placeholders> standing for any text.
        pattern = "(.+?)".join(re.escape(part) for part in re.split(r"<[^>]+>", lines[0]))
        lost = re.search(pattern + "\n", out)
        assert lost and lost.groups()[-1] == channel, (where, lines[0], out)


def test_memcheck_run_as_the_readme_says_counts_no_block_of_the_kits_running_threads(sandbox):
    program = next((t / "quillon_c_login" for t in C_TREES if (t / "quillon_c_login").exists()),
                   None)
    if program is None:
        pytest.skip("no C build with the examples: the test command builds them in build/pip")

    def memcheck(command):
        return subprocess.run(command + [str(program)], env=_unsanitized_env(),
                              capture_output=True, text=True, timeout=300)

    full = memcheck(["valgrind", "--leak-check=full", "--error-exitcode=1", "--num-callers=40"])
    assert full.returncode == 1 and "definitely lost: 0 bytes" in full.stderr, full.stderr
    possibly = [r for r in re.split(r"\n==\d+== *\n", full.stderr) if "are possibly lost" in r]
    # Each the thread of the login's session keeper or of its token-refresh timer, still running.
    assert all("pthread_create" in r and "CreateContext" in r for r in possibly), full.stderr
    starters = [re.search(r"quillon::repository::(daemonRunner::Start|refreshTimer::Arm)", r)
                for r in possibly]
    assert sorted(m[1] if m else "?" for m in starters) == \
        ["daemonRunner::Start", "refreshTimer::Arm"], full.stderr

    text = _flat(_section("Reference"))
    assert all(f"`{name}`" in text for name in ("pthread_create", "CreateContext"))
    assert '"possibly lost"' in text and "keeper" in text and "token-refresh timer" in text
    commands = re.findall(r"^    (valgrind .*) \./my_program$", README, re.M)
    assert "valgrind --error-exitcode=1 --quiet" in commands, commands
    for command in commands:
        run = memcheck(shlex.split(command))
        assert run.returncode == 0, (command, run.stderr)
