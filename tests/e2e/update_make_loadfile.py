#!/usr/bin/env python3
"""Writes an application loadfile for the update tests and the benchmark.

    update_make_loadfile.py OUT RECORDS [--seed=N] [--bytes=N] [--bad-crc]

RECORDS S3 records of 16 (or --bytes, up to 250) pseudo-random bytes from
0x08020000 on (57344 of 16 fill the whole application flash), between an S0
CRC record and an S7 record.
The CRC (CRC-32/MPEG-2 over the 0xE0000-byte image, blank bytes 0xFF, each
little-endian word fed most significant byte first) is computed here,
independently of the tool. --bad-crc stores a CRC that does not match.
"""
import random
import sys

BASE = 0x08020000
SIZE = 0xE0000
TAG = 0x4D525835


def crc_table():
    table = []
    for b in range(256):
        c = b << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) if c & 0x80000000 else (c << 1)
            c &= 0xFFFFFFFF
        table.append(c)
    return table


def image_crc(image):
    table = crc_table()
    crc = 0xFFFFFFFF
    for i in range(0, len(image), 4):
        for b in (image[i + 3], image[i + 2], image[i + 1], image[i]):
            crc = ((crc << 8) & 0xFFFFFFFF) ^ table[(crc >> 24) ^ b]
    return crc


def record(kind, payload):
    count = len(payload) + 1
    body = bytes([count]) + payload
    cs = (~sum(body)) & 0xFF
    return kind + body.hex().upper() + "%02X" % cs


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    seed = 1
    size = 16
    for a in argv[1:]:
        if a.startswith("--seed="):
            seed = int(a.split("=", 1)[1])
        if a.startswith("--bytes="):
            size = int(a.split("=", 1)[1])
    out, records = args[0], int(args[1])
    if not 1 <= size <= 250:
        sys.exit("--bytes: 1 to 250")
    if records * size > SIZE:
        sys.exit("too many records for the application flash")
    rng = random.Random(seed)
    image = bytearray(b"\xff" * SIZE)
    lines = []
    for k in range(records):
        data = bytes(rng.getrandbits(8) for _ in range(size))
        image[size * k:size * k + size] = data
        lines.append(record("S3", (BASE + size * k).to_bytes(4, "big") + data))
    crc = image_crc(image)
    if "--bad-crc" in argv:
        crc ^= 1
    s0 = record("S0", bytes(4) + TAG.to_bytes(4, "big") + crc.to_bytes(4, "big"))
    with open(out, "w", newline="\n") as f:
        f.write(s0 + "\n")
        for line in lines:
            f.write(line + "\n")
        f.write("S70500000000FA\n")
    print("%08x" % crc)


if __name__ == "__main__":
    main(sys.argv)
