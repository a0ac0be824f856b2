"""Hostile clients of the server's events channel, written from the bytes of RFC 6455 over TLS, and a
web colleague beside them.

hostile_channels.py PORT MODE SECONDS COLLEAGUE_SESSION SESSION...
opens one channel per SESSION (the session ids in hex) and runs MODE on each for SECONDS, while the
colleague asks GET /api/v1/rooms every 200 ms over a keep-alive connection. Modes:
  quiet       the channels read everything and answer pings (the baseline)
  pingflood   pings of 125 bytes as fast as the server takes them, nothing read
  textflood   complete 16-byte text frames as fast as the server takes them
  fragments   10,000 one-byte text fragments, each followed by a ping
  bigmessage  8,192 text fragments of 32 KiB (256 MiB) never finished, what comes read
  silent      reads everything, answers no ping
  deaf        reads nothing (receive buffer 4 KiB), a pong every 20 s
Prints {"opened": N} once every channel is open, then one JSON line at the end: the colleague's
longest wait and answers, "received" (the bytes all channels read), and per channel how and when
(seconds after it opened) it ended: "close frame" with its code and reason, "eof", "reset", "let
go" (a client that reads nothing saw the server let its end go, no close frame in what came), or
"open" when it lasted.

The channels are shared among processes of their own, at most 250 each, and the colleague has one
too: in one process thousands of channel threads take turns at one interpreter lock, and then the
client, not the server, is what reads late and answers late.
"""
import concurrent.futures
import json
import math
import os
import select
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

MASK = b"\x37\xfa\x21\x3d"
TCP_CLOSE = 7
TCP_CLOSE_WAIT = 8


def connect(port, receive_buffer=0):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(60)
    sock.connect(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context.wrap_socket(sock)


def frame(first_byte, payload):
    """A masked client frame."""
    length = len(payload)
    if length <= 125:
        head = bytes([first_byte, 0x80 | length])
    elif length <= 0xFFFF:
        head = bytes([first_byte, 0x80 | 126]) + struct.pack(">H", length)
    else:
        head = bytes([first_byte, 0x80 | 127]) + struct.pack(">Q", length)
    masked = bytes(b ^ MASK[i % 4] for i, b in enumerate(payload)) if length <= 4096 else \
        (int.from_bytes(payload, "big") ^ int.from_bytes((MASK * (length // 4 + 1))[:length], "big")).to_bytes(length, "big")
    return head + MASK + masked


class Channel:
    def __init__(self, port, session, receive_buffer=0):
        self.server_port = port
        self.sock = connect(port, receive_buffer)
        self.sock.sendall(b"GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + str(port).encode()
                          + b"\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                          b"Cookie: PelgarUserSessionId=" + session.encode() + b"\r\n\r\n")
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed before the upgrade")
            data += chunk
        head, _, self.input = data.partition(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 101 "):
            raise ConnectionError(head.decode("latin-1"))
        self.opened = time.monotonic()
        self.ended = None
        self.received = 0
        self.sock.setblocking(False)

    def end(self, how, code=None, reason=None):
        if self.ended is None:
            self.ended = {"how": how, "code": code, "reason": reason,
                          "after": round(time.monotonic() - self.opened, 2)}

    def read(self, answer_pings):
        """Takes what came; False once the channel ended."""
        try:
            chunk = self.sock.recv(65536)
        except (ssl.SSLWantReadError, BlockingIOError):
            return True
        except ssl.SSLEOFError:
            self.end("eof")
            return False
        except (ssl.SSLError, OSError):
            self.end("reset")
            return False
        if not chunk:
            self.end("eof")
            return False
        self.received += len(chunk)
        self.input += chunk
        return self.parse(answer_pings)

    def parse(self, answer_pings):
        """Takes the whole frames that came; False once the server's close frame is among them."""
        # Frames are passed over in place: the busy room's events are many, and copying what
        # follows each would make the client, not the server, the slow reader.
        data = self.input
        pos = 0
        ended = False
        while len(data) - pos >= 2:
            opcode = data[pos] & 0x0F
            length = data[pos + 1] & 0x7F
            at = pos + 2
            if length == 126:
                if len(data) - pos < 4:
                    break
                length, at = struct.unpack_from(">H", data, pos + 2)[0], pos + 4
            elif length == 127:
                if len(data) - pos < 10:
                    break
                length, at = struct.unpack_from(">Q", data, pos + 2)[0], pos + 10
            if len(data) < at + length:
                break
            pos = at + length
            if opcode == 0x8:
                payload = data[at:at + length]
                code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None
                self.end("close frame", code, payload[2:].decode("utf-8", "replace"))
                ended = True
                break
            if opcode == 0x9 and answer_pings:
                self.send_all(frame(0x8A, data[at:at + length]), 5)
        self.input = data[pos:]
        return not ended

    def send_some(self, data):
        """Sends what the socket takes now; the bytes taken, -1 once the channel ended."""
        try:
            return self.sock.send(data)
        except (ssl.SSLWantWriteError, ssl.SSLWantReadError, BlockingIOError):
            return 0
        except (ssl.SSLError, OSError):
            self.end("reset")
            return -1

    def send_all(self, data, timeout):
        deadline = time.monotonic() + timeout
        while data and time.monotonic() < deadline:
            sent = self.send_some(data[:16384])
            if sent < 0:
                return False
            if sent == 0:
                wait_for(self.sock, select.POLLOUT, 0.05)
            data = data[sent:]
        return not data


def run_channel(channel, mode, until):
    reads = mode in ("quiet", "silent", "textflood", "fragments", "bigmessage")
    answers = mode == "quiet"
    if mode == "pingflood":
        pending = frame(0x89, b"p" * 125) * 1000
    elif mode == "textflood":
        pending = frame(0x81, b"0123456789abcdef") * 1000
    elif mode == "fragments":
        pending = b"".join(frame(0x01 if i == 0 else 0x00, b"x") + frame(0x89, b"") for i in range(10000))
    elif mode == "bigmessage":
        # The first fragment, then continuations of the same bytes: 8,192 of 32 KiB, never the last.
        piece = b"x" * 32768
        pending = frame(0x01, piece)
        continuation = frame(0x00, piece)
    else:
        pending = b""
    repeat = mode in ("pingflood", "textflood")
    pieces = 1
    offset = 0
    next_look = 0
    next_pong = time.monotonic() + 20
    while time.monotonic() < until and channel.ended is None:
        if reads and not channel.read(answers):
            break
        if mode == "deaf" and time.monotonic() >= next_pong:
            channel.send_all(frame(0x8A, b""), 1)
            next_pong += 20
        if offset < len(pending):
            sent = channel.send_some(pending[offset:offset + 65536])
            if sent < 0:
                break
            offset += sent
            if repeat and offset >= len(pending):
                offset = 0
            elif mode == "bigmessage" and offset >= len(pending) and pieces < 8192:
                pending, offset, pieces = continuation, 0, pieces + 1
            if sent > 0:
                continue
        if not reads and time.monotonic() >= next_look:
            next_look = time.monotonic() + 0.5
            if tcp_state(channel.sock) in (TCP_CLOSE, TCP_CLOSE_WAIT) or not server_holds(channel):
                # The server has let the connection go; what it sent last (its close frame, if it
                # reached the kernel) tells how.
                left = time.monotonic() - channel.opened
                take_rest(channel)
                if channel.ended is None or channel.ended["how"] != "close frame":
                    channel.ended = {"how": "let go", "code": None, "reason": None}
                channel.ended["after"] = round(left, 2)
                break
        events = (select.POLLIN if reads else 0) | (select.POLLOUT if offset < len(pending) else 0)
        wait_for(channel.sock, events, 0.1)
    if channel.ended is None:
        take_rest(channel)


def wait_for(sock, events, timeout):
    """Waits for the events on the socket, or the timeout; poll, as select takes no descriptor past 1023."""
    if not events:
        time.sleep(timeout)
        return
    poller = select.poll()
    poller.register(sock, events)
    poller.poll(timeout * 1000)


class ServerSockets:
    """The kernel's table of TCP sockets, read at most every 0.5 s for all channels: with thousands of
    channels a read per channel would take the client's whole time."""

    def __init__(self):
        self.lock = threading.Lock()
        self.read_at = None
        self.held = {}

    def holds(self, server_port, client_port):
        with self.lock:
            now = time.monotonic()
            if self.read_at is None or now - self.read_at >= 0.5:
                self.held = self.read(server_port)
                self.read_at = now
            return self.held.get(client_port, False)

    @staticmethod
    def read(server_port):
        """Per client port of the server's sockets on its port, whether a process still holds it."""
        local = ":%04X" % server_port
        held = {}
        with open("/proc/net/tcp") as table:
            next(table)
            for line in table:
                fields = line.split()
                if fields[1].endswith(local):
                    client_port = int(fields[2].rpartition(":")[2], 16)
                    held[client_port] = held.get(client_port, False) or fields[9] != "0"
        return held


SERVER_SOCKETS = ServerSockets()


def server_holds(channel):
    """Whether the server still holds its end of the connection, as the kernel lists it: a socket
    the server closed has no process behind it (inode 0), or is gone."""
    return SERVER_SOCKETS.holds(channel.server_port, channel.sock.getsockname()[1])


def tcp_state(sock):
    try:
        return sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]
    except OSError:
        return TCP_CLOSE


def take_rest(channel):
    """Reads what came, for a while: whether the server ended the channel, and how."""
    if channel.ended is None:
        channel.sock.setblocking(True)
        channel.sock.settimeout(0.5)
        # A server that still serves the channel keeps sending (pongs, events): only a while.
        deadline = time.monotonic() + 3
        try:
            while channel.ended is None and time.monotonic() < deadline:
                chunk = channel.sock.recv(65536)
                if not chunk:
                    channel.end("eof")
                    break
                channel.input += chunk
                channel.parse(False)
        except (socket.timeout, ssl.SSLWantReadError, BlockingIOError):
            pass
        except ssl.SSLEOFError:
            channel.end("eof")
        except (ssl.SSLError, OSError):
            channel.end("reset")


def colleague(port, session, until, result):
    sock = connect(port)
    request = (b"GET /api/v1/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: PelgarUserSessionId="
               + session.encode() + b"\r\n\r\n")
    longest = 0.0
    answers = 0
    received = b""
    next_ask = time.monotonic()
    while time.monotonic() < until:
        time.sleep(max(0.0, next_ask - time.monotonic()))
        next_ask += 0.2
        asked = time.monotonic()
        try:
            sock.sendall(request)
            while True:
                end = received.find(b"\r\n\r\n")
                if end >= 0:
                    length = 0
                    for line in received[:end].split(b"\r\n")[1:]:
                        name, _, value = line.partition(b":")
                        if name.strip().lower() == b"content-length":
                            length = int(value)
                    if len(received) >= end + 4 + length:
                        received = received[end + 4 + length:]
                        break
                chunk = sock.recv(65536)
                if not chunk:
                    raise ConnectionError("closed")
                received += chunk
        except (OSError, ConnectionError):
            # The server closes a kept connection now and then; the colleague connects again.
            sock = connect(port)
            received = b""
            continue
        longest = max(longest, time.monotonic() - asked)
        answers += 1
    result["web_longest_wait_ms"] = round(longest * 1000, 1)
    result["web_answers"] = answers


CHANNELS_PER_PROCESS = 250


def run_share(port, mode, seconds, sessions):
    """One process's share of the channels: opens them, says so, and runs them once told to go."""
    receive_buffer = 4096 if mode in ("pingflood", "bigmessage", "deaf") else 0
    # Opened a few at a time: one after another, 2,000 channels take longer than the server waits
    # for a pong, and the first would be closed before the last opened.
    with concurrent.futures.ThreadPoolExecutor(16) as openers:
        channels = list(openers.map(lambda session: Channel(port, session, receive_buffer), sessions))
    print(json.dumps({"opened": len(channels)}), flush=True)
    sys.stdin.readline()
    until = time.monotonic() + seconds
    threads = [threading.Thread(target=run_channel, args=(channel, mode, until)) for channel in channels]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(json.dumps({"ended": [channel.ended or {"how": "open"} for channel in channels],
                      "received": sum(channel.received for channel in channels)}), flush=True)


def run_colleague(port, seconds, session):
    sys.stdin.readline()
    result = {}
    colleague(port, session, time.monotonic() + seconds, result)
    print(json.dumps(result), flush=True)


def main():
    if sys.argv[1] == "--share":
        run_share(int(sys.argv[2]), sys.argv[3], float(sys.argv[4]), sys.argv[5:])
        return
    if sys.argv[1] == "--colleague":
        run_colleague(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4])
        return
    port, mode, seconds, colleague_session = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    sessions = sys.argv[5:]
    shares = max(1, math.ceil(len(sessions) / CHANNELS_PER_PROCESS))
    size = math.ceil(len(sessions) / shares)
    me = os.path.abspath(__file__)
    workers = [subprocess.Popen([sys.executable, me, "--share", port, mode, seconds] + sessions[i:i + size],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
               for i in range(0, len(sessions), size)]
    opened = 0
    for worker in workers:
        line = worker.stdout.readline()
        if not line:
            raise ConnectionError("a share of the channels did not open")
        opened += json.loads(line)["opened"]
    colleague_process = subprocess.Popen([sys.executable, me, "--colleague", port, seconds, colleague_session],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    print(json.dumps({"opened": opened}), flush=True)
    # The colleague first: starting a share's channel threads takes a while.
    for process in [colleague_process] + workers:
        process.stdin.write("go\n")
        process.stdin.flush()
    result = json.loads(colleague_process.stdout.readline())
    result["ended"] = []
    result["received"] = 0
    for worker in workers:
        share = json.loads(worker.stdout.readline())
        result["ended"] += share["ended"]
        result["received"] += share["received"]
    for process in [colleague_process] + workers:
        process.wait()
    print(json.dumps(result), flush=True)


main()
