"""Publishes test messages to the sandbox's MQTT broker over its plain TCP listener.

One connection is kept and made again when it was lost. Messages go to the broker with QoS 1 so
that ``publish`` returns only once the broker has taken the message; subscribers of the streams
subscribe with QoS 0 and so receive it with QoS 0.
"""

import os
import threading

import paho.mqtt.client as mqtt

TIMEOUT_S = 5


class PublishError(RuntimeError):
    pass


class Publisher:
    def __init__(self, port, host="127.0.0.1"):
        self._address = (host, port)
        self._lock = threading.Lock()
        self._client = None

    def _connect(self):
        client = mqtt.Client(mqtt.CallbackAPIVersion.VERSION2,
                             client_id=f"sandbox-publisher-{os.getpid()}",
                             protocol=mqtt.MQTTv311)
        connected = threading.Event()

        def on_connect(_client, _userdata, _flags, reason_code, _properties):
            if not reason_code.is_failure:
                connected.set()

        client.on_connect = on_connect
        try:
            client.connect(*self._address, keepalive=60)
        except OSError as e:
            raise PublishError(f"cannot reach the MQTT broker: {e}") from None
        client.loop_start()
        if not connected.wait(TIMEOUT_S):
            self._drop(client)
            raise PublishError("the MQTT broker did not accept the publisher")
        return client

    @staticmethod
    def _drop(client):
        client.disconnect()
        client.loop_stop()

    def publish(self, topic, payload, retain=False):
        with self._lock:
            if self._client is None or not self._client.is_connected():
                if self._client is not None:
                    self._drop(self._client)
                    self._client = None
                self._client = self._connect()
            info = self._client.publish(topic, payload, qos=1, retain=retain)
            try:
                info.wait_for_publish(TIMEOUT_S)
            except (RuntimeError, ValueError) as e:
                raise PublishError(f"publish to {topic!r} failed: {e}") from None
            if not info.is_published():
                raise PublishError(f"the MQTT broker did not acknowledge {topic!r}")

    def close(self):
        with self._lock:
            if self._client is not None:
                self._drop(self._client)
                self._client = None
