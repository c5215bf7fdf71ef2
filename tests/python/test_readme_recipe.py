"""The README's recipe for running an example by hand works as written: from the sandbox's start
to its stop, its lines run in bash from a checkout whose `build` is the test command's C build,
with none of the variables of .sandbox/env set beforehand, and run a Python and a C example
against the sandbox. Its first two lines (set-up, the plain build) are the test command's own
steps; its last (the stop) would stop the test command's sandbox."""

import re
import subprocess
from pathlib import Path
from urllib.parse import quote

import pytest

ROOT = Path(__file__).resolve().parents[2]
RECIPE = re.compile(r"<!-- example-recipe:begin -->\n(.*?)<!-- example-recipe:end -->", re.S)
ACCOUNT = "DEMO-0001"  # the account .sandbox/env names: what reached the broker for it is forgotten
# The C build trees of the test command and of the README's plain build, in that order.
C_TREES = (ROOT / "build" / "test", ROOT / "build")


def _recipe():
    [block] = RECIPE.findall((ROOT / "README.md").read_text())
    return [line[4:] for line in block.splitlines() if line.strip()]


def _checkout_with_build(tmp_path, tree):
    """A view of the repository whose `build` is `tree`."""
    view = tmp_path / "checkout"
    view.mkdir()
    for entry in ROOT.iterdir():
        if entry.name != "build":
            (view / entry.name).symlink_to(entry)
    (view / "build").symlink_to(tree)
    return view


def test_the_recipe_runs_a_python_and_a_c_example_as_written(sandbox, tmp_path):
    lines = _recipe()
    assert lines[0].startswith("scripts/setup.sh && scripts/install_module.sh")
    assert lines[1].startswith("cmake -S . -B build -G Ninja && cmake --build build")
    assert lines[-1].startswith("scripts/sandbox.sh stop")
    steps = lines[2:-1]
    examples = [s for s in steps if s.startswith((".venv/bin/python examples/", "build/quillon_c_"))]
    assert len(examples) == 2, steps

    tree = next((t for t in C_TREES if (t / "quillon_c_equity").exists()), None)
    if tree is None:
        pytest.skip("no C build with the examples: the test command builds one in build/test")
    view = _checkout_with_build(tmp_path, tree)
    sandbox_env = Path(sandbox.env["SANDBOX_DIR"]) / "env"
    names = {line.split("=", 1)[0] for line in sandbox_env.read_text().splitlines()}
    env = {k: v for k, v in sandbox.env.items() if k not in names}
    try:
        run = subprocess.run(["bash", "-euc", "\n".join(steps)], cwd=view, env=env,
                             capture_output=True, text=True, timeout=300)
    finally:
        sandbox.control("DELETE", "/control/requests?prefix="
                        + quote(f"/api/vamu/v1/098/accounts/{ACCOUNT}/"))
    assert run.returncode == 0, run.stdout + run.stderr
    assert "already running, kept as it is" in run.stderr
    assert re.search(r"^cancelled order \S+$", run.stdout, re.M), run.stdout
    assert "market rep: cancel several: accepted" in run.stdout, run.stdout
