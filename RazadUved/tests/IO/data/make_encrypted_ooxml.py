#!/usr/bin/python3
"""Encrypts an OOXML package the way office suites do with a password (the
agile encryption of MS-OFFCRYPTO: AES-256-CBC, SHA-512, 100,000 spins) and
wraps it in an OLE compound file with the streams EncryptionInfo (in the mini
stream) and EncryptedPackage. Debian's msoffcrypto-tool 5 only decrypts, so
the generator is ours and the tool checks it: the script decrypts its own
output with msoffcrypto-tool and fails unless the original bytes come back.

    make_encrypted_ooxml.py PLAIN.xlsx OUT.xlsx PASSWORD

Randomness comes from a fixed seed, so the output is the same on every run.
Needs python3-cryptography and python3-msoffcrypto-tool (Debian).
"""
import base64
import hashlib
import hmac
import random
import struct
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

BLOCK_VERIFIER_INPUT = bytes([0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79])
BLOCK_VERIFIER_VALUE = bytes([0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E])
BLOCK_KEY_VALUE = bytes([0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6])
BLOCK_HMAC_KEY = bytes([0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6])
BLOCK_HMAC_VALUE = bytes([0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33])
SPINS = 100_000
SEGMENT = 4096


def aes_cbc(key, iv, data):
    assert len(data) % 16 == 0
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def pad16(data):
    return data + b"\0" * (-len(data) % 16)


def sha512(data):
    return hashlib.sha512(data).digest()


def encryption_streams(package, password, rng):
    take = lambda n: bytes(rng.getrandbits(8) for _ in range(n))
    key_salt, password_salt, secret, verifier, hmac_key = take(16), take(16), take(32), take(16), take(64)

    encrypted = bytearray(struct.pack("<Q", len(package)))
    for index in range(0, len(package), SEGMENT):
        iv = sha512(key_salt + struct.pack("<I", index // SEGMENT))[:16]
        encrypted += aes_cbc(secret, iv, pad16(package[index:index + SEGMENT]))
    encrypted = bytes(encrypted)

    h = sha512(password_salt + password.encode("utf-16-le"))
    for i in range(SPINS):
        h = sha512(struct.pack("<I", i) + h)
    derived = lambda block: sha512(h + block)[:32]
    b64 = lambda data: base64.b64encode(data).decode()

    hmac_value = hmac.new(hmac_key, encrypted, hashlib.sha512).digest()
    xml = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
        '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
        'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
        '<keyData saltSize="16" blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" '
        f'cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue="{b64(key_salt)}"/>'
        '<dataIntegrity '
        f'encryptedHmacKey="{b64(aes_cbc(secret, sha512(key_salt + BLOCK_HMAC_KEY)[:16], hmac_key))}" '
        f'encryptedHmacValue="{b64(aes_cbc(secret, sha512(key_salt + BLOCK_HMAC_VALUE)[:16], hmac_value))}"/>'
        '<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
        f'<p:encryptedKey spinCount="{SPINS}" saltSize="16" blockSize="16" keyBits="256" hashSize="64" '
        'cipherAlgorithm="AES" cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" '
        f'saltValue="{b64(password_salt)}" '
        f'encryptedVerifierHashInput="{b64(aes_cbc(derived(BLOCK_VERIFIER_INPUT), password_salt, verifier))}" '
        f'encryptedVerifierHashValue="{b64(aes_cbc(derived(BLOCK_VERIFIER_VALUE), password_salt, sha512(verifier)))}" '
        f'encryptedKeyValue="{b64(aes_cbc(derived(BLOCK_KEY_VALUE), password_salt, secret))}"/>'
        '</keyEncryptor></keyEncryptors></encryption>'
    )
    info = struct.pack("<HHI", 4, 4, 0x40) + xml.encode()
    return info, encrypted


# --- A compound file (version 3, 512-byte sectors) of two streams ---------

FREE, END, FAT_SECTOR, NO_STREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF


def directory_entry(name, kind, color, left, right, child, start, size):
    encoded = name.encode("utf-16-le") + b"\0\0" if name else b""
    return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, color)
            + struct.pack("<III", left, right, child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16
            + struct.pack("<IQ", start, size))


def compound_file(info, package):
    assert len(info) < 4096 <= len(package)
    mini = info + b"\0" * (-len(info) % 64)
    mini_sectors = len(mini) // 64
    container = mini + b"\0" * (-len(mini) % 512)
    container_sectors = len(container) // 512
    package_sectors = -(-len(package) // 512)
    # Sector 0 the FAT, 1 the directory, 2 the mini FAT, then the mini stream
    # container, then the package stream.
    first_container, first_package = 3, 3 + container_sectors
    total = first_package + package_sectors
    assert total <= 128 and mini_sectors <= 128
    fat = [FAT_SECTOR, END, END]
    for start, count in ((first_container, container_sectors), (first_package, package_sectors)):
        fat += [start + i + 1 for i in range(count - 1)] + [END]
    fat += [FREE] * (128 - len(fat))
    minifat = [i + 1 for i in range(mini_sectors - 1)] + [END]
    minifat += [FREE] * (128 - len(minifat))
    # A red-black tree of two: EncryptionInfo (black) with EncryptedPackage,
    # the longer name and so the greater, as its red right child.
    directory = (directory_entry("Root Entry", 5, 1, NO_STREAM, NO_STREAM, 1, first_container, len(mini))
                 + directory_entry("EncryptionInfo", 2, 1, NO_STREAM, 2, NO_STREAM, 0, len(info))
                 + directory_entry("EncryptedPackage", 2, 0, NO_STREAM, NO_STREAM, NO_STREAM, first_package,
                                   len(package))
                 + directory_entry("", 0, 0, NO_STREAM, NO_STREAM, NO_STREAM, 0, 0))
    header = (bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, 2, 1, END, 0)
              + struct.pack("<109I", 0, *([FREE] * 108)))
    assert len(header) == 512
    return (header + struct.pack("<128I", *fat) + directory + struct.pack("<128I", *minifat) + container
            + package + b"\0" * (-len(package) % 512))


def main():
    plain, out, password = sys.argv[1], sys.argv[2], sys.argv[3]
    package = open(plain, "rb").read()
    info, encrypted = encryption_streams(package, password, random.Random(27))
    with open(out, "wb") as f:
        f.write(compound_file(info, encrypted))
    with tempfile.NamedTemporaryFile() as check:
        subprocess.run(["msoffcrypto-tool", "-p", password, out, check.name], check=True)
        if open(check.name, "rb").read() != package:
            sys.exit("msoffcrypto-tool did not give the original package back")


if __name__ == "__main__":
    main()
