"""Runs the C shared-session example against the local sandbox.

    python3 shared_session_sandbox.py PROGRAM OS_LABEL

Gives the run a platform label of its own (so its segment "/Quillon_<label>" meets no other
test's), makes the broker's version list admit that label on OS_LABEL for the run, and runs
PROGRAM as the master with that label and an account of this run. Then checks what the broker
received for the account: the master's order, the slave's list request carrying the master's
access token, the master's cancel, and nothing after the logout (the slave's request fails before
it is sent). Exits with the program's status, 1 when the broker did not receive exactly that, and
77 (skipped) when SANDBOX_CONTROL_URL is not set.
"""

import os
import subprocess
import sys

from sandbox_control import EQUITY, cannot_run, control, received


def authorization(record):
    """The request's Authorization field; compared, never printed (it holds the token)."""
    return next((v for n, v in record["headers"] if n.lower() == "authorization"), None)


def main(argv):
    refused = cannot_run(argv, 3, __doc__)
    if refused is not None:
        return refused
    platform, account = f"c{os.getpid()}", f"S-{os.getpid()}"
    # Every equity request of the account, whatever broker identifier its path holds.
    mine = f"/accounts/{account}/"
    control("POST", f"/control/reset?prefix={EQUITY}")
    control("POST", "/control/version-list", [
        {"key": {"platform": platform, "os": argv[2]},
         "currentVersion": "0.4.0", "minimumVersion": "0.3.0"}])
    try:
        status = subprocess.run([argv[1], platform, account], check=False).returncode
        records = [r for r in received(EQUITY) if mine in r["path"]]
    finally:
        control("DELETE", "/control/version-list")
        control("POST", f"/control/reset?prefix={EQUITY}")
        # Left behind only when the example ended early.
        try:
            os.unlink(f"/dev/shm/Quillon_{platform}")
        except FileNotFoundError:
            pass
    if status != 0:
        return status
    methods = [r["method"] for r in records]
    if methods != ["POST", "GET", "PATCH"]:
        print(f"the broker received {[(r['method'], r['path']) for r in records]}",
              file=sys.stderr)
        return 1
    place, read, _ = (authorization(r) for r in records)
    if read != place:
        print("the slave's request did not carry the master's token", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
