"""The sandbox's TLS gateway: nginx in front of the fake broker app, as the broker's hosts are.

``nginx_command(directory, ...)`` writes <directory>/nginx/nginx.conf and returns the command line
that runs nginx in the foreground as one process (no master and workers: stopping the PID that
the sandbox records stops all of it). Every file of nginx (configuration, PID, access log,
temporary files) is below <directory>/nginx; its error log is standard error.

Each of the named listeners terminates TLS with the test CA's server certificate and passes
requests to the app's plain listener unchanged (method, raw target, header names as sent, body,
Host), adding GATEWAY_HEADER (which listener) and GATEWAY_PORT_HEADER (its port). The stream path
/api/dispatcher/v1/<broker>/mqtt is different: the app is first asked whether the request's
bearer token is a stream token it knows (at STREAM_AUTH_PATH, with the original target in
ORIGINAL_TARGET_HEADER); when it is, the WebSocket upgrade goes to the stream relay in front of
mosquitto, else the client gets the app's refusal (401).
"""

import os
import pwd
from pathlib import Path

CONF_NAME = "nginx.conf"
GATEWAY_HEADER = "X-Sandbox-Gateway"
GATEWAY_PORT_HEADER = "X-Sandbox-Gateway-Port"
ORIGINAL_TARGET_HEADER = "X-Sandbox-Original-Target"
INTERNAL_HEADERS = (GATEWAY_HEADER, GATEWAY_PORT_HEADER, ORIGINAL_TARGET_HEADER)
STREAM_AUTH_PATH = "/_sandbox/stream-auth"
# Sent by the app instead of an answer that is to be dropped: nginx then closes the client's
# connection without answering (its "444").
DROP_STATUS = 599
STREAM_LOCATION = r"^/api/dispatcher/v1/[^/]+/mqtt$"


def nginx_command(directory, listeners, cert_file, key_file, app_port, relay_port):
    """listeners: {gateway name: port}."""
    base = Path(directory).resolve() / "nginx"
    tmp = base / "tmp"
    tmp.mkdir(parents=True, exist_ok=True)
    conf = base / CONF_NAME
    # As root, nginx would otherwise hand its work to "nobody", who cannot use the sandbox dir.
    user = pwd.getpwuid(os.geteuid()).pw_name
    port_map = "".join(f"        {int(p)} {name};\n" for name, p in listeners.items())
    listen = "".join(f"        listen 127.0.0.1:{int(p)} ssl;\n" for p in listeners.values())
    app = f"http://127.0.0.1:{int(app_port)}"
    # A location that sets any header inherits none from above: each gets all of these.
    common = "".join(f"            proxy_set_header {name} {value};\n" for name, value in (
        ("Host", "$http_host"),
        (GATEWAY_HEADER, "$sandbox_gateway"),
        (GATEWAY_PORT_HEADER, "$server_port")))
    conf.write_text(f"""\
daemon off;
master_process off;
{f"user {user};" if os.geteuid() == 0 else ""}
pid "{base / "nginx.pid"}";
error_log stderr warn;
events {{
    worker_connections 1024;
}}
http {{
    access_log "{base / "access.log"}";
    client_body_temp_path "{tmp / "body"}";
    proxy_temp_path "{tmp / "proxy"}";
    fastcgi_temp_path "{tmp / "fastcgi"}";
    uwsgi_temp_path "{tmp / "uwsgi"}";
    scgi_temp_path "{tmp / "scgi"}";

    # Requests reach the app as the client sent them.
    underscores_in_headers on;
    ignore_invalid_headers off;
    merge_slashes off;
    client_max_body_size 0;
    client_body_buffer_size 1m;
    large_client_header_buffers 8 64k;

    map $server_port $sandbox_gateway {{
        default "";
{port_map}    }}
    map $http_upgrade $sandbox_connection {{
        default upgrade;
        "" close;
    }}

    server {{
{listen}        server_name localhost;
        ssl_certificate "{Path(cert_file).resolve()}";
        ssl_certificate_key "{Path(key_file).resolve()}";
        ssl_protocols TLSv1.2 TLSv1.3;

        proxy_http_version 1.1;
        # The app's own Date and Server fields, when a test scripted them, win over nginx's.
        proxy_pass_header Date;
        proxy_pass_header Server;
        proxy_read_timeout 300s;
        proxy_send_timeout 300s;

        location / {{
{common}            proxy_set_header Connection "";
            # A chunked body stays chunked; nginx does not gather it first.
            proxy_request_buffering off;
            proxy_pass {app};
            # The app's word for "drop this answer" (its control call /control/drop); every other
            # status passes through as the app sent it.
            proxy_intercept_errors on;
            error_page {DROP_STATUS} = @drop;
        }}

        location @drop {{
            return 444;
        }}

        location ~ {STREAM_LOCATION} {{
            auth_request {STREAM_AUTH_PATH};
{common}            proxy_set_header Upgrade $http_upgrade;
            proxy_set_header Connection $sandbox_connection;
            proxy_buffering off;
            # As a production gateway does, a stream connection over which nothing has passed for
            # a minute is cut: the client's keep-alive pings keep a healthy idle one open, and a
            # dead one does not stay for long.
            proxy_read_timeout 60s;
            proxy_send_timeout 60s;
            proxy_pass http://127.0.0.1:{int(relay_port)};
        }}

        location = {STREAM_AUTH_PATH} {{
            internal;
            proxy_pass_request_body off;
{common}            proxy_set_header Content-Length "";
            proxy_set_header {ORIGINAL_TARGET_HEADER} $request_uri;
            proxy_set_header Upgrade $http_upgrade;
            proxy_set_header Connection $http_connection;
            proxy_pass {app}{STREAM_AUTH_PATH};
        }}
    }}
}}
""")
    return ["nginx", "-p", str(base), "-c", str(conf), "-e", "stderr"]
