"""The running local sandbox as the Python tests see it: its variables from .sandbox/env, loaded
into the environment by scripts/test.sh as for the C++ tests."""

import base64
import json
import os
import ssl
import urllib.request
from urllib.parse import quote

import pytest

_REQUIRED = ("SANDBOX_CA_FILE", "SANDBOX_CONTROL_URL", "SANDBOX_API_PORT", "SANDBOX_API_UAT_PORT",
             "SANDBOX_MARKET_PORT", "SANDBOX_MARKET_UAT_PORT", "SANDBOX_MQTT_PORT",
             "QUILLON_APP_ID", "QUILLON_APP_CODE", "QUILLON_APP_SECRET_FILE")


class Sandbox:
    # A plain class: this file also runs under CPython 3.6, which has no dataclasses.
    def __init__(self, env):
        self.env = env

    @property
    def host(self):
        return self.env.get("SANDBOX_HOST", "localhost")

    def port(self, name):
        return int(self.env[name])

    def tls_context(self):
        return ssl.create_default_context(cafile=self.env["SANDBOX_CA_FILE"])

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.env["SANDBOX_CONTROL_URL"] + path, data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=10) as answer:
            return json.load(answer)

    def app_code(self, code):
        """code, once the fake broker lets the test application log in with it: a broker refuses
        a login whose code is not the application's, and a test's own code keeps its login
        paths (and records) its own."""
        self.control("POST", "/control/app-code", {"code": code})
        return code


@pytest.fixture(scope="session")
def sandbox():
    missing = [n for n in _REQUIRED if not os.environ.get(n)]
    if missing:
        pytest.fail(f"the local sandbox is not set up (missing {', '.join(missing)}): run "
                    "scripts/sandbox.sh start, then set -a; . .sandbox/env; set +a",
                    pytrace=False)
    return Sandbox(dict(os.environ))


@pytest.fixture(scope="module", autouse=True)
def home(tmp_path_factory):
    """A home of each test file's own: the core keeps its configuration file and log there."""
    directory = tmp_path_factory.mktemp("home")
    (directory / "quillonsdk_config.txt").write_text("environment=prod\nclear_log=30")
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("HOME", str(directory))
        for name in ("HOMEDRIVE", "HOMEPATH", "USERPROFILE"):
            patch.delenv(name, raising=False)
        yield directory


@pytest.fixture(scope="module")
def identity(sandbox):
    """The sandbox's test application: its identifier and its secret (never printed)."""
    with open(sandbox.env["QUILLON_APP_SECRET_FILE"]) as f:
        secret = f.read().strip()
    return sandbox.env["QUILLON_APP_ID"], secret


@pytest.fixture(scope="module")
def ctx(identity, sandbox, request):
    """A stand-alone login with the test file's own application code (its CODE), so that the
    files' sessions stay apart."""
    import quillon_open_api as q

    app_id, secret = identity
    return q.login(app_id, secret, sandbox.app_code(request.module.CODE), "SANDBOX", False)


@pytest.fixture
def broker(sandbox):
    """Scripts the fake broker's answers and reads what it received; forgets both, under every
    path the test touched, afterwards."""
    prefixes = set()

    class Broker:
        def script(self, method, path, status=200, body="", delay_ms=0):
            """body: a text, bytes sent as they are, or anything else as its JSON text."""
            prefixes.add(path)
            answer = {"method": method, "path": path, "status": status, "delay_ms": delay_ms}
            if isinstance(body, bytes):
                answer["body_b64"] = base64.b64encode(body).decode()
            else:
                answer["body"] = body if isinstance(body, str) else json.dumps(body)
            sandbox.control("POST", "/control/script", answer)

        def requests(self, prefix):
            prefixes.add(prefix)
            return sandbox.control("GET", "/control/requests?prefix=" + quote(prefix))["requests"]

    yield Broker()
    for prefix in prefixes:
        sandbox.control("POST", "/control/reset?prefix=" + quote(prefix))
