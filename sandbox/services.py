"""Starting and stopping the sandbox's processes.

``start`` makes the test authorities and the test application's key pair, launches every service
as a daemon (own session, output to a log file in the sandbox directory), records each PID with its
kernel start time in pids.json, returns once every service accepts connections and then writes the
env file. A sandbox that is already running in the directory is kept as it is, so that a shell
that loaded its env file stays right; one with a service gone is stopped and started anew.
``stop`` ends exactly the recorded processes: a PID whose start time no longer matches belongs to
somebody else and is left alone.
"""

import json
import os
import shlex
import signal
import socket
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

from . import app_keys, ca, chrony, gateway, mosquitto, order_book

REPO_ROOT = Path(__file__).resolve().parent.parent
PIDS_FILE = "pids.json"
ENV_FILE = "env"
EXAMPLE_ACCOUNT = "DEMO-0001"
PORTS_FILE = "fake_broker.ports.json"
READY_WITHIN_S = 15
# Gateway listener names, with the settings that point the core at each.
GATEWAYS = {
    "api": ("QUILLON_API_HOST", "SANDBOX_API_PORT"),
    "api-uat": ("QUILLON_API_HOST_UAT", "SANDBOX_API_UAT_PORT"),
    "market": ("QUILLON_MARKET_HOST", "SANDBOX_MARKET_PORT"),
    "market-uat": ("QUILLON_MARKET_HOST_UAT", "SANDBOX_MARKET_UAT_PORT"),
}
STOP_WITHIN_S = 5


class SandboxError(RuntimeError):
    pass


# --- processes -------------------------------------------------------------------------------

def _start_time(pid):
    """The process's start time in clock ticks since boot, or None when it is gone or a zombie."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    fields = stat[stat.rindex(")") + 2:].split()  # the command name may hold blanks
    if fields[0] == "Z":
        return None
    return int(fields[19])


def _reap(pid):
    # Our own children (when start and stop run in one process) must be waited for.
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass


def _alive(entry):
    _reap(entry["pid"])
    return _start_time(entry["pid"]) == entry["start_time"]


def _read_pids(directory):
    try:
        return json.loads((directory / PIDS_FILE).read_text())
    except FileNotFoundError:
        return []


def _write_atomically(path, text, mode=0o644):
    partial = path.with_name(path.name + ".tmp")
    fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.replace(partial, path)


def _spawn(directory, name, argv, cwd=None):
    with open(directory / f"{name}.log", "ab") as log:
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, cwd=cwd, start_new_session=True,
                                close_fds=True)
    entry = {"name": name, "pid": proc.pid, "start_time": None}
    for _ in range(100):  # /proc appears at once, but be patient with a loaded machine
        entry["start_time"] = _start_time(proc.pid)
        if entry["start_time"] is not None:
            break
        time.sleep(0.01)
    entries = _read_pids(directory) + [entry]
    _write_atomically(directory / PIDS_FILE, json.dumps(entries, indent=1))
    return entry


def _log_tail(directory, name, lines=20):
    try:
        text = (directory / f"{name}.log").read_text(errors="replace")
    except OSError:
        return ""
    return "\n".join(text.splitlines()[-lines:])


def _wait_accepting(directory, entry, port, deadline):
    while True:
        if not _alive(entry):
            raise SandboxError(f"{entry['name']} exited at start:\n"
                               f"{_log_tail(directory, entry['name'])}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise SandboxError(f"{entry['name']} does not accept on port {port}")
        time.sleep(0.05)


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- services --------------------------------------------------------------------------------

def _start_fake_broker(directory, main_files, other_files, app, mqtt_ports, market, deadline):
    entry = _spawn(directory, "fake_broker", [
        sys.executable, "-m", "sandbox.fake_broker", "--dir", str(directory),
        "--tls-listener", "https", str(main_files.cert_file), str(main_files.key_file),
        "--tls-listener", "untrusted", str(other_files.cert_file), str(other_files.key_file),
        "--plain-listener", "gateway",
        "--app", app.app_id, app.app_code, str(app.public_key_file),
        "--mqtt-port", str(mqtt_ports["tcp"]),
        "--stream-relay-to", str(mqtt_ports["websockets"]),
        *(["--market-code", app.app_code] if market else []),
    ], cwd=REPO_ROOT)
    ports_file = directory / PORTS_FILE
    while not ports_file.exists():
        if not _alive(entry):
            raise SandboxError("fake broker exited at start:\n"
                               + _log_tail(directory, "fake_broker"))
        if time.monotonic() > deadline:
            raise SandboxError("fake broker did not report its ports")
        time.sleep(0.05)
    ports = json.loads(ports_file.read_text())
    for port in ports.values():
        _wait_accepting(directory, entry, port, deadline)
    with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(
            f"http://127.0.0.1:{ports['control']}/control/health", timeout=5) as r:
        if json.load(r).get("ok") is not True:
            raise SandboxError("fake broker control API is not healthy")
    return ports


def _start_with_free_ports(directory, name, names, command, deadline):
    """Picks free loopback ports for names, starts command(ports) and waits until it accepts on
    all of them; the ports are picked before the service binds them, so a port taken in between
    makes it exit, and it is tried again with others."""
    for _ in range(5):
        ports = {}
        while len(set(ports.values())) < len(names):
            ports = {n: _free_port() for n in names}
        entry = _spawn(directory, name, command(ports))
        try:
            for port in ports.values():
                _wait_accepting(directory, entry, port, deadline)
            return ports
        except SandboxError:
            if time.monotonic() > deadline:
                raise
            _stop_entry(entry)
    raise SandboxError(f"{name} could not get its ports")


def _start_mosquitto(directory, deadline):
    return _start_with_free_ports(
        directory, "mosquitto", ["tcp", "websockets"],
        lambda p: mosquitto.mosquitto_command(directory, p["tcp"], p["websockets"]), deadline)


def _start_gateway(directory, main_files, app_ports, deadline):
    return _start_with_free_ports(
        directory, "nginx", list(GATEWAYS),
        lambda p: gateway.nginx_command(directory, p, main_files.cert_file, main_files.key_file,
                                        app_ports["gateway"], app_ports["stream_relay"]),
        deadline)


def _start_tinyproxy(directory, deadline):
    """A forward proxy on loopback that tunnels CONNECT to any port and logs every request line
    ("Request (file descriptor N): CONNECT host:port HTTP/1.1") to tinyproxy.log."""
    log_file = directory / "tinyproxy.log"
    for _ in range(5):  # the port is picked before tinyproxy binds it: retry if it got taken
        port = _free_port()
        conf = directory / "tinyproxy.conf"
        # No ConnectPort line: CONNECT is allowed to every port.
        conf.write_text("\n".join([
            f"Port {port}",
            "Listen 127.0.0.1",
            "Timeout 60",
            f'LogFile "{log_file}"',
            "LogLevel Connect",
            "MaxClients 100",
            "Allow 127.0.0.1",
            "DisableViaHeader Yes",
            "",
        ]))
        entry = _spawn(directory, "tinyproxy", ["tinyproxy", "-d", "-c", str(conf)])
        try:
            _wait_accepting(directory, entry, port, deadline)
            return port, log_file
        except SandboxError:
            if time.monotonic() > deadline:
                raise
            _stop_entry(entry)
    raise SandboxError("tinyproxy could not get a port")


def _free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _answers_sntp(port):
    query = b"\x23" + bytes(47)  # version 4, mode 3 (client)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(0.2)
        try:
            s.sendto(query, ("127.0.0.1", port))
            return len(s.recv(512)) >= 48
        except OSError:
            return False


def _wait_answering(directory, entry, port, deadline):
    while not _answers_sntp(port):
        if not _alive(entry):
            raise SandboxError(f"{entry['name']} exited at start:\n"
                               f"{_log_tail(directory, entry['name'])}")
        if time.monotonic() > deadline:
            raise SandboxError(f"{entry['name']} does not answer on UDP port {port}")
        time.sleep(0.05)


def _start_sntp(directory, deadline):
    """The scriptable time server: its clock offset is the number of seconds in the offset file,
    read at every query."""
    offset_file = directory / "sntp.offset"
    offset_file.write_text("0")
    port_file = directory / "sntp.port"
    port_file.unlink(missing_ok=True)
    entry = _spawn(directory, "sntp", [
        sys.executable, "-m", "sandbox.sntp", "--port", "0", "--offset-file", str(offset_file),
        "--port-file", str(port_file)], cwd=REPO_ROOT)
    while not port_file.exists() or not port_file.read_text().strip():
        if not _alive(entry):
            raise SandboxError("sntp exited at start:\n" + _log_tail(directory, "sntp"))
        if time.monotonic() > deadline:
            raise SandboxError("sntp did not report its port")
        time.sleep(0.05)
    port = int(port_file.read_text())
    _wait_answering(directory, entry, port, deadline)
    return port, offset_file


def _start_chronyd(directory, deadline):
    """A real NTP server from Debian's packages, for interoperability checks."""
    chrony_dir = directory / "chrony"
    chrony_dir.mkdir(exist_ok=True)
    for _ in range(5):
        port = _free_udp_port()
        entry = _spawn(directory, "chronyd", chrony.chronyd_command(chrony_dir, port))
        try:
            _wait_answering(directory, entry, port, deadline)
            return port
        except SandboxError:
            if time.monotonic() > deadline:
                raise
            _stop_entry(entry)
    raise SandboxError("chronyd could not get a port")


def _write_env(directory, values):
    text = "".join(f"{k}={shlex.quote(str(v))}\n" for k, v in values.items())
    _write_atomically(directory / ENV_FILE, text)


# --- commands --------------------------------------------------------------------------------

def running(directory):
    """The recorded services when every one of them still runs and the env file is there, else
    None."""
    directory = Path(directory).resolve()
    # A service started again on other ports (see _start_with_free_ports) counts by its last PID.
    latest = list({e["name"]: e for e in _read_pids(directory)}.values())
    if latest and (directory / ENV_FILE).exists() and all(_alive(e) for e in latest):
        return latest
    return None


def alive(directory):
    """The recorded processes that still run."""
    return [e for e in _read_pids(Path(directory).resolve()) if _alive(e)]


def start(directory, market=False):
    """Starts the sandbox in directory and returns (its env file, True), or (the env file, False)
    when one is running there already. market: run the stand-in market for the sessions of the
    test application."""
    directory = Path(directory).resolve()
    directory.mkdir(parents=True, exist_ok=True)
    if running(directory):
        return directory / ENV_FILE, False
    stop(directory)
    for stale in (PORTS_FILE, "tinyproxy.log"):
        (directory / stale).unlink(missing_ok=True)

    main_files = ca.make_authority(directory, "test", "Quillon sandbox test")
    other_files = ca.make_authority(directory, "other", "Quillon sandbox unrelated")
    app = app_keys.make_application(directory)
    deadline = time.monotonic() + READY_WITHIN_S
    try:
        mqtt_ports = _start_mosquitto(directory, deadline)
        ports = _start_fake_broker(directory, main_files, other_files, app, mqtt_ports, market,
                                   deadline)
        gateway_ports = _start_gateway(directory, main_files, ports, deadline)
        proxy_port, proxy_log = _start_tinyproxy(directory, deadline)
        sntp_port, sntp_offset_file = _start_sntp(directory, deadline)
        ntp_port = _start_chronyd(directory, deadline)
    except BaseException:
        stop(directory)
        raise

    gateway_env = {}
    for name, (host_variable, port_variable) in GATEWAYS.items():
        gateway_env[host_variable] = f"localhost:{gateway_ports[name]}"
        gateway_env[port_variable] = gateway_ports[name]
    _write_env(directory, {
        "SANDBOX_DIR": directory,
        "SANDBOX_CA_FILE": main_files.ca_file,
        # The core's "system roots" are OpenSSL's default locations, which this overrides.
        "SSL_CERT_FILE": main_files.ca_file,
        "SANDBOX_OTHER_CA_FILE": other_files.ca_file,
        "SANDBOX_HOST": "localhost",
        "SANDBOX_HTTPS_PORT": ports["https"],
        "SANDBOX_UNTRUSTED_HTTPS_PORT": ports["untrusted"],
        "SANDBOX_CONTROL_URL": f"http://127.0.0.1:{ports['control']}",
        "SANDBOX_PROXY_PORT": proxy_port,
        "SANDBOX_PROXY_LOG": proxy_log,
        "SANDBOX_SNTP_PORT": sntp_port,
        "SANDBOX_SNTP_OFFSET_FILE": sntp_offset_file,
        "SANDBOX_NTP_PORT": ntp_port,
        # Rate-limit windows follow the sandbox's clock, never a public time server.
        "QUILLON_TIME_SERVER": f"127.0.0.1:{sntp_port}",
        **gateway_env,
        "SANDBOX_MQTT_PORT": mqtt_ports["tcp"],
        # What the examples read, as a program against a real broker is given them.
        "QUILLON_APP_ID": app.app_id,
        "QUILLON_APP_CODE": app.app_code,
        "QUILLON_APP_SECRET_FILE": app.secret_file,
        "QUILLON_BROKER": "SANDBOX",
        "QUILLON_ACCOUNT_NO": EXAMPLE_ACCOUNT,  # any account has an order book of its own
        "QUILLON_PIN": order_book.PIN,
    })
    return directory / ENV_FILE, True


def _stop_entry(entry):
    if not _alive(entry):
        return
    try:
        os.kill(entry["pid"], signal.SIGTERM)
    except ProcessLookupError:
        return
    for sig in (signal.SIGKILL, None):
        deadline = time.monotonic() + STOP_WITHIN_S
        while _alive(entry):
            if time.monotonic() > deadline:
                break
            time.sleep(0.02)
        else:
            return
        if sig is None:
            print(f"sandbox: {entry['name']} (pid {entry['pid']}) does not stop", file=sys.stderr)
            return
        try:
            os.kill(entry["pid"], sig)
        except ProcessLookupError:
            return


def stop(directory):
    """Stops the recorded services; returns those that were still running."""
    directory = Path(directory).resolve()
    stopped = []
    for entry in reversed(_read_pids(directory)):
        if _alive(entry):
            stopped.append(entry)
        _stop_entry(entry)
    for name in (PIDS_FILE, ENV_FILE, PORTS_FILE):
        (directory / name).unlink(missing_ok=True)
    return stopped
