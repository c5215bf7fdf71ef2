"""The registered test application: its identifier, code and key pair, made afresh at start.

The secret is what a broker hands an application's developer: padded Base64 of the P-256 private
key as a 32-byte big-endian number. It goes into a 0600 file only (tests read it from there); the
fake broker gets the public key and checks login signatures with it.
"""

import base64
import os
import re
from dataclasses import dataclass
from pathlib import Path

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

APP_ID = "sandbox-app"
APP_CODE = "SBXAPP"
SECRET_FILE = "app-secret"
PUBLIC_KEY_FILE = "app-public.pem"
_HEX = re.compile(r"(?:[0-9a-fA-F]{2})+")


@dataclass(frozen=True)
class AppFiles:
    app_id: str
    app_code: str
    secret_file: Path      # 0600: the Base64 secret and nothing else
    public_key_file: Path  # PEM (SubjectPublicKeyInfo)


def _replace_private(path, data):
    partial = path.with_name(path.name + ".tmp")
    partial.unlink(missing_ok=True)
    fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(partial, path)


def make_application(directory):
    directory = Path(directory)
    key = ec.generate_private_key(ec.SECP256R1())
    scalar = key.private_numbers().private_value.to_bytes(32, "big")
    files = AppFiles(APP_ID, APP_CODE, directory / SECRET_FILE, directory / PUBLIC_KEY_FILE)
    _replace_private(files.secret_file, base64.b64encode(scalar))
    files.public_key_file.write_bytes(key.public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo))
    return files


def load_public_key(path):
    return serialization.load_pem_public_key(Path(path).read_bytes())


def signature_is_valid(public_key, signature_hex, message):
    """True when signature_hex is lower- or upper-case hex of a DER ECDSA/SHA-256 signature of
    message (bytes) by the key's owner."""
    if not isinstance(signature_hex, str) or not _HEX.fullmatch(signature_hex):
        return False
    try:
        signature = bytes.fromhex(signature_hex)
        public_key.verify(signature, message, ec.ECDSA(hashes.SHA256()))
        return True
    except (ValueError, InvalidSignature):
        return False
