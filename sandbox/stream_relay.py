"""A byte relay between the gateway and the MQTT broker's WebSocket listener that can cut every
stream connection at once.

The gateway hands each upgraded stream connection to this relay, which opens its own connection
to the MQTT broker and copies bytes both ways. ``cut()`` shuts both sockets of every pair: the
gateway sees its upstream end and closes the client's connection, the MQTT broker sees its client
go, and the relay keeps accepting, so new connections work as soon as ``cut()`` returns. No
process is restarted, so the sandbox's PID bookkeeping stays as it was.

An observer, when given, hears what each client asks of the MQTT broker without changing a byte
of it: the bearer token of the connection's upgrade request, the topic filters of its SUBSCRIBE
and UNSUBSCRIBE packets, and its end. This is how the stand-in market learns what its clients
follow.
"""

import socket
import threading

CONNECT_TIMEOUT_S = 5
CUT_WAIT_S = 5
# A client that sends more than this in one WebSocket frame or MQTT packet is no longer watched
# (its bytes still pass): subscriptions are small, and nothing large is kept in memory.
WATCH_LIMIT = 1 << 20


def _quiet(action):
    try:
        action()
    except OSError:
        pass


class _Pair:
    def __init__(self, downstream, upstream):
        self.sockets = (downstream, upstream)
        self._pumps_left = 2
        self._lock = threading.Lock()
        self.closed = threading.Event()

    def shut(self):
        # Wakes both pumps; the sockets are closed by the last pump that ends, never under a
        # thread that still reads from them.
        for s in self.sockets:
            _quiet(lambda: s.shutdown(socket.SHUT_RDWR))

    def pump_ended(self):
        with self._lock:
            self._pumps_left -= 1
            last = self._pumps_left == 0
        if last:
            for s in self.sockets:
                _quiet(s.close)
            self.closed.set()


class _ClientWatch:
    """Reads one client's byte stream as it passes: the HTTP upgrade request, then WebSocket
    frames (masked, as a client sends them) whose payloads make up the MQTT byte stream."""

    def __init__(self, observer, connection):
        self._observer = observer
        self._connection = connection
        self._head = b""
        self._in_head = True
        self._frames = bytearray()
        self._mqtt = bytearray()
        self.broken = False

    def feed(self, data):
        if self._in_head:
            self._head += data
            end = self._head.find(b"\r\n\r\n")
            if end < 0:
                if len(self._head) > WATCH_LIMIT:
                    raise ValueError("no end of the upgrade request")
                return
            self._in_head = False
            data, head = self._head[end + 4:], self._head[:end]
            self._head = b""
            self._observer.opened(self._connection, _bearer(head))
        self._frames += data
        while self._frame():
            pass
        while self._packet():
            pass

    def _frame(self):
        b = self._frames
        if len(b) < 2:
            return False
        opcode, length, at = b[0] & 0x0F, b[1] & 0x7F, 2
        if length == 126:
            if len(b) < 4:
                return False
            length, at = int.from_bytes(b[2:4], "big"), 4
        elif length == 127:
            if len(b) < 10:
                return False
            length, at = int.from_bytes(b[2:10], "big"), 10
        if length > WATCH_LIMIT:
            raise ValueError("frame too large to watch")
        mask = b""
        if b[1] & 0x80:
            mask, at = bytes(b[at:at + 4]), at + 4
        if len(b) < at + length:
            return False
        payload = bytes(b[at:at + length])
        if mask:
            payload = bytes(c ^ mask[i % 4] for i, c in enumerate(payload))
        del b[:at + length]
        if opcode in (0, 1, 2):  # continuation, text, binary: MQTT bytes
            self._mqtt += payload
        return True

    def _packet(self):
        b = self._mqtt
        length, multiplier, at = 0, 1, 1
        while True:
            if len(b) <= at:
                return False
            length += (b[at] & 0x7F) * multiplier
            multiplier *= 128
            at += 1
            if not b[at - 1] & 0x80:
                break
            if at > 4:
                raise ValueError("malformed MQTT remaining length")
        if length > WATCH_LIMIT:
            raise ValueError("packet too large to watch")
        if len(b) < at + length:
            return False
        kind, body = b[0] >> 4, bytes(b[at:at + length])
        del b[:at + length]
        if kind in (8, 10):  # SUBSCRIBE (filter, QoS)* or UNSUBSCRIBE filter*
            topics, i = [], 2  # after the packet identifier
            while i + 2 <= len(body):
                size = int.from_bytes(body[i:i + 2], "big")
                topics.append(body[i + 2:i + 2 + size].decode("utf-8", "replace"))
                i += 2 + size + (1 if kind == 8 else 0)
            if kind == 8:
                self._observer.subscribed(self._connection, topics)
            else:
                self._observer.unsubscribed(self._connection, topics)
        return True


def _bearer(head):
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        value = value.strip()
        if name.strip().lower() == b"authorization" and value.startswith(b"Bearer "):
            return value[len(b"Bearer "):].decode("ascii", "replace")
    return None


class StreamRelay:
    def __init__(self, target_port, host="127.0.0.1", observer=None):
        """observer: None, or an object with opened(connection, bearer token or None),
        subscribed(connection, [topic filter]), unsubscribed(connection, [topic filter]) and
        closed(connection), called on the connection's own threads."""
        self._observer = observer
        self._target = (host, target_port)
        self._listener = socket.create_server((host, 0), backlog=128)
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._pairs = set()

    def serve_forever(self):
        while True:
            try:
                downstream, _ = self._listener.accept()
            except OSError:
                return  # closed
            threading.Thread(target=self._open, args=(downstream,), daemon=True).start()

    def close(self):
        _quiet(self._listener.close)
        self.cut()

    def cut(self):
        """Cuts every relayed connection and returns how many there were."""
        with self._lock:
            pairs = list(self._pairs)
        for pair in pairs:
            pair.shut()
        for pair in pairs:
            pair.closed.wait(CUT_WAIT_S)
        return len(pairs)

    def _open(self, downstream):
        try:
            upstream = socket.create_connection(self._target, timeout=CONNECT_TIMEOUT_S)
        except OSError:
            _quiet(downstream.close)
            return
        for s in (downstream, upstream):
            s.settimeout(None)
            _quiet(lambda: s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1))
        pair = _Pair(downstream, upstream)
        with self._lock:
            self._pairs.add(pair)
        threading.Thread(target=self._pump, args=(upstream, downstream, pair), daemon=True).start()
        watch = None if self._observer is None else _ClientWatch(self._observer, pair)
        try:
            self._pump(downstream, upstream, pair, watch)
        finally:
            if watch is not None:
                self._observer.closed(pair)

    def _pump(self, source, sink, pair, watch=None):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
                if watch is not None and not watch.broken:
                    try:
                        watch.feed(data)
                    except Exception:  # what cannot be read is not watched; the bytes still pass
                        watch.broken = True
        except OSError:
            pass
        # One side has gone: the other must go too.
        pair.shut()
        with self._lock:
            self._pairs.discard(pair)
        pair.pump_ended()
