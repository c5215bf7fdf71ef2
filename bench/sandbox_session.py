"""What the Python benchmarks share: a login of the sandbox's test application through the
module, and the process's resident memory."""

import os

import quillon_open_api as quillon


def login():
    """A session of the sandbox's test application on its test broker; the secret stays here."""
    with open(os.environ["QUILLON_APP_SECRET_FILE"]) as f:
        secret = f.read().strip()
    return quillon.login(os.environ["QUILLON_APP_ID"], secret, os.environ["QUILLON_APP_CODE"],
                         "SANDBOX", False)


def rss_kib():
    """VmRSS of this process in KiB."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0
