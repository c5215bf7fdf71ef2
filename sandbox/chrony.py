"""A real NTP server for the sandbox: chronyd serving its own clock on a loopback UDP port.

``chronyd_command(directory, port)`` writes <directory>/chrony.conf and returns the command line
that runs chronyd in the foreground as that server. chronyd then never touches the system clock
(-x), asks no time source, serves its local clock at stratum 8 to 127.0.0.1 only, opens no
command socket, and keeps its PID file inside the directory. It stays the user that starts it, so
that it can remove its own PID file when it ends (a stale one makes the next start refuse).
Stop it with SIGTERM.
"""

import os
import pwd
from pathlib import Path

CONF_NAME = "chrony.conf"


def chronyd_command(directory, port):
    directory = Path(directory).resolve()
    directory.mkdir(parents=True, exist_ok=True)
    conf = directory / CONF_NAME
    conf.write_text("\n".join([
        f"port {int(port)}",
        "bindaddress 127.0.0.1",
        "allow 127.0.0.1",
        "local stratum 8",
        "cmdport 0",
        "bindcmdaddress /",
        f"pidfile {directory / 'chronyd.pid'}",
        f"user {pwd.getpwuid(os.geteuid()).pw_name}",
        "",
    ]))
    return ["chronyd", "-d", "-x", "-f", str(conf)]
