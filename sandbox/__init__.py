"""The local stand-in for the broker: test authorities, the fake broker app and a forward proxy,
started and stopped as one (``python -m sandbox start|stop --dir DIR``)."""
