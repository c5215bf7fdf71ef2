"""The local stand-in for the broker: test authorities, the fake broker app with its order books
and stand-in market, and a forward proxy, started and stopped as one
(``python -m sandbox start [--market]|stop|status --dir DIR``)."""
