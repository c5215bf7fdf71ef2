"""Figures of the Python module against the local sandbox (not a test):

1. Resident memory over many calls of a cheap equity function (the account's order list, answered
   with an empty list): it must stay flat, as every C string and block is freed once.
2. The time of one place_investor_equity_order through the module next to the same request made
   with Python's own HTTPS client, a fresh connection each.

Usage (sandbox variables in the environment, module installed):
    python bench/python_bench.py [CALLS] [THREADS]
"""

import http.client
import json
import os
import ssl
import statistics
import sys
import threading
import time
import urllib.request

import quillon_open_api as quillon
from sandbox_session import login, rss_kib

BROKER = "098"
ACCOUNT = "BENCH-1"
ORDERS = f"/api/vamu/v1/{BROKER}/accounts/{ACCOUNT}/orders"


def script(answers):
    req = urllib.request.Request(
        os.environ["SANDBOX_CONTROL_URL"] + "/control/script", data=json.dumps(answers).encode(),
        method="POST", headers={"Content-Type": "application/json"})
    with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(req) as r:
        r.read()


def memory(ctx, calls, threads):
    script([{"method": "GET", "path": ORDERS, "body": "[]"}])
    for _ in range(1000):  # warm-up: allocator pools, TLS session state, the first queues
        quillon.get_investor_equity_orders(ctx, ACCOUNT)
    start = rss_kib()
    per_thread = calls // threads

    def run():
        for _ in range(per_thread):
            quillon.get_investor_equity_orders(ctx, ACCOUNT)

    began = time.monotonic()
    workers = [threading.Thread(target=run) for _ in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    elapsed = time.monotonic() - began
    end = rss_kib()
    print(f"memory: {per_thread * threads} calls on {threads} threads in {elapsed:.1f} s; "
          f"resident {start} KiB after warm-up, {end} KiB at the end ({end - start:+d} KiB)")


def timing(ctx, rounds=200):
    script([{"method": "POST", "path": ORDERS, "body": json.dumps({"orderNo": "EQ-1"})}])
    module = []
    for _ in range(rounds):
        t = time.perf_counter()
        quillon.place_investor_equity_order(ctx, ACCOUNT, "PTT", 34.25, 100, "Buy", "0000",
                                            "Limit", "Day", "Individual", "Local", True, 0, False)
        module.append((time.perf_counter() - t) * 1000)

    host, port = os.environ["QUILLON_API_HOST_UAT"].rsplit(":", 1)
    tls = ssl.create_default_context(cafile=os.environ["SSL_CERT_FILE"])
    body = json.dumps({"symbol": "PTT", "price": 34.25, "volume": 100, "side": "Buy"})
    plain = []
    for _ in range(rounds):
        t = time.perf_counter()
        conn = http.client.HTTPSConnection(host, int(port), context=tls)
        conn.request("POST", ORDERS, body=body, headers={
            "Authorization": "Bearer x", "Content-Type": "application/json",
            "User-Agent": "bench"})
        conn.getresponse().read()
        conn.close()
        plain.append((time.perf_counter() - t) * 1000)

    def fig(xs):
        xs = sorted(xs)
        return f"median {statistics.median(xs):.2f} ms, p90 {xs[int(len(xs) * 0.9)]:.2f} ms"

    print(f"place_investor_equity_order through the module: {fig(module)}")
    print(f"the same request with http.client, fresh connection: {fig(plain)}")


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    threads = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    ctx = login()
    timing(ctx)
    memory(ctx, calls, threads)


if __name__ == "__main__":
    main()
