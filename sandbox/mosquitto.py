"""The MQTT broker of the sandbox: mosquitto with a plain TCP listener on 127.0.0.1 (for test
publishers) and a WebSocket listener behind the gateway.

``mosquitto_command(directory, tcp_port, ws_port)`` writes <directory>/mosquitto.conf and returns
the command line that runs mosquitto in the foreground. The WebSocket listener is bound to the
interface "lo": mosquitto's WebSocket library fails to bind when given an address. Mosquitto
refuses to start with WebSocket listeners alone, so the TCP one is needed anyway. Anonymous
clients are allowed (the gateway checks stream tokens) and nothing is persisted. Stop it with
SIGTERM.

Every client may subscribe and publish anything but one topic, REFUSED_TOPIC: its subscription
is refused in the SUBACK (return code 0x80), as a broker refuses a topic the session is not
entitled to. Mosquitto's own ACL file does not check subscriptions; its dynamic-security plugin,
which ships with it, does: anonymous clients get the plugin's anonymous group, whose one role
denies that topic.
"""

import glob
import json
import os
import pwd
from pathlib import Path

CONF_NAME = "mosquitto.conf"
ACL_NAME = "mosquitto-acl.json"
# The price stream of the symbol REFUSED.
REFUSED_TOPIC = "proto/topic/infov1/REFUSED"
_PLUGIN_PATTERNS = ("/usr/lib/*/mosquitto_dynamic_security.so",
                    "/usr/lib/mosquitto_dynamic_security.so",
                    "/usr/local/lib/mosquitto_dynamic_security.so")


class MosquittoError(RuntimeError):
    pass


def _plugin():
    for pattern in _PLUGIN_PATTERNS:
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    raise MosquittoError("mosquitto's dynamic-security plugin (mosquitto_dynamic_security.so, "
                         "part of the mosquitto package) was not found in "
                         + ", ".join(_PLUGIN_PATTERNS))


def _write_acl(path):
    group = "anonymous"
    path.write_text(json.dumps({
        "defaultACLAccess": {"publishClientSend": True, "publishClientReceive": True,
                             "subscribe": True, "unsubscribe": True},
        "clients": [],
        "groups": [{"groupname": group, "roles": [{"rolename": "refused-topic"}]}],
        "roles": [{"rolename": "refused-topic", "acls": [
            {"acltype": "subscribeLiteral", "topic": REFUSED_TOPIC, "priority": 0,
             "allow": False}]}],
        "anonymousGroup": group,
    }, indent=2))


def mosquitto_command(directory, tcp_port, ws_port):
    directory = Path(directory).resolve()
    conf = directory / CONF_NAME
    acl = directory / ACL_NAME
    _write_acl(acl)
    conf.write_text("\n".join([
        "per_listener_settings false",
        "allow_anonymous true",
        "persistence false",
        f"plugin {_plugin()}",
        f"plugin_opt_config_file {acl}",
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
