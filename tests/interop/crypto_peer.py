#!/usr/bin/env python3
"""Independent counterpart of the core's signature and cipher routines, built on the
`cryptography` package, so the C++ tests can check both directions against another
implementation. Byte strings travel as hex on the command line and on stdout.

  keygen [--leading-zero]          line 1: Base64 private scalar; line 2: public point (X9.62)
  verify PUBLIC (MESSAGE SIG)...   per pair "valid", "invalid", "not DER" or "not canonical DER"
  encrypt KEY PLAIN...             per text AES-GCM with a random 12-byte nonce: nonce|ciphertext|tag
  decrypt KEY TEXT...              per text the plain text, or "authentication failed"

Several items per call keep the number of interpreter starts small; one line per item, and the
exit status is 1 when any item failed.
"""

import argparse
import base64
import os
import sys

from cryptography.exceptions import InvalidSignature, InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import (
    decode_dss_signature,
    encode_dss_signature,
)
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def keygen(args):
    while True:
        key = ec.generate_private_key(ec.SECP256R1())
        scalar = key.private_numbers().private_value.to_bytes(32, "big")
        if not args.leading_zero or scalar[0] == 0:
            break
    public = key.public_key().public_bytes(
        serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint
    )
    print(base64.b64encode(scalar).decode("ascii"))
    print(public.hex())
    return 0


def verify_one(public, message, der):
    try:
        r, s = decode_dss_signature(der)
    except ValueError:
        return "not DER"
    if encode_dss_signature(r, s) != der:
        return "not canonical DER"
    try:
        public.verify(der, message, ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        return "invalid"
    return "valid"


def verify(args):
    public = ec.EllipticCurvePublicKey.from_encoded_point(
        ec.SECP256R1(), bytes.fromhex(args.public)
    )
    if len(args.pairs) % 2 != 0:
        sys.exit("verify: MESSAGE and SIG come in pairs")
    ok = True
    for message, signature in zip(args.pairs[::2], args.pairs[1::2]):
        outcome = verify_one(public, bytes.fromhex(message), bytes.fromhex(signature))
        ok = ok and outcome == "valid"
        print(outcome)
    return 0 if ok else 1


def encrypt(args):
    aead = AESGCM(bytes.fromhex(args.key))
    for plain in args.plains:
        nonce = os.urandom(12)
        print((nonce + aead.encrypt(nonce, bytes.fromhex(plain), None)).hex())
    return 0


def decrypt(args):
    aead = AESGCM(bytes.fromhex(args.key))
    ok = True
    for text in map(bytes.fromhex, args.texts):
        try:
            if len(text) < 12 + 16:
                raise InvalidTag()
            print(aead.decrypt(text[:12], text[12:], None).hex())
        except InvalidTag:
            ok = False
            print("authentication failed")
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("keygen")
    p.add_argument("--leading-zero", action="store_true")
    p.set_defaults(run=keygen)
    p = commands.add_parser("verify")
    p.add_argument("public")
    p.add_argument("pairs", nargs="+")
    p.set_defaults(run=verify)
    p = commands.add_parser("encrypt")
    p.add_argument("key")
    p.add_argument("plains", nargs="+")
    p.set_defaults(run=encrypt)
    p = commands.add_parser("decrypt")
    p.add_argument("key")
    p.add_argument("texts", nargs="+")
    p.set_defaults(run=decrypt)
    args = parser.parse_args()
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
