"""What the README states about the repository, the sandbox and the module, checked against them
so that it stays true: the examples the demo runs, the C examples, the shared-session steps'
home, the stand-in market's symbols and intervals, and the module's lack of a logout."""

import re
from pathlib import Path

from sandbox import account_samples, market_data

ROOT = Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text()
NUMBERS = {2: "two", 3: "three", 4: "four", 5: "five", 6: "six"}
HOME_LINE = 'export HOME="$PWD/.sandbox/home"; mkdir -p "$HOME"'


def _section(heading):
    """The README's text under `## heading`, up to the next such heading."""
    return README.split(f"\n## {heading}\n", 1)[1].split("\n## ", 1)[0]


def _flat(text):
    return " ".join(text.split())


def test_the_readme_names_the_examples_that_the_demo_runs():
    demo = (ROOT / "scripts" / "demo.sh").read_text()
    run = set(re.findall(r"\bpython (examples/\w+\.py)", demo))
    paragraph = _section("Two commands").split("scripts/demo.sh")[0].split("Run the kit's main")[1]
    assert run and set(re.findall(r"`(examples/\w+\.py)`", paragraph)) == run


def test_the_readme_counts_the_c_examples():
    programs = sorted((ROOT / "examples" / "c").glob("*.c"))
    assert f"`examples/c/` holds {NUMBERS[len(programs)]} programs" in _flat(README)


def test_the_shared_session_steps_set_the_home_that_the_sandbox_steps_set():
    for heading, lead in (("Your own program against the sandbox", "scripts/setup.sh"),
                          ("Sharing one session between processes (C)", "**By hand")):
        steps = _section(heading).split(lead, 1)[1]
        assert HOME_LINE in steps, heading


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
