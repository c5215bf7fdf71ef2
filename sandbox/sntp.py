"""A stand-alone SNTP server on loopback whose clock a test sets without any control protocol.

Run as its own process (``python -m sandbox.sntp`` or ``python sandbox/sntp.py``):

    sntp.py --port N --offset-file PATH [--host 127.0.0.1] [--port-file PATH]

It answers every SNTP client request (mode 3) with this machine's clock plus an offset in
seconds that it reads from the offset file at every query: a decimal number such as 2, -2 or
0.5; a missing or empty file means 0. Tests change the offset by replacing the file's content
(write a temporary file and rename it, so that a query never reads half a number). With
--port 0 the system picks the port; --port-file then receives it (written atomically once the
socket is bound). Requests that are not SNTP client requests are ignored.
"""

import argparse
import os
import signal
import socket
import struct
import sys
import time
from pathlib import Path

NTP_EPOCH_OFFSET = 2_208_988_800  # seconds from 1900-01-01 to 1970-01-01
PACKET = struct.Struct("!BBbbII4sQQQQ")
MODE_CLIENT = 3
MODE_SERVER = 4
STRATUM = 1
REFERENCE_ID = b"LOCL"
PRECISION = -20  # about a microsecond


def ntp_timestamp(unix_seconds):
    """64-bit NTP timestamp (era-wrapped seconds since 1900, 32-bit fraction)."""
    seconds = int(unix_seconds // 1)
    fraction = min(int((unix_seconds - seconds) * (1 << 32)), 0xFFFFFFFF)
    return (((seconds + NTP_EPOCH_OFFSET) & 0xFFFFFFFF) << 32) | fraction


def read_offset(path):
    try:
        text = Path(path).read_text().strip()
    except FileNotFoundError:
        return 0.0
    if not text:
        return 0.0
    try:
        return float(text)
    except ValueError:
        print(f"sntp: offset file holds {text!r}, not a number: using 0", file=sys.stderr)
        return 0.0


def answer(request, received, offset):
    """The server's answer to one request, or None when it is no SNTP client request."""
    if len(request) < PACKET.size:
        return None
    first = request[0]
    version = (first >> 3) & 7
    mode = first & 7
    if mode != MODE_CLIENT or not 1 <= version <= 4:
        return None
    poll = request[2]
    client_transmit = struct.unpack_from("!Q", request, 40)[0]
    now = time.time() + offset
    return PACKET.pack(
        (0 << 6) | (version << 3) | MODE_SERVER,  # no leap-second warning
        STRATUM,
        poll - 256 if poll > 127 else poll,
        PRECISION,
        0,  # root delay
        1 << 10,  # root dispersion: 1/64 s in 16.16 fixed point
        REFERENCE_ID,
        ntp_timestamp(now - 1),
        client_transmit,
        ntp_timestamp(received + offset),
        ntp_timestamp(now),
    )


def write_atomically(path, text):
    path = Path(path)
    partial = path.with_name(path.name + ".tmp")
    partial.write_text(text)
    os.replace(partial, path)


def serve(host, port, offset_file, port_file=None):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind((host, port))
        if port_file:
            write_atomically(port_file, f"{sock.getsockname()[1]}\n")
        while True:
            request, peer = sock.recvfrom(2048)
            received = time.time()
            reply = answer(request, received, read_offset(offset_file))
            if reply is not None:
                sock.sendto(reply, peer)


def main(argv=None):
    parser = argparse.ArgumentParser(description="SNTP server on loopback with a settable clock.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True, help="UDP port; 0 lets the system pick")
    parser.add_argument("--offset-file", required=True,
                        help="file holding the clock offset in seconds, read at every query")
    parser.add_argument("--port-file", help="where to write the bound port")
    args = parser.parse_args(argv)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        serve(args.host, args.port, args.offset_file, args.port_file)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
