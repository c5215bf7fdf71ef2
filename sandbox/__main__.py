import argparse
import sys

from . import services


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m sandbox",
                                     description="Start or stop the local broker stand-in.")
    parser.add_argument("command", choices=["start", "stop"])
    parser.add_argument("--dir", required=True,
                        help="where certificates, logs, PIDs and the env file live")
    args = parser.parse_args(argv)
    try:
        if args.command == "start":
            env = services.start(args.dir)
            print(f"sandbox: started; load it with: set -a; . {env}; set +a", file=sys.stderr)
        else:
            services.stop(args.dir)
    except services.SandboxError as e:
        print(f"sandbox: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
