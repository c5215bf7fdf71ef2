"""Publishes price and bid/offer messages of the demo's symbols to the sandbox's stream broker,
a few a second, as the market would, until it is stopped or COUNT rounds have gone out.
Usage: demo_publisher.py SYMBOLS [COUNT], with the sandbox's variables in the environment."""

import os
import sys
import time

import paho.mqtt.client as mqtt
from google.protobuf import message_factory

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "interop"))
import stream_publisher  # noqa: E402  the schemas' message classes, built with protoc

PACKAGE = "quillon.openapi.protobuf.v1"


def message_class(pool, name):
    return message_factory.GetMessageClass(pool.FindMessageTypeByName(f"{PACKAGE}.{name}"))


def main():
    symbols = sys.argv[1].split(",")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    root = os.path.join(os.path.dirname(__file__), "..", "core", "proto", "v1")
    pool = stream_publisher.load_pool(root)
    info, bid_offer = message_class(pool, "InfoV1"), message_class(pool, "BidOfferV1")

    client = mqtt.Client(mqtt.CallbackAPIVersion.VERSION2)
    client.connect("127.0.0.1", int(os.environ["SANDBOX_MQTT_PORT"]))
    client.loop_start()
    for n in range(rounds):
        for symbol in symbols:
            cents = 3400 + n
            price = {"units": cents // 100, "nanos": cents % 100 * 10_000_000}
            message = info()
            stream_publisher.set_fields(message, {"symbol": symbol, "last": price,
                                                  "total_volume": 1000 * (n + 1)})
            client.publish(f"proto/topic/infov1/{symbol}", message.SerializeToString())
            message = bid_offer()
            stream_publisher.set_fields(message, {"symbol": symbol, "bid_price1": price,
                                                  "bid_volume1": 500, "ask_volume1": 300})
            client.publish(f"proto/topic/bidofferv1/{symbol}", message.SerializeToString())
        time.sleep(0.25)
    client.loop_stop()
    client.disconnect()


if __name__ == "__main__":
    main()
