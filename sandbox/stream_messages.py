"""The stream messages that the sandbox publishes, in their wire form: the Protocol Buffers runtime
encodes them by the kit's own schemas (core/proto/v1), which protoc compiles when the market
starts, so what the sandbox sends is what the broker's streams carry.

A message's fields are given by their schema names, with values as the sandbox keeps them: a
number, text or bool as it is; a price (google.type.Money) as a number; a google.protobuf.Timestamp
as Unix seconds; a google.type.Date as an ISO date text ("2025-03-05"); a google.type.TimeOfDay as
a clock text ("09:05:03"); an enum value as a number or as the broker's code for it, matched
against the schema's value names without regard to case or "_" ("Buy" and "B" give BUY,
"MarketToLimit" gives MARKET_TO_LIMIT). A code that names no value gives the enum's zero value.
"""

import datetime
import os
import re
import subprocess
import tempfile
from decimal import Decimal
from pathlib import Path

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

SCHEMA_DIR = Path(__file__).resolve().parent.parent / "core" / "proto" / "v1"
SCHEMAS = ("bidoffer.proto", "candlestick.proto", "info.proto", "order_dv.proto",
           "order_eq.proto")
PACKAGE = "quillon.openapi.protobuf.v1"
NANOS = 1_000_000_000


class SchemaError(RuntimeError):
    pass


def _money(message, price):
    nanos = int(Decimal(repr(float(price))) * NANOS)
    units, rest = divmod(abs(nanos), NANOS)
    sign = -1 if nanos < 0 else 1  # units and nanos carry the same sign
    message.units, message.nanos = sign * units, sign * rest


def _timestamp(message, seconds):
    message.seconds = int(seconds)


def _date(message, text):
    day = datetime.date.fromisoformat(text)
    message.year, message.month, message.day = day.year, day.month, day.day


def _time_of_day(message, text):
    clock = datetime.time.fromisoformat(text)
    message.hours, message.minutes, message.seconds = clock.hour, clock.minute, clock.second


# How a value of the sandbox fills a field of each message type the schemas import.
_FILL = {
    "google.type.Money": _money,
    "google.protobuf.Timestamp": _timestamp,
    "google.type.Date": _date,
    "google.type.TimeOfDay": _time_of_day,
}


def _squeezed(text):
    return re.sub(r"[^0-9A-Z]", "", str(text).upper())


def enum_number(enum, code):
    """The number of the enum value that a broker's code names (see the module's text)."""
    if isinstance(code, int):
        return code
    wanted = _squeezed(code)
    named = [v for v in enum.values if v.number != 0]
    for value in named:
        if _squeezed(value.name) == wanted:
            return value.number
    for value in named:
        if len(wanted) == 1 and value.name.startswith(wanted):
            return value.number
    return 0


class Schemas:
    """The stream messages of the kit's schemas; compiles them with protoc at once, so that a
    sandbox without protoc says so when it starts."""

    def __init__(self, protoc=None):
        protoc = protoc or os.environ.get("QUILLON_PROTOC") or "protoc"
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "schemas.pb")
            try:
                run = subprocess.run([protoc, "-I", str(SCHEMA_DIR), "--include_imports",
                                      "--descriptor_set_out=" + out, *SCHEMAS],
                                     capture_output=True, text=True)
            except OSError as e:
                raise SchemaError(f"cannot run protoc ({protoc}): {e}") from None
            if run.returncode != 0:
                raise SchemaError(f"protoc could not compile the stream schemas: {run.stderr}")
            with open(out, "rb") as f:
                files = descriptor_pb2.FileDescriptorSet.FromString(f.read())
        self._pool = descriptor_pool.DescriptorPool()
        for file in files.file:  # imports come first
            self._pool.Add(file)

    def encode(self, name, fields):
        """The wire form of the message `name` of the schemas' package with these fields."""
        message = message_factory.GetMessageClass(
            self._pool.FindMessageTypeByName(f"{PACKAGE}.{name}"))()
        for field_name, value in fields.items():
            field = message.DESCRIPTOR.fields_by_name[field_name]
            if field.message_type is not None:
                _FILL[field.message_type.full_name](getattr(message, field_name), value)
            elif field.enum_type is not None:
                setattr(message, field_name, enum_number(field.enum_type, value))
            else:
                setattr(message, field_name, value)
        return message.SerializeToString()
