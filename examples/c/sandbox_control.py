"""The local sandbox's control API, as the C examples' run scripts use it.

Only the standard library is used, so that any Python 3 runs it.
"""

import json
import os
import sys
import urllib.request

BROKER = "098"  # the broker identifier of the sandbox broker ("SANDBOX" at login)
EQUITY = "/api/vamu/v1/"  # the equity order paths, then the broker identifier
PREFIX = f"{EQUITY}{BROKER}/"

# The control API is on loopback: never through a proxy from the environment.
_opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def control(method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(os.environ["SANDBOX_CONTROL_URL"] + path, data=data,
                                     method=method,
                                     headers={"Content-Type": "application/json"})
    with _opener.open(request, timeout=10) as answer:
        return json.loads(answer.read() or b"null")


def received(prefix):
    """The broker's records of the requests under prefix, in arrival order."""
    return control("GET", f"/control/requests?prefix={prefix}")["requests"]


def cannot_run(argv, count, usage, more=False):
    """The exit status when a run script cannot go on: 2 (with its usage) when argv does not
    hold `count` entries (at least `count`, with `more`), 77 (skipped) when no sandbox is loaded;
    None when it can."""
    if len(argv) < count or (len(argv) > count and not more):
        print(usage, file=sys.stderr)
        return 2
    if not os.environ.get("SANDBOX_CONTROL_URL"):
        print("skipped: SANDBOX_CONTROL_URL unset", file=sys.stderr)
        return 77
    return None
