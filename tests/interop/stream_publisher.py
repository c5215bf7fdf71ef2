#!/usr/bin/env python3
"""Independent publisher of stream messages for the C++ decoding tests: Python's protobuf runtime
encodes messages described in JSON, using descriptors that protoc makes from the schema files.

  stream_publisher.py PROTO_ROOT < CASES.json

CASES is a JSON array; each case is an object:
  "message":  message name inside quillon.openapi.protobuf.v1, e.g. "BidOfferV1"
  "fields":   {field name: value}; a message-typed field takes an object of its own fields ({}
              makes it present with zero values), an enum field takes its name or a number
  "raw":      optional list of [number, wire, value] appended after the encoded message, to send
              what the runtime would not write: wire "varint" (int), "fixed32", "fixed64" (int),
              "bytes" (hex), "text" (str), "message" (a nested list of raw entries)
  "truncate": optional number of bytes cut from the end

One line of hex per case on stdout, in order. Exit status 1 on a malformed case.
"""

import json
import os
import subprocess
import sys
import tempfile

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

PACKAGE = "quillon.openapi.protobuf.v1"
SCHEMAS = ["bidoffer.proto", "candlestick.proto", "info.proto", "order_dv.proto", "order_eq.proto"]


def load_pool(root):
    protoc = os.environ.get("QUILLON_PROTOC") or "protoc"
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "set.pb")
        subprocess.run(
            [protoc, "-I", root, "--include_imports", "--descriptor_set_out=" + out] + SCHEMAS,
            check=True,
        )
        with open(out, "rb") as f:
            files = descriptor_pb2.FileDescriptorSet.FromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for file in files.file:  # dependencies come first
        pool.Add(file)
    return pool


def set_fields(msg, fields):
    desc = msg.DESCRIPTOR
    for name, value in fields.items():
        fd = desc.fields_by_name[name]
        if fd.message_type is not None:
            sub = getattr(msg, name)
            sub.SetInParent()
            set_fields(sub, value)
        elif fd.enum_type is not None and isinstance(value, str):
            setattr(msg, name, fd.enum_type.values_by_name[value].number)
        else:
            setattr(msg, name, value)


def varint(n):
    n &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def encode_raw(entries):
    out = bytearray()
    for number, wire, value in entries:
        if wire == "varint":
            out += varint(number << 3 | 0) + varint(value)
        elif wire == "fixed64":
            out += varint(number << 3 | 1) + (value & (1 << 64) - 1).to_bytes(8, "little")
        elif wire == "fixed32":
            out += varint(number << 3 | 5) + (value & (1 << 32) - 1).to_bytes(4, "little")
        else:
            if wire == "bytes":
                body = bytes.fromhex(value)
            elif wire == "text":
                body = value.encode("utf-8")
            elif wire == "message":
                body = encode_raw(value)
            else:
                raise ValueError("unknown wire " + wire)
            out += varint(number << 3 | 2) + varint(len(body)) + body
    return bytes(out)


def main():
    pool = load_pool(sys.argv[1])
    cases = json.load(sys.stdin)
    for case in cases:
        desc = pool.FindMessageTypeByName(PACKAGE + "." + case["message"])
        msg = message_factory.GetMessageClass(desc)()
        set_fields(msg, case.get("fields", {}))
        data = msg.SerializeToString() + encode_raw(case.get("raw", []))
        cut = case.get("truncate", 0)
        if cut:
            data = data[:-cut]
        print(data.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
