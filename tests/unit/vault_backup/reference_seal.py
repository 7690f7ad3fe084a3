#!/usr/bin/python3
"""Writes a backup file with tools independent of Quorv: the argon2 command line for Argon2id,
HMAC-SHA256 for HKDF, and XChaCha20-Poly1305 built from HChaCha20 (written out here) and the
IETF ChaCha20-Poly1305 of python3-cryptography.

Usage: reference_seal.py PASSWORD SALT(32 ASCII chars) NONCE_HEX(48) PLAINTEXT_FILE OUT_FILE
"""
import hashlib
import hmac
import struct
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305


def argon2id(password: bytes, salt: bytes) -> bytes:
    out = subprocess.run(["argon2", salt, "-id", "-t", "4", "-m", "18", "-p", "4", "-l", "32", "-r"],
                         input=password, capture_output=True, check=True)
    return bytes.fromhex(out.stdout.decode().strip())


def hkdf_sha256(ikm: bytes, info: bytes, length: int) -> bytes:
    prk = hmac.new(b"\0" * 32, ikm, hashlib.sha256).digest()
    out, block, counter = b"", b"", 1
    while len(out) < length:
        block = hmac.new(prk, block + info + bytes([counter]), hashlib.sha256).digest()
        out += block
        counter += 1
    return out[:length]


def hchacha20(key: bytes, nonce16: bytes) -> bytes:
    def rotl(v, c):
        return ((v << c) & 0xFFFFFFFF) | (v >> (32 - c))

    def qr(s, a, b, c, d):
        s[a] = (s[a] + s[b]) & 0xFFFFFFFF; s[d] = rotl(s[d] ^ s[a], 16)
        s[c] = (s[c] + s[d]) & 0xFFFFFFFF; s[b] = rotl(s[b] ^ s[c], 12)
        s[a] = (s[a] + s[b]) & 0xFFFFFFFF; s[d] = rotl(s[d] ^ s[a], 8)
        s[c] = (s[c] + s[d]) & 0xFFFFFFFF; s[b] = rotl(s[b] ^ s[c], 7)

    s = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574]
    s += list(struct.unpack("<8I", key)) + list(struct.unpack("<4I", nonce16))
    for _ in range(10):
        qr(s, 0, 4, 8, 12); qr(s, 1, 5, 9, 13); qr(s, 2, 6, 10, 14); qr(s, 3, 7, 11, 15)
        qr(s, 0, 5, 10, 15); qr(s, 1, 6, 11, 12); qr(s, 2, 7, 8, 13); qr(s, 3, 4, 9, 14)
    return struct.pack("<8I", *(s[0:4] + s[12:16]))


def main() -> None:
    password, salt, nonce_hex, plain_path, out_path = sys.argv[1:6]
    salt_bytes = salt.encode()
    assert len(salt_bytes) == 32
    nonce = bytes.fromhex(nonce_hex)
    assert len(nonce) == 24
    plaintext = open(plain_path, "rb").read()
    key = hkdf_sha256(argon2id(password.encode(), salt_bytes), b"quorv-export-v1", 32)
    subkey = hchacha20(key, nonce[:16])
    sealed = ChaCha20Poly1305(subkey).encrypt(b"\0" * 4 + nonce[16:], plaintext, None)
    header = b"QUORVBAK" + struct.pack("<H", 1) + salt_bytes + nonce + struct.pack("<I", len(plaintext))
    open(out_path, "wb").write(header + sealed)


if __name__ == "__main__":
    main()
