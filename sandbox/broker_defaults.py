"""What the fake broker answers when no test scripted the request: the kit's version list, login
with a real signature check, token refresh, the stream token and candlestick series (see
market_data), the account, portfolio and trade reads with sample data (see account_samples), the
order requests of both markets from the accounts' order books (see order_book), with the broker's
refusal shape.

It also keeps the books that those answers need: which access tokens are valid now (a refresh
ends the old one), which refresh tokens may be used once, which stream tokens the gateway lets
through to the MQTT broker, and which application code each token was issued to (the stand-in
market serves the subscriptions of one code alone, see live_market).
"""

import json
import re
import secrets
import threading
from urllib.parse import unquote

from . import account_samples, app_keys, market_data, order_book

DEFAULT_VERSION_LIST = [
    {"key": {"platform": "python_x64", "os": "linux_amd64"},
     "currentVersion": "0.4.0", "minimumVersion": "0.3.0"},
    {"key": {"platform": "cpp_demo", "os": "linux_amd64"},
     "currentVersion": "0.4.0", "minimumVersion": "0.3.0"},
]
DEFAULT_EXPIRES_IN = 3600
USER_ID = "sandbox-user"
STREAM_HOST = "localhost"
REFUSAL_STATUS = 401

_LOGIN = re.compile(r"/api/kiv/v1/([^/]+)/broker-apps/([^/]+)/login")
_REFRESH = re.compile(r"/api/kiv/v1/([^/]+)/broker-apps/([^/]+)/refresh-token")
_STREAM_TOKEN = re.compile(r"/api/dispatcher/v1/([^/]+)/token")
VERSION_LIST_PATH = "/sdk-open-api/sdk-version.json"
_CANDLESTICKS = re.compile(r"/api/techchart/v1/([^/]+)/candlesticks")


def _compact(obj):
    return json.dumps(obj, separators=(",", ":")).encode()


def refusal_body(code, message):
    return _compact({
        "code": code,
        "message": message,
        "additionalInfo": {
            "error": {"code": code, "message": message},
            "apigw_code": code,
            "success": False,
        },
    })


class Refused(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


def _bearer(headers):
    """The token of an "Authorization: Bearer <t>" field, or None."""
    value = headers.get("Authorization")
    if value is None or not value.startswith("Bearer ") or len(value) == len("Bearer "):
        return None
    return value[len("Bearer "):]


def _new_token():
    return secrets.token_urlsafe(32)


class BrokerDefaults:
    def __init__(self, applications):
        """applications: (apiKey, application code, public key of its secret) of each registered
        application."""
        self._public_keys = {api_key: key for api_key, _, key in applications}
        # apiKey -> the application codes it logs in with: its own, and those tests add
        self._codes = {api_key: {code} for api_key, code, _ in applications}
        self._lock = threading.Lock()
        self._access_tokens = {}   # access token -> the application code it was issued to
        self._refresh_tokens = {}  # refresh token -> (apiKey, the access token issued with it)
        self._stream_tokens = {}   # stream token -> application code (None: given by a test)
        self.orders = order_book.OrderBook()
        self._set_defaults()

    def _set_defaults(self):
        self._version_list = _compact(DEFAULT_VERSION_LIST)
        self._expires_in = DEFAULT_EXPIRES_IN
        self._broker_id = None  # None: the broker identifier of the request's path

    # --- control -----------------------------------------------------------------------------

    def reset(self):
        """Version list and login answer back to their defaults; issued tokens stay valid."""
        with self._lock:
            self._set_defaults()

    def set_login(self, obj):
        """{"expires_in": int | null, "broker_id": str | null}: a given key replaces that part of
        every later login and refresh answer; null puts it back to its default."""
        if not isinstance(obj, dict) or not set(obj) <= {"expires_in", "broker_id"}:
            raise ValueError('expected {"expires_in": int|null, "broker_id": str|null}')
        expires_in = obj.get("expires_in")
        broker_id = obj.get("broker_id")
        if expires_in is not None and (not isinstance(expires_in, int)
                                       or isinstance(expires_in, bool)):
            raise ValueError("expires_in must be an integer")
        if broker_id is not None and not isinstance(broker_id, str):
            raise ValueError("broker_id must be a string")
        with self._lock:
            if "expires_in" in obj:
                self._expires_in = DEFAULT_EXPIRES_IN if expires_in is None else expires_in
            if "broker_id" in obj:
                self._broker_id = broker_id

    def reset_version_list(self):
        with self._lock:
            self._version_list = _compact(DEFAULT_VERSION_LIST)

    def set_version_list(self, body):
        """The version list's answer body from now on, sent as given (any JSON text)."""
        json.loads(body)
        with self._lock:
            self._version_list = bytes(body)

    def add_app_code(self, code):
        """Lets every registered application log in with `code` too: a test's own login and
        refresh paths, whose records are its alone."""
        if not isinstance(code, str) or not code:
            raise ValueError("code must be a non-empty string")
        with self._lock:
            for codes in self._codes.values():
                codes.add(code)

    def register_stream_token(self, token):
        if not isinstance(token, str) or not token:
            raise ValueError("token must be a non-empty string")
        with self._lock:
            self._stream_tokens[token] = None

    # --- checks --------------------------------------------------------------------------------

    def access_token_valid(self, headers):
        token = _bearer(headers)
        with self._lock:
            return token is not None and token in self._access_tokens

    def stream_token_valid(self, headers):
        token = _bearer(headers)
        with self._lock:
            return token is not None and token in self._stream_tokens

    def stream_token_code(self, token):
        """The application code of the session that a stream token was issued to, or None."""
        with self._lock:
            return self._stream_tokens.get(token)

    # --- answers -------------------------------------------------------------------------------

    def answer(self, method, path, headers, body, host_port, query=""):
        """(status, content type, body) of the default answer, or None when there is none.
        host_port is the port the client connected to (the gateway's, behind the gateway); query
        the raw query text, without "?"."""
        try:
            if method == "GET" and path == VERSION_LIST_PATH:
                with self._lock:
                    return 200, "application/json", self._version_list
            if method == "POST" and (m := _LOGIN.fullmatch(path)):
                return self._login(unquote(m[1]), unquote(m[2]), body)
            if method == "POST" and (m := _REFRESH.fullmatch(path)):
                return self._refresh(unquote(m[1]), unquote(m[2]), body)
            if method == "GET" and _STREAM_TOKEN.fullmatch(path):
                return self._stream_token(headers, host_port)
            if method == "GET" and _CANDLESTICKS.fullmatch(path):
                return self._candlesticks(headers, query)
            # Account information, portfolios and trades: the account's sample book.
            if method == "GET" and (sample := account_samples.answer(path)) is not None:
                if not self.access_token_valid(headers):
                    raise Refused("SBX-401004", "Invalid access token")
                return 200, "application/json", _compact(sample)
            if (order_request := order_book.route(method, path)) is not None:
                return self._order(order_request, headers, body)
        except Refused as r:
            return REFUSAL_STATUS, "application/json", refusal_body(r.code, r.message)
        return None

    def _order(self, request, headers, body):
        if not self.access_token_valid(headers):
            raise Refused("SBX-401004", "Invalid access token")
        try:
            status, value = self.orders.answer(request, body)
        except order_book.Refusal as r:
            return r.status, "application/json", refusal_body(r.code, r.message)
        return status, "application/json", b"" if value is None else _compact(value)

    def _tokens(self, api_key, code, broker):
        access, refresh = _new_token(), _new_token()
        self._access_tokens[access] = code
        self._refresh_tokens[refresh] = (api_key, access)
        info = {
            "token_type": "Bearer",
            "access_token": access,
            "refresh_token": refresh,
            "expires_in": self._expires_in,
            "broker_id": broker if self._broker_id is None else self._broker_id,
            "authenticated_userid": USER_ID,
        }
        return 200, "application/json", _compact(info)

    @staticmethod
    def _json_object(body):
        try:
            obj = json.loads(body)
        except ValueError:
            raise Refused("SBX-401010", "The request body is not JSON") from None
        if not isinstance(obj, dict):
            raise Refused("SBX-401010", "The request body is not a JSON object")
        return obj

    def _login(self, broker, code, body):
        req = self._json_object(body)
        api_key, params = req.get("apiKey"), req.get("params")
        signature, timestamp = req.get("signature"), req.get("timestamp")
        if not isinstance(api_key, str) or api_key not in self._public_keys:
            raise Refused("SBX-401001", "Unknown application")
        with self._lock:
            known_code = code in self._codes[api_key]
        if not known_code:
            # A broker serves an application under its own code alone; without this refusal a
            # mistyped code logs in and its streams stay silent.
            raise Refused("SBX-401005", f"Unknown application code {json.dumps(code)} for the "
                          f"application {json.dumps(api_key)}: log in with the code registered "
                          "for it (the sandbox's is QUILLON_APP_CODE in .sandbox/env)")
        if (not isinstance(params, str) or not isinstance(timestamp, int)
                or isinstance(timestamp, bool) or not isinstance(signature, str)):
            raise Refused("SBX-401011", "Malformed login request")
        signed = f"{api_key}.{params}.{timestamp}".encode()
        if not app_keys.signature_is_valid(self._public_keys[api_key], signature, signed):
            raise Refused("SBX-401002", "Invalid signature")
        with self._lock:
            return self._tokens(api_key, code, broker)

    def _refresh(self, broker, code, body):
        req = self._json_object(body)
        api_key, refresh = req.get("apiKey"), req.get("refreshToken")
        with self._lock:
            issued = self._refresh_tokens.get(refresh) if isinstance(refresh, str) else None
            if issued is None or issued[0] != api_key:
                raise Refused("SBX-401003", "Invalid refresh token")
            del self._refresh_tokens[refresh]
            self._access_tokens.pop(issued[1], None)
            return self._tokens(api_key, code, broker)

    def _stream_token(self, headers, host_port):
        access = _bearer(headers)
        with self._lock:
            if access not in self._access_tokens:
                raise Refused("SBX-401004", "Invalid access token")
            token = _new_token()
            self._stream_tokens[token] = self._access_tokens[access]
        answer = {"hosts": [f"{STREAM_HOST}:{host_port}"], "token": token}
        return 200, "application/json", _compact(answer)

    # --- market data ---------------------------------------------------------------------------

    def _candlesticks(self, headers, query):
        if not self.access_token_valid(headers):
            raise Refused("SBX-401004", "Invalid access token")
        try:
            return 200, "application/json", market_data.answer(query)
        except market_data.BadQuery as bad:
            return 400, "application/json", refusal_body("SBX-400001", str(bad))
