#!/usr/bin/env python3
"""A server on the MQTT port that answers a client's CONNECT with what no broker sends.

    hostilebroker.py PORT MODE

Prints "listening" once it listens and "sent" once its answer is out; serves one client and
stays until the client hangs up or it is killed.
"""
import random
import socket
import sys

CONNACK_OK = bytes([0x20, 0x02, 0x00, 0x00])


def remaining_length(n):
    out = bytearray()
    while True:
        byte, n = n % 128, n // 128
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def answer(mode):
    if mode == "random-bytes":
        return [random.Random(7).randbytes(4096)]
    if mode == "unknown-connack-then-bad-types":
        return [bytes([0x20, 0x02, 0x00, 0x99]) + bytes([0x00, 0x00, 0xF0, 0x00, 0xFF, 0xFF])]
    if mode == "largest-length":
        return [CONNACK_OK + bytes([0x30, 0xFF, 0xFF, 0xFF, 0x7F])]
    if mode == "puback-flood":
        pubacks = b"".join(bytes([0x40, 0x02, (m >> 8) & 0xFF, m & 0xFF]) for m in range(1, 65536))
        return [CONNACK_OK] + [pubacks] * 4
    if mode == "big-publish":
        size = 16 * 1024 * 1024
        topic = b"site/h/owner"
        body = len(topic).to_bytes(2, "big") + topic
        header = bytes([0x30]) + remaining_length(len(body) + size) + body
        return [CONNACK_OK, header] + [bytes(65536)] * (size // 65536)
    if mode == "silent":
        return []
    raise SystemExit("unknown mode " + mode)


def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    print("listening", flush=True)
    client, _ = server.accept()
    client.recv(65536)  # the CONNECT
    try:
        for chunk in answer(mode):
            client.sendall(chunk)
    except OSError as error:
        print("client hung up:", error, flush=True)
    print("sent", flush=True)
    try:
        while client.recv(65536):
            pass
    except OSError:
        pass


if __name__ == "__main__":
    main()
