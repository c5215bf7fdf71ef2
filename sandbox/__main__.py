import argparse
import sys

from . import services


def _names(entries):
    return ", ".join(f"{e['name']} (pid {e['pid']})" for e in entries)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m sandbox",
                                     description="Start or stop the local broker stand-in.")
    parser.add_argument("command", choices=["start", "stop", "status"])
    parser.add_argument("--dir", required=True,
                        help="where certificates, logs, PIDs and the env file live")
    parser.add_argument("--market", action=argparse.BooleanOptionalAction, default=False,
                        help="start: run the stand-in market, which publishes prices, "
                             "bids/offers, candles and order updates for what the test "
                             "application's sessions follow")
    args = parser.parse_args(argv)
    try:
        if args.command == "start":
            if services.running(args.dir) is None and services.stop(args.dir):
                print("sandbox: a service of the last start had stopped: starting anew",
                      file=sys.stderr)
            env, started = services.start(args.dir, market=args.market)
            if started:
                print(f"sandbox: started; load it with: set -a; . {env}; set +a",
                      file=sys.stderr)
            else:
                print(f"sandbox: already running, kept as it is (its env file: {env}); "
                      "stop it first for a new one", file=sys.stderr)
        elif args.command == "stop":
            stopped = services.stop(args.dir)
            print(f"sandbox: stopped {_names(stopped)}" if stopped
                  else "sandbox: nothing was running", file=sys.stderr)
        else:
            entries = services.running(args.dir)
            if entries is None:
                left = services.alive(args.dir)
                print("sandbox: not running" + (f" as a whole (still up: {_names(left)}; start "
                                                 "starts it anew)" if left else ""),
                      file=sys.stderr)
                return 3
            print(f"sandbox: running: {_names(entries)}", file=sys.stderr)
    except services.SandboxError as e:
        print(f"sandbox: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
