"""A byte relay between the gateway and the MQTT broker's WebSocket listener that can cut every
stream connection at once.

The gateway hands each upgraded stream connection to this relay, which opens its own connection
to the MQTT broker and copies bytes both ways. ``cut()`` shuts both sockets of every pair: the
gateway sees its upstream end and closes the client's connection, the MQTT broker sees its client
go, and the relay keeps accepting, so new connections work as soon as ``cut()`` returns. No
process is restarted, so the sandbox's PID bookkeeping stays as it was.
"""

import socket
import threading

CONNECT_TIMEOUT_S = 5
CUT_WAIT_S = 5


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


class StreamRelay:
    def __init__(self, target_port, host="127.0.0.1"):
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
        self._pump(downstream, upstream, pair)

    def _pump(self, source, sink, pair):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        # One side has gone: the other must go too.
        pair.shut()
        with self._lock:
            self._pairs.discard(pair)
        pair.pump_ended()
