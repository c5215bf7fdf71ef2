"""The MQTT broker of the sandbox: mosquitto with a plain TCP listener on 127.0.0.1 (for test
publishers) and a WebSocket listener behind the gateway.

``mosquitto_command(directory, tcp_port, ws_port)`` writes <directory>/mosquitto.conf and returns
the command line that runs mosquitto in the foreground. The WebSocket listener is bound to the
interface "lo": mosquitto's WebSocket library fails to bind when given an address. Mosquitto
refuses to start with WebSocket listeners alone, so the TCP one is needed anyway. Anonymous
clients are allowed (the gateway checks stream tokens) and nothing is persisted. Stop it with
SIGTERM.
"""

import os
import pwd
from pathlib import Path

CONF_NAME = "mosquitto.conf"


def mosquitto_command(directory, tcp_port, ws_port):
    directory = Path(directory).resolve()
    conf = directory / CONF_NAME
    conf.write_text("\n".join([
        "per_listener_settings false",
        "allow_anonymous true",
        "persistence false",
        "log_dest stderr",
        "log_type error",
        "log_type warning",
        # Stays the user that starts it rather than switching to a "mosquitto" account.
        f"user {pwd.getpwuid(os.geteuid()).pw_name}",
        f"listener {int(tcp_port)} 127.0.0.1",
        "protocol mqtt",
        f"listener {int(ws_port)} lo",
        "protocol websockets",
        "",
    ]))
    return ["mosquitto", "-c", str(conf)]
