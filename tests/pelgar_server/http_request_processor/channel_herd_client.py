"""A herd of events channels opened at once, written from the bytes of RFC 6455 over TLS.

channel_herd_client.py PORT PASSWORD SECONDS THREADS USER...
logs each USER in (POST /api/v1/login), then opens their channels from THREADS threads at once,
each right after its TLS handshake and read from then on, with a keep-alive HTTPS connection beside each that asks
nothing. Every channel reads all that comes and answers each ping with a masked pong, as a
browser does. After SECONDS it prints one JSON line:
{"opened": N, "pings": N, "pongs": N, "ended": [{"user": U, "how": HOW, "code": C, "reason": R,
"after": S}, ...]}, where HOW tells how a channel that ended did: "close frame" (code and
reason given), "reset", "eof" (without close_notify) or "close_notify" (without a close frame).
"""
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context.wrap_socket(sock)


def read_head(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed before the answer's head")
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def login(port, user, password):
    sock = connect(port)
    body = json.dumps({"userName": user, "password": password}).encode()
    sock.sendall(b"POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 b"Content-Length: " + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
    head, rest = read_head(sock)
    length = 0
    for line in head.split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    sock.close()
    return json.loads(rest[:length])["userSessionId"]


def masked_frame(opcode, payload):
    mask = os.urandom(4)
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bytes([0x80 | opcode, 0x80 | len(payload)]) + mask + masked


class Channel:
    def __init__(self, port, user, session, outcome):
        self.user = user
        self.outcome = outcome
        self.sock = connect(port)
        # The keep-alive connection beside it, which asks nothing.
        self.beside = connect(port)
        self.sock.sendall(b"GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + str(port).encode()
                          + b"\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                          b"Cookie: PelgarUserSessionId=" + session.encode() + b"\r\n\r\n")
        head, self.input = read_head(self.sock)
        if not head.startswith("HTTP/1.1 101 "):
            raise ConnectionError("not upgraded: " + head.split("\r\n")[0])
        self.opened = time.monotonic()

    def run(self, until):
        while time.monotonic() < until:
            self.sock.settimeout(max(0.1, until - time.monotonic()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except ssl.SSLEOFError:
                return self.end("eof")
            except (ConnectionResetError, ssl.SSLError, OSError):
                return self.end("reset")
            if not chunk:
                return self.end("close_notify")
            self.input += chunk
            ended = self.take_frames()
            if ended:
                return
        self.sock.close()
        self.beside.close()

    def take_frames(self):
        while len(self.input) >= 2:
            opcode = self.input[0] & 0x0F
            length = self.input[1] & 0x7F
            at = 2
            if length == 126:
                if len(self.input) < 4:
                    return False
                length = struct.unpack(">H", self.input[2:4])[0]
                at = 4
            elif length == 127:
                if len(self.input) < 10:
                    return False
                length = struct.unpack(">Q", self.input[2:10])[0]
                at = 10
            if len(self.input) < at + length:
                return False
            payload = self.input[at:at + length]
            self.input = self.input[at + length:]
            if opcode == 0x9:
                self.outcome.count("pings")
                self.sock.sendall(masked_frame(0xA, payload))
                self.outcome.count("pongs")
            elif opcode == 0x8:
                code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None
                self.end("close frame", code, payload[2:].decode("utf-8", "replace"))
                return True
        return False

    def end(self, how, code=None, reason=None):
        self.outcome.end({"user": self.user, "how": how, "code": code, "reason": reason,
                          "after": round(time.monotonic() - self.opened, 1)})
        self.sock.close()
        self.beside.close()
        return True


class Outcome:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {"opened": 0, "pings": 0, "pongs": 0}
        self.ended = []

    def count(self, name):
        with self.lock:
            self.counts[name] += 1

    def end(self, record):
        with self.lock:
            self.ended.append(record)


def main():
    port, password, seconds, threads = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    users = sys.argv[5:]
    sessions = {}
    lock = threading.Lock()

    def log_in(share):
        for user in share:
            session = login(port, user, password)
            with lock:
                sessions[user] = session

    workers = [threading.Thread(target=log_in, args=(users[i::threads],)) for i in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()

    outcome = Outcome()
    until = time.monotonic() + seconds
    readers = []

    def open_channels(share):
        for user in share:
            channel = Channel(port, user, sessions[user], outcome)
            outcome.count("opened")
            reader = threading.Thread(target=channel.run, args=(until,))
            reader.start()
            with lock:
                readers.append(reader)

    openers = [threading.Thread(target=open_channels, args=(users[i::threads],)) for i in range(threads)]
    for opener in openers:
        opener.start()
    for opener in openers:
        opener.join()
    for reader in readers:
        reader.join()
    print(json.dumps(dict(outcome.counts, ended=outcome.ended)), flush=True)


main()
