#!/usr/bin/env python3
"""A live fuzz of the real server: several clients at once send it a random mix of well-formed
and broken requests of both kinds it serves, the JSON web API (with its events WebSocket) and the
framed native protocol over TLS, and it is checked that the server stays up, that every request
is answered or its connection closed within a bound, and that the sanitizers report nothing.

Run through scripts/live-fuzz.sh, which builds the server and gives it a network of its own:
  live_fuzz.py run --server BIN --work DIR --out DIR [--seconds N] [--seed S] [--bound SECONDS]
  live_fuzz.py replay FILE --port PORT [--bound SECONDS]

Everything a client sends is written here from the byte forms (frames, argument lists, HTTP
messages); the server's own classes are not used. The same seed gives the same sequence of
choices per client; what the server answers (and when) may still differ between runs.

Outcomes of a request: answered (its response came), closed (its connection ended first, which
the server may rightly do to a broken request), ignored (a frame the protocol drops, shown
dropped by an answered ping behind it), abandoned (the client closed first, on purpose), and
unanswered (neither answer nor close within the bound while the server answered a fresh probe):
only the last is a finding, beside crashes, sanitizer reports, a health probe without answer,
an answer that does not parse and an unclean exit.
"""

import argparse
import array
import asyncio
import base64
import collections
import hashlib
import itertools
import json
import operator
import os
import random
import re
import signal
import socket
import sqlite3
import ssl
import struct
import subprocess
import sys
import time
import traceback
import zlib

HOST = "127.0.0.1"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TYPE_TABLE = os.path.join(ROOT, "pelgar_core/client_server_protocol/protocol_core/NetworkMessageTypeList.h")

# The server's own limits, as far as a client sees them.
MAX_FRAME = 8 * 1024 * 1024
SIGNATURE = b"ROVOVOZ:"
COMPRESSION_MARK = 0x7F00
PROTOCOL_VERSION = 21
HTTP_METHODS = (b"GET", b"HEAD", b"POST", b"PUT", b"DELETE", b"CONNECT", b"OPTIONS", b"TRACE", b"PATCH")
EVENTS_PATH = "/api/v1/events"

SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer")
PUSH_MARKERS = ("push.pelgar.com", "pushtoken API")
READY_LINE = ". Waiting for incoming connections."

ACCOUNTS = {"admin": "admin", "bob": "bob", "alice": "alice"}


def now():
    return time.monotonic()


# ---------------------------------------------------------------------------------------------
# Argument lists and frames of the native protocol

class Items:
    """An argument list under construction; every number little-endian."""

    def __init__(self):
        self.b = bytearray()

    def _scalar(self, code, fmt, value):
        self.b += bytes([code]) + struct.pack(fmt, value)
        return self

    def boolean(self, v):
        return self._scalar(1, "<b", 1 if v else 0)

    def int8(self, v):
        return self._scalar(2, "<b", v)

    def int16(self, v):
        return self._scalar(4, "<h", v)

    def uint16(self, v):
        return self._scalar(5, "<H", v)

    def int32(self, v):
        return self._scalar(6, "<i", v)

    def int64(self, v):
        return self._scalar(8, "<q", v)

    def _counted(self, code, fmt, values):
        self.b += bytes([code]) + struct.pack("<i", len(values)) + b"".join(struct.pack(fmt, v) for v in values)
        return self

    def int16_list(self, values):
        return self._counted(14, "<h", values)

    def int64_list(self, values):
        return self._counted(18, "<q", values)

    def byte_array(self, data):
        self.b += b"\x18" + struct.pack("<i", len(data)) + bytes(data)
        return self

    def string(self, text):
        data = text.encode("utf-8", "surrogatepass") if isinstance(text, str) else bytes(text)
        self.b += b"\x1a" + struct.pack("<i", len(data)) + data
        return self

    def arg_list(self, data):
        self.b += b"\x16" + struct.pack("<i", len(data)) + bytes(data)
        return self

    def bytes(self):
        return bytes(self.b)


# Payload sizes of the fixed-size item types the server's parser accepts.
FIXED_ITEM_SIZES = {1: 1, 2: 1, 3: 1, 4: 2, 5: 2, 6: 4, 7: 4, 8: 8, 9: 8, 10: 4, 11: 8, 28: 8, 30: 8, 34: 16}
LIST_ITEM_WIDTHS = {12: 1, 13: 1, 14: 2, 15: 2, 16: 4, 17: 4, 18: 8, 19: 8, 20: 4, 21: 8}
SCALAR_FORMATS = {1: "<b", 2: "<b", 3: "<B", 4: "<h", 5: "<H", 6: "<i", 7: "<I", 8: "<q", 9: "<Q", 10: "<f", 11: "<d"}


def read_items(body):
    """The items of a serialized list as (type, value); None when the bytes are no valid list."""
    items = []
    at = 0
    size = len(body)
    while at < size:
        code = body[at]
        at += 1
        if code in FIXED_ITEM_SIZES:
            width = FIXED_ITEM_SIZES[code]
            if at + width > size:
                return None
            raw = body[at:at + width]
            value = struct.unpack(SCALAR_FORMATS[code], raw)[0] if code in SCALAR_FORMATS else raw
            at += width
        elif code in LIST_ITEM_WIDTHS or code in (22, 24, 26, 27):
            if at + 4 > size:
                return None
            count = struct.unpack_from("<i", body, at)[0]
            at += 4
            if count < 0:
                return None
            if code == 27:
                texts = []
                for _ in range(count):
                    if at + 4 > size:
                        return None
                    length = struct.unpack_from("<i", body, at)[0]
                    at += 4
                    if length < 0 or at + length > size:
                        return None
                    texts.append(body[at:at + length].decode("utf-8", "replace"))
                    at += length
                value = texts
            else:
                length = count * LIST_ITEM_WIDTHS.get(code, 1)
                if at + length > size:
                    return None
                value = body[at:at + length]
                if code == 22 and read_items(value) is None:
                    return None
                if code == 26:
                    value = value.decode("utf-8", "replace")
                at += length
        else:
            return None
        items.append((code, value))
    return items


CHECKSUM_BLOCK = 4096
CHECKSUM_POWERS = [pow(31, CHECKSUM_BLOCK - 1 - at, 1 << 32) for at in range(CHECKSUM_BLOCK)]
CHECKSUM_BLOCK_POWER = pow(31, CHECKSUM_BLOCK, 1 << 32)


def frame_checksum(payload):
    """h = h * 31 + signed byte over the payload, wrapping at 32 bits; whole blocks at once, for 8 MiB frames."""
    h = 0
    whole = len(payload) - len(payload) % CHECKSUM_BLOCK
    for at in range(0, whole, CHECKSUM_BLOCK):
        block = array.array("b", payload[at:at + CHECKSUM_BLOCK])
        h = (h * CHECKSUM_BLOCK_POWER + sum(map(operator.mul, block, CHECKSUM_POWERS))) & 0xFFFFFFFF
    for byte in payload[whole:]:
        h = (h * 31 + (byte - 256 if byte > 127 else byte)) & 0xFFFFFFFF
    return h - (1 << 32) if h & 0x80000000 else h


def frame(payload, length=None, checksum=None, signature=SIGNATURE):
    length = len(payload) if length is None else length
    checksum = frame_checksum(payload) if checksum is None else checksum
    return signature + struct.pack("<ii", length, checksum) + payload


def payload_of(msg_type, body):
    return struct.pack("<H", msg_type) + body


def compressed_payload(msg_type, body, declared=None):
    """The compressed form: the mark, the type, then Qt's compressed body (big-endian length, zlib)."""
    declared = len(body) if declared is None else declared
    return (struct.pack("<HH", COMPRESSION_MARK, msg_type) + struct.pack(">I", declared & 0xFFFFFFFF)
            + zlib.compress(body))


def nested_arg_lists(depth):
    """An argument list nested `depth` times, written in one pass."""
    return b"".join(b"\x16" + struct.pack("<i", 5 * (depth - 1 - level)) for level in range(depth))


class MessageTypes:
    """The message type table of the protocol, read from the source that defines it."""

    def __init__(self, path=TYPE_TABLE):
        self.name = {}
        self.kind = {}
        self.error_response = {}
        by_name = {}
        with open(path, encoding="utf-8") as source:
            for match in re.finditer(r"X\((\d+),\s*(\w+),\s*(\w+),\s*\w+,\s*\w+,\s*(\w+)\)", source.read()):
                value, name, kind = int(match.group(1)), match.group(2), match.group(3)
                self.name[value] = name
                self.kind[value] = kind
                self.error_response[value] = match.group(4)
                by_name[name] = value
        self.response_of = {}
        for value, name in self.name.items():
            if self.kind[value] == "Request" and name.endswith("Request"):
                self.response_of[value] = by_name.get(name[:-len("Request")] + "Response")

    def is_request(self, value):
        return self.kind.get(value) == "Request"

    def refused_by_event(self, value):
        """Whether a refusal of this request may come as a ServerErrorEvent rather than its own response."""
        return value is None or (value not in PRE_LOGIN_REQUESTS
                                 and self.error_response.get(value, "Unknown") == "Unknown")


# Native requests the fuzz sends: none changes accounts, permissions, server options or pushes.
T_HANDSHAKE, T_PING, T_LOGIN, T_INIT_CONNECTION = 1, 3, 7, 78
T_PRESENCE, T_CHART, T_ROOMS_BY_IDS, T_USERS_BY_IDS = 14, 92, 96, 99
T_SERVER_HEALTH, T_LOGOUT, T_LATEST_MESSAGES = 143, 159, 167
T_CREATE_MESSAGE, T_DELETE_MESSAGE, T_SEARCH_USER = 198, 202, 206
T_USER_NAME_AVAILABLE, T_PUSH_OPTIONS, T_REGISTRATION_REQUIREMENTS = 212, 329, 348
T_INIT_CONNECTION_RESPONSE, T_SERVER_ERROR_EVENT = 6, 70
PRE_LOGIN_REQUESTS = {1, 3, 7, 78, 212, 348, 350, 352, 354}
SAFE_REQUESTS = {T_HANDSHAKE, T_PING, T_LOGIN, T_INIT_CONNECTION, T_PRESENCE, T_CHART, T_ROOMS_BY_IDS,
                 T_USERS_BY_IDS, T_SERVER_HEALTH, T_LOGOUT, T_LATEST_MESSAGES, T_CREATE_MESSAGE,
                 T_DELETE_MESSAGE, T_SEARCH_USER, T_USER_NAME_AVAILABLE, T_REGISTRATION_REQUIREMENTS}


# ---------------------------------------------------------------------------------------------
# Requests, findings and what every connection sent

class Request:
    ids = itertools.count(1)

    def __init__(self, kind, conn, expect, start, end):
        self.id = next(Request.ids)
        self.kind = kind
        self.conn = conn
        self.expect = expect  # "answer", "fence" (may be dropped) or "abandon"
        self.start = start  # range of the connection's sent bytes that is this request
        self.end = end
        self.sent_at = now()
        self.outcome = None
        self.status = None
        self.match = None  # (response type, request id) of a native request
        self.msg_type = None

    @property
    def done(self):
        return self.outcome is not None


class Recorder:
    def __init__(self, out_dir):
        self.out = out_dir
        self.requests = []
        self.findings = []
        self.conns = []
        self.fences = 0
        self.probes = collections.Counter()
        self.statuses = collections.Counter()
        self.server_errors = collections.Counter()
        self.server_error_example = {}
        self.refusals = collections.Counter()
        self.refusal_example = {}
        self.server_starts = 0
        self.driver_errors = 0
        self.crashes = 0
        os.makedirs(out_dir, exist_ok=True)

    def add(self, request):
        self.requests.append(request)
        return request

    def finding(self, kind, text, files=()):
        self.findings.append((kind, text, list(files)))
        print("FINDING %s: %s%s" % (kind, text, "".join("\n    " + f for f in files)), flush=True)

    def save_conn(self, conn, name, note=""):
        """The connection's bytes for a replay: a JSON of the writes with their times, and all of it as .bin."""
        base = os.path.join(self.out, name)
        record = {
            "connection": conn.label,
            "note": note,
            "closed_by": conn.closed_by,
            "client_closed_at": None if conn.client_closed_at is None else round(conn.client_closed_at, 3),
            "requests": [{"kind": r.kind, "bytes": [r.start, r.end], "outcome": r.outcome} for r in conn.requests],
            "writes": [{"at": round(at, 3), "b64": base64.b64encode(data).decode()} for at, data in conn.writes],
        }
        with open(base + ".json", "w") as f:
            json.dump(record, f, indent=1)
        with open(base + ".bin", "wb") as f:
            f.write(b"".join(data for _, data in conn.writes))
        return base + ".json"

    def table(self):
        rows = collections.OrderedDict()
        for r in self.requests:
            row = rows.setdefault(r.kind, collections.Counter())
            row["sent"] += 1
            row[r.outcome or "pending"] += 1
        return rows


# ---------------------------------------------------------------------------------------------
# Connections

def client_tls_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class Conn:
    """One TLS connection whose sent bytes are kept; a reader task parses what comes back."""

    ids = itertools.count(1)

    def __init__(self, fuzz, label, recorded=True):
        self.fuzz = fuzz
        self.id = next(Conn.ids)
        self.label = "%s#%d" % (label, self.id)
        self.recorded = recorded  # the fuzz's own probes and set-up are no requests of the run
        self.writes = []
        self.requests = []
        self.sent = 0
        self.opened_at = None
        self.last_activity = now()
        self.closed = False
        self.closed_by = None
        self.client_closed_at = None
        self.reader = self.writer = None
        self.task = None
        self.pending = []
        self.changed = asyncio.Condition()
        self.input = bytearray()
        self.received = bytearray()
        self.broken = False
        self.stuck = False  # a request on it went unanswered: what follows would only wait behind it

    async def open(self):
        try:
            self.reader, self.writer = await asyncio.wait_for(
                asyncio.open_connection(HOST, self.fuzz.port, ssl=self.fuzz.tls, limit=1 << 20), self.fuzz.bound)
        except (OSError, asyncio.TimeoutError, ssl.SSLError):
            return False
        self.opened_at = now()
        self.fuzz.live_conns.add(self)
        if self.recorded:
            self.fuzz.recorder.conns.append(self)
        self.task = asyncio.ensure_future(self._read_loop())
        return True

    async def _read_loop(self):
        try:
            while True:
                data = await self.reader.read(1 << 16)
                if not data:
                    break
                self.last_activity = now()
                self.on_bytes(data)
                async with self.changed:
                    self.changed.notify_all()
        except (OSError, ssl.SSLError, asyncio.IncompleteReadError, ConnectionError):
            pass
        self.closed = True
        if self.closed_by is None:
            self.closed_by = "server"
        self.on_closed()
        async with self.changed:
            self.changed.notify_all()

    def on_bytes(self, data):
        if self.broken:
            return
        self.input += data
        # The first MiB of what came, for the report of an answer that does not parse.
        if len(self.received) < 1 << 20:
            self.received += data
        self.parse()

    def parse(self):
        raise NotImplementedError

    def on_closed(self):
        for request in self.pending:
            if not request.done:
                request.outcome = "closed"
        self.pending = []

    def expect_request(self, kind, length, expect="answer", match=None, msg_type=None):
        """A request of the next `length` bytes to go, noted before they go so that no answer can pass it."""
        request = Request(kind, self, expect, self.sent, self.sent + length)
        if self.recorded:
            self.fuzz.recorder.add(request)
        self.requests.append(request)
        request.match = match
        request.msg_type = msg_type
        if expect == "abandon":
            request.outcome = "abandoned"
        elif self.closed:
            request.outcome = "closed"
        else:
            self.pending.append(request)
        return request

    async def send(self, data, kind=None, expect="answer", match=None, msg_type=None):
        """Writes the bytes; with a kind, they are one request, which is returned."""
        request = None if kind is None else self.expect_request(kind, len(data), expect, match, msg_type)
        await self.write(data)
        return request

    async def write(self, data):
        self.writes.append((now() - self.opened_at, bytes(data)))
        self.sent += len(data)
        self.last_activity = now()
        if self.closed:
            return
        try:
            self.writer.write(data)
            await asyncio.wait_for(self.writer.drain(), self.fuzz.bound)
        except (OSError, ssl.SSLError, ConnectionError, asyncio.TimeoutError):
            pass

    async def settle(self, requests):
        """Until every request is done or the connection has closed, for the bound at most."""
        try:
            async with self.changed:
                await asyncio.wait_for(self.changed.wait_for(lambda: self.closed or all(r.done for r in requests)),
                                       self.fuzz.bound)
        except asyncio.TimeoutError:
            pass
        for request in requests:
            if not request.done and self.closed:
                request.outcome = "closed"

    async def wait(self, requests):
        """Settles the requests; those still without answer are then checked against a probe."""
        requests = [r for r in requests if r is not None and r.expect != "abandon"]
        await self.settle(requests)
        late = [r for r in requests if not r.done]
        if late:
            await self.fuzz.judge_late(self, late)

    async def close(self, abort=False):
        if self.closed_by is None:
            self.closed_by = "client (abort)" if abort else "client"
            self.client_closed_at = now() - self.opened_at if self.opened_at else 0
        for request in self.pending:
            if not request.done:
                request.outcome = "abandoned"
        self.pending = []
        if self.writer is not None and not self.writer.transport.is_closing():
            try:
                if abort:
                    self.writer.transport.abort()
                else:
                    self.writer.close()
                    await asyncio.wait_for(self.writer.wait_closed(), 5)
            except (OSError, ssl.SSLError, ConnectionError, asyncio.TimeoutError, AttributeError):
                # AttributeError: asyncio's TLS transport once its connection is gone.
                pass
        if self.task is not None:
            try:
                await asyncio.wait_for(self.task, 5)
            except (asyncio.TimeoutError, asyncio.CancelledError):
                self.task.cancel()
        self.fuzz.live_conns.discard(self)

    def garbled(self, text, data):
        if self.broken:
            return
        self.broken = True
        name = "garbled-%d" % self.id
        path = os.path.join(self.fuzz.recorder.out, name + ".received")
        with open(path, "wb") as f:
            f.write(data)
        files = [self.fuzz.recorder.save_conn(self, name, text), path]
        self.fuzz.recorder.finding("garbled answer", "%s: %s" % (self.label, text), files)


class NativeConn(Conn):
    """The framed protocol: frames cut and checked, payloads read, responses matched to requests."""

    def __init__(self, fuzz, label, recorded=True):
        super().__init__(fuzz, label, recorded)
        self.answered_in_http = False
        self.logged_in = False
        self.guessed = []
        self.request_id = 0

    def next_id(self):
        self.request_id += 1
        return self.request_id

    def expect_request(self, kind, length, expect="answer", match=None, msg_type=None):
        # Frames this large have a limit of their own before login: told apart in the summary.
        if length > 64 * 1024 + 16 and not self.logged_in and "oversized" not in kind:
            kind += " (pre-login, over 64 KiB)"
        return super().expect_request(kind, length, expect, match, msg_type)

    def sniffed_as_http(self):
        """Whether the server takes this connection for the web API: its first bytes are a request line's
        method and space, as the server judges them."""
        first = b"".join(data for _, data in self.writes)[:8]
        return re.match(rb"[!#$%&'*+\-.^_`|~0-9A-Za-z]+ ", first) is not None

    def parse(self):
        if self.answered_in_http or (self.input.startswith(b"HTTP/1.") and self.sniffed_as_http()):
            # A request line sent as garbage makes it a web connection: all that comes back is HTTP.
            self.answered_in_http = True
            for request in self.pending:
                if not request.done:
                    request.outcome, request.status = "answered", "HTTP"
            self.pending = []
            del self.input[:]
            return
        while len(self.input) >= 16:
            length, checksum = struct.unpack_from("<ii", self.input, 8)
            if not self.input.startswith(SIGNATURE) or length < 2 or length > MAX_FRAME:
                self.garbled("bytes outside a frame, or a frame header that no frame has", bytes(self.received))
                return
            if len(self.input) < 16 + length:
                return
            payload = bytes(self.input[16:16 + length])
            del self.input[:16 + length]
            if frame_checksum(payload) != checksum:
                self.garbled("a frame whose checksum does not match", bytes(self.received))
                return
            msg_type = struct.unpack_from("<H", payload)[0]
            body = payload[2:]
            if msg_type == COMPRESSION_MARK:
                if len(payload) < 8:
                    self.garbled("a compressed payload without type or body", bytes(self.received))
                    return
                msg_type = struct.unpack_from("<H", payload, 2)[0]
                try:
                    body = zlib.decompress(payload[8:])
                except zlib.error:
                    self.garbled("a compressed payload that does not inflate", bytes(self.received))
                    return
            items = read_items(body)
            if items is None:
                self.garbled("a payload of type %d that is no argument list" % msg_type, bytes(self.received))
                return
            self.on_message(msg_type, items)

    def on_message(self, msg_type, items):
        if msg_type == T_SERVER_ERROR_EVENT:
            self.on_refusal(items[0][1] if items and items[0][0] == 26 else "")
        elif items and items[0][0] == 6:
            for request in self.pending + self.guessed:
                if request.match == (msg_type, items[0][1]) and (not request.done or request in self.guessed):
                    if request in self.guessed:
                        # Its own answer came after all: the event it was given belongs to another.
                        self.guessed.remove(request)
                        self.give_refusal()
                    request.outcome = "answered"
                    request.status = self.fuzz.types.name.get(msg_type, str(msg_type))
                    request.items = items
                    break
        self.pending = [r for r in self.pending if not r.done]

    def on_refusal(self, text):
        """A ServerErrorEvent answers the request its text names (by type, and by request id when the text
        has one), else the oldest request in flight whose refusal travels this way: the event of a later
        request may come before the answer of an earlier one (a login, a post held until its commit)."""
        head = text.split(":")[0][:60]
        self.fuzz.recorder.refusals[head] += 1
        self.fuzz.recorder.refusal_example.setdefault(head, ascii(text[:200]))
        # A frame over its bound is refused by a text that names its type: "The message <type> of ..."
        # or "... perform this action: <type>" with no details (a frame refused whole before login).
        named = re.match(r"The message (\w+)() of \d+ bytes is larger", text) or re.search(
            r"(\w+)(?:\[(?:requestId\(\)=(-?\d+))?|$)", text)
        if named:
            name, request_id = named.group(1), named.group(2) or None
            chosen = next((r for r in self.pending if not r.done and self.fuzz.types.name.get(r.msg_type) == name
                           and (request_id is None or (r.match and r.match[1] == int(request_id)))), None)
            if chosen is not None:
                chosen.outcome, chosen.status = "answered", "ServerErrorEvent"
                return
        self.give_refusal()

    def give_refusal(self):
        """An event that names no request goes to the oldest one in flight that may be refused so; a guess,
        taken back when that request's own answer comes."""
        chosen = next((r for r in self.pending if not r.done and self.fuzz.types.refused_by_event(r.msg_type)), None)
        if chosen is not None:
            chosen.outcome, chosen.status = "answered", "ServerErrorEvent"
            self.guessed.append(chosen)
            del self.guessed[:-32]

    async def request(self, msg_type, body, kind, raw=None, request_id=None):
        """Sends one request (its frame, or the given bytes) and notes which response answers it."""
        data = frame(payload_of(msg_type, body)) if raw is None else raw
        return await self.send(data, kind, "answer", self.fuzz.response_match(msg_type, request_id), msg_type)

    async def droppable(self, data, kind, msg_type=None, request_id=None):
        """Bytes the protocol may rightly drop, sent with a fence behind them."""
        request = await self.send(data, kind, "fence", self.fuzz.response_match(msg_type, request_id))
        await self.fence([request])

    async def fence(self, before):
        """A ping behind frames that may be dropped: once it is answered, what came before was handled."""
        self.fuzz.recorder.fences += 1
        rid = self.next_id()
        ping = Request("fence", self, "answer", self.sent, self.sent)
        ping.match = (T_PING + 1, rid)
        self.pending.append(ping)
        await self.write(frame(payload_of(T_PING, Items().int32(rid).int64(0).int16(0).bytes())))
        await self.settle([ping])
        for request in before:
            if request.done:
                continue
            if ping.outcome == "answered":
                request.outcome = "ignored"
            elif self.closed:
                request.outcome = "closed"
        late = [r for r in before if not r.done]
        if late:
            await self.fuzz.judge_late(self, late)


class WebConn(Conn):
    """HTTP/1.1: responses read in order and matched to the requests in the order they were sent."""

    def __init__(self, fuzz, label, recorded=True):
        super().__init__(fuzz, label, recorded)
        self.upgraded = False
        self.head = None
        self.body_mode = None
        self.body_left = 0
        self.body = bytearray()
        self.methods = collections.deque()
        self.requests_sent = 0

    def expect_http(self, kind, length, method, expect="answer"):
        self.requests_sent += 1
        if expect != "abandon":
            self.methods.append(method)
        return self.expect_request(kind, length, expect)

    async def http(self, data, kind, method, expect="answer"):
        request = self.expect_http(kind, len(data), method, expect)
        await self.write(data)
        return request

    def parse(self):
        while not self.broken and not self.upgraded:
            if self.head is None:
                end = self.input.find(b"\r\n\r\n")
                if end < 0:
                    if len(self.input) > 65536:
                        self.garbled("an answer head without end", bytes(self.received))
                    return
                lines = bytes(self.input[:end]).split(b"\r\n")
                del self.input[:end + 4]
                match = re.match(rb"HTTP/1\.[01] (\d{3})( |$)", lines[0])
                if not match:
                    self.garbled("an answer that does not begin with a status line", bytes(self.received))
                    return
                status = int(match.group(1))
                headers = {}
                for line in lines[1:]:
                    name, sep, value = line.partition(b":")
                    if not sep:
                        self.garbled("an answer header line without colon", bytes(self.received))
                        return
                    headers[name.strip().lower()] = value.strip()
                self.head = (status, headers)
                method = self.methods[0] if self.methods else b"GET"
                if status == 101:
                    self.complete()
                    self.upgraded = True
                    return
                if 100 <= status < 200:
                    self.head = None
                    continue
                # The server takes a method's name in any case ("head" is served as HEAD).
                if method.upper() == b"HEAD" or status in (204, 304):
                    self.body_mode, self.body_left = "length", 0
                elif b"chunked" in headers.get(b"transfer-encoding", b"").lower():
                    self.body_mode, self.body_left = "chunked", 0
                elif b"content-length" in headers:
                    try:
                        self.body_left = int(headers[b"content-length"])
                    except ValueError:
                        self.garbled("an answer with a Content-Length that is no number", bytes(self.received))
                        return
                    self.body_mode = "length"
                else:
                    self.body_mode = "close"
            if self.body_mode == "length":
                take = min(self.body_left, len(self.input))
                if len(self.body) < 4 << 20:
                    self.body += self.input[:take]
                del self.input[:take]
                self.body_left -= take
                if self.body_left > 0:
                    return
                self.complete()
            elif self.body_mode == "chunked":
                if not self.parse_chunk():
                    return
            else:
                self.body += self.input
                del self.input[:]
                return

    def parse_chunk(self):
        if self.body_left > 0:
            take = min(self.body_left, len(self.input))
            self.body += self.input[:take]
            del self.input[:take]
            self.body_left -= take
            if self.body_left > 0:
                return False
            if len(self.input) < 2:
                self.body_left = -2
                return False
            del self.input[:2]
            return True
        if self.body_left == -2:
            if len(self.input) < 2:
                return False
            del self.input[:2]
            self.body_left = 0
        end = self.input.find(b"\r\n")
        if end < 0:
            return False
        try:
            size = int(bytes(self.input[:end]).split(b";")[0], 16)
        except ValueError:
            self.garbled("a chunk size that is no number", bytes(self.received))
            return False
        del self.input[:end + 2]
        if size == 0:
            end = self.input.find(b"\r\n")
            if end < 0:
                return False
            del self.input[:end + 2]
            self.complete()
            return True
        self.body_left = size
        return True

    def complete(self):
        status, headers = self.head
        body = bytes(self.body)
        self.head, self.body_mode, self.body = None, None, bytearray()
        if self.methods:
            self.methods.popleft()
        self.fuzz.recorder.statuses[status] += 1
        for request in self.pending:
            if not request.done:
                request.outcome = "answered"
                request.status = status
                request.body = body
                if status >= 500:
                    self.fuzz.recorder.server_errors[request.kind] += 1
                    self.fuzz.recorder.server_error_example.setdefault(request.kind, body[:160])
                break
        self.pending = [r for r in self.pending if not r.done]
        if b"json" in headers.get(b"content-type", b"") and body:
            try:
                self.fuzz.world.learn(json.loads(body))
            except ValueError:
                pass

    def on_closed(self):
        if self.head is not None and self.body_mode == "close":
            self.complete()
        super().on_closed()


# ---------------------------------------------------------------------------------------------
# The server under test

class Server:
    def __init__(self, binary, work, out, port, recorder):
        self.binary = binary
        self.work = work
        self.out = out
        self.port = port
        self.recorder = recorder
        self.storage = os.path.join(work, "storage")
        self.process = None
        self.log_path = None
        self.instance = 0
        self.scanned = set()

    def prepare_storage(self):
        """A new storage folder whose database has push notifications off before the server first opens it."""
        os.makedirs(self.storage)
        database = sqlite3.connect(os.path.join(self.storage, "pelgar_server_database_v9.db"))
        database.execute("CREATE TABLE IF NOT EXISTS SERVER_PROPERTY (TYPE INTEGER PRIMARY KEY, DATA BLOB)")
        # Type 7 holds the push options: one Bool item, false.
        database.execute("INSERT OR REPLACE INTO SERVER_PROPERTY (TYPE, DATA) VALUES (7, ?)", (b"\x01\x00",))
        database.commit()
        database.close()

    def start(self, timeout=600):
        self.instance += 1
        self.recorder.server_starts += 1
        self.log_path = os.path.join(self.out, "server-%d.log" % self.instance)
        home = os.path.join(self.work, "home")
        tmp = os.path.join(self.work, "tmp")
        os.makedirs(home, exist_ok=True)
        os.makedirs(tmp, exist_ok=True)
        env = dict(os.environ, HOME=home, TMPDIR=tmp, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home, XDG_CACHE_HOME=home)
        log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [self.binary, "--listen", "%s:%d" % (HOST, self.port), "--storage-dir", self.storage],
            stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, cwd=self.work, env=env)
        log.close()
        deadline = now() + timeout
        while now() < deadline:
            if READY_LINE in self.log_text():
                return True
            if self.process.poll() is not None:
                break
            time.sleep(0.2)
        return False

    def log_text(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def running(self):
        return self.process is not None and self.process.poll() is None

    def scan_log(self):
        """Sanitizer reports and push attempts in the log of the current instance, once."""
        if self.log_path in self.scanned:
            return
        self.scanned.add(self.log_path)
        text = self.log_text()
        for marker in SANITIZER_MARKERS:
            index = text.find(marker)
            if index >= 0:
                excerpt = text[max(0, text.rfind("\n", 0, index) + 1):][:400].strip()
                self.recorder.finding("sanitizer", "%s in %s: %s" % (marker, self.log_path, excerpt.splitlines()[0]),
                                      [self.log_path])
                break
        for marker in PUSH_MARKERS:
            if marker in text:
                self.recorder.finding("push attempt", "the server tried to reach the push token service",
                                      [self.log_path])
                break

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()

    def stop(self, timeout=300):
        """SIGTERM, then the exit code of a clean stop (0), or a finding."""
        if not self.running():
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.recorder.finding("unclean exit", "no exit %d s after SIGTERM" % timeout, [self.log_path])
            self.kill()
            return
        if code != 0:
            what = "signal %d" % -code if code < 0 else "exit code %d" % code
            self.recorder.finding("unclean exit", "%s after SIGTERM" % what, [self.log_path])


# ---------------------------------------------------------------------------------------------
# What the clients have learnt of the server's data

class World:
    def __init__(self):
        self.rooms = set()
        self.messages = set()
        self.users = set()
        self.attachments = {}

    def learn(self, value):
        if isinstance(value, dict):
            for key, item in value.items():
                if isinstance(item, int) and not isinstance(item, bool) and item > 0:
                    if key == "roomId":
                        self.rooms.add(item)
                    elif key in ("messageId", "textMessageId", "parentMessageId"):
                        self.messages.add(item)
                    elif key == "userId":
                        self.users.add(item)
                    elif key == "attachmentId":
                        self.attachments.setdefault(item, value.get("fileName") or "file")
                else:
                    self.learn(item)
        elif isinstance(value, list):
            for item in value:
                self.learn(item)

    def pick(self, rng, pool, extra=()):
        """One of the ids learnt (or the extras), drawn with the same randomness however many there are."""
        choices = sorted(pool) + list(extra)
        draw = rng.getrandbits(32)
        return choices[draw % len(choices)] if choices else 1 + draw % 20

    def pick_own(self, rng, own, pool, share, extra=()):
        """One of the client's own ids with that share, else any: as much randomness either way."""
        use_own = rng.random() < share
        draw = self.pick(rng, pool, extra)
        return own[rng.getrandbits(32) % len(own)] if use_own and own else draw


INTERESTING_INTS = [0, 1, -1, 2, 255, 256, 65535, 65536, 0x7FFFFFFF, -0x80000000, 0x7FFFFFFFFFFFFFFF,
                    -0x8000000000000000, 8 * 1024 * 1024, 8 * 1024 * 1024 + 1]


def random_text(rng, size=None):
    size = rng.choice([0, 1, 5, 40, 300, 5000]) if size is None else size
    alphabet = "abc XYZ 123 <b>*_`#\"'\\ äöü ✓ 😀 \t\n\r\x00"
    return "".join(rng.choice(alphabet) for _ in range(size))


def random_bytes(rng, size):
    return rng.getrandbits(8 * size).to_bytes(size, "little") if size else b""


# ---------------------------------------------------------------------------------------------
# The clients

class Client:
    """One client of the run, with a stream of choices of its own drawn from the seed and its name."""

    connection_class = None

    def __init__(self, fuzz, name, user):
        self.fuzz = fuzz
        self.name = name
        self.user = user
        # Connections and the steps on them draw from streams of their own: where the server ends a
        # connection does not shift the steps, and the ids a step chooses from (which depend on what the
        # server handed out so far) do not shift the steps after it.
        self.connection_stream = random.Random("%s:%s:connections" % (fuzz.seed, name))
        self.step_stream = random.Random("%s:%s:steps" % (fuzz.seed, name))
        self.turn()
        self.own_messages = []

    def turn(self, stream=None):
        """The choices of the next step (or, with the connection stream, of the next connection)."""
        self.rng = random.Random((stream or self.step_stream).getrandbits(64))

    async def run(self, until):
        while now() < until and self.fuzz.server_up():
            self.turn(self.connection_stream)
            abort = self.rng.random() < 0.3
            conn = self.connection_class(self.fuzz, self.name)
            if not await conn.open():
                await asyncio.sleep(0.5)
                continue
            try:
                await self.converse(conn, until)
            finally:
                await conn.close(abort=abort)


class NativeClient(Client):
    connection_class = NativeConn

    async def converse(self, conn, until):
        rng = self.rng
        if rng.random() < 0.08:
            await self.garbage_first(conn)
        if rng.random() < 0.9:
            await self.handshake(conn, compress=rng.random() < 0.3)
        if self.user and rng.random() < 0.9 and not conn.stuck:
            await self.login(conn, self.user, ACCOUNTS[self.user])
        for _ in range(rng.randint(1, 14)):
            if now() >= until or conn.closed or conn.stuck or not self.fuzz.server_up():
                return
            self.turn()
            action = self.rng.choices(
                ["request", "batch", "fragmented", "junk-before", "oversized", "payload", "frame", "compressed",
                 "abandon"],
                [40, 5, 5, 5, 4, 20, 12, 4, 5])[0]
            await getattr(self, "do_" + action.replace("-", "_"))(conn)

    # -- the requests

    def build(self, conn):
        """A well-formed request of the subset: (type, body, kind, request id)."""
        rng = self.rng
        world = self.fuzz.world
        rid = conn.next_id()
        menu = ["ping", "user-name-available", "registration-requirements", "handshake", "login", "init-connection",
                "rooms-by-ids", "users-by-ids", "latest-messages", "chart", "search-user", "create-message",
                "delete-message", "presence", "server-health", "logout"]
        weights = [8, 3, 2, 2, 3, 2, 6, 6, 6, 3, 5, 8, 3, 4, 3, 1 if conn.logged_in else 0]
        what = rng.choices(menu, weights)[0]
        head = Items().int32(rid)
        if what == "ping":
            return T_PING, head.int64(rng.choice([0, 1, 123456789])).int16(rng.randrange(0, 2000)), what, rid
        if what == "user-name-available":
            name = rng.choice(["bob", "admin", "nobody", random_text(rng, rng.randint(0, 200))])
            return T_USER_NAME_AVAILABLE, head.string(name), what, rid
        if what == "registration-requirements":
            return T_REGISTRATION_REQUIREMENTS, head, what, rid
        if what == "handshake":
            return T_HANDSHAKE, self.handshake_body(rid, rng.random() < 0.3), what, rid
        if what == "login":
            user = rng.choice(["admin", "bob", "alice", "mallory", ""])
            password = ACCOUNTS.get(user, "x") if rng.random() < 0.5 else random_text(rng, rng.randint(0, 64))
            return T_LOGIN, self.login_body(rid, user, password), "login", rid
        if what == "init-connection":
            session = rng.choice([b"", random_bytes(rng, 32), getattr(self, "session_id", b"")])
            return T_INIT_CONNECTION, head.byte_array(session), what, rid
        if what == "rooms-by-ids":
            ids = [world.pick(rng, world.rooms, [0, -1, 1 << 40]) for _ in range(rng.randint(0, 4))]
            return T_ROOMS_BY_IDS, head.int64_list(ids), what, rid
        if what == "users-by-ids":
            ids = [world.pick(rng, world.users, [0, -5]) for _ in range(rng.randint(0, 4))]
            return T_USERS_BY_IDS, head.int64_list(ids), what, rid
        if what == "latest-messages":
            room = world.pick(rng, world.rooms, [0, -1])
            return (T_LATEST_MESSAGES, head.int64(room).int64(rng.choice([0, 1, -1, 1 << 50]))
                    .int32(rng.choice([0, 1, 10, 500, -1, 0x7FFFFFFF])), what, rid)
        if what == "chart":
            return T_CHART, head.byte_array(rng.choice([b"", random_bytes(rng, 20), random_bytes(rng, 3)])), what, rid
        if what == "search-user":
            return T_SEARCH_USER, head.string(rng.choice(["b", " AL ", "", "%", random_text(rng)])), what, rid
        if what == "create-message":
            room = world.pick(rng, world.rooms, [0, -1])
            parent = rng.choice([0, 0, 0, world.pick(rng, world.messages), -1])
            text = rng.choice(["live fuzz", random_text(rng), "x" * rng.choice([1, 1000, 100000])])
            return (T_CREATE_MESSAGE, head.int64(room).int64(parent).int16(rng.choice([0, 0, 1, 2, 99]))
                    .int8(rng.choice([1, 1, 0, 2, 7])).string(text).byte_array(b""), what, rid)
        if what == "delete-message":
            target = world.pick_own(rng, self.own_messages, world.messages, 0.7, [0, -1])
            return T_DELETE_MESSAGE, head.int64(target), what, rid
        if what == "presence":
            if rng.random() < 0.3:
                return T_PRESENCE, head, what, rid
            return T_PRESENCE, head.int64_list([world.pick(rng, world.users) for _ in range(3)]), what, rid
        if what == "server-health":
            return T_SERVER_HEALTH, head, what, rid
        return T_LOGOUT, head, what, rid

    def handshake_body(self, rid, compress, extra=0):
        # A long list repeats values, which the server's reader folds into its set.
        types = sorted([0, 1, 2, 3, 4, 6, 7, 8, 70] + [9 + at % 300 for at in range(extra)]
                       + ([COMPRESSION_MARK] if compress else []))
        return Items().int32(rid).int32(PROTOCOL_VERSION).string(HOST).uint16(self.fuzz.port).int16_list(types)

    def login_body(self, rid, user, password, client_type=1):
        return Items().int32(rid).string(user).string(password).int8(client_type).string("").boolean(True)

    def note_answer(self, conn, request, msg_type):
        """Keeps what later requests use: the session, own messages, the login state."""
        items = getattr(request, "items", None)
        if request.outcome != "answered" or not items:
            return
        if msg_type == T_LOGIN and len(items) >= 4 and items[1][0] == 2:
            conn.logged_in = items[1][1] == 0 or conn.logged_in
            if items[1][1] == 0 and items[2][0] == 24:
                self.session_id = items[2][1]
        elif msg_type == T_CREATE_MESSAGE and len(items) >= 3 and items[2][0] == 8 and items[2][1] > 0:
            self.own_messages.append(items[2][1])
            self.fuzz.world.messages.add(items[2][1])
            del self.own_messages[:-50]
        elif msg_type == T_LOGOUT:
            conn.logged_in = False

    async def handshake(self, conn, compress):
        rid = conn.next_id()
        request = await conn.request(T_HANDSHAKE, self.handshake_body(rid, compress).bytes(), "native handshake",
                                     request_id=rid)
        await conn.wait([request])

    async def login(self, conn, user, password):
        rid = conn.next_id()
        request = await conn.request(T_LOGIN, self.login_body(rid, user, password).bytes(), "native login",
                                     request_id=rid)
        await conn.wait([request])
        self.note_answer(conn, request, T_LOGIN)

    async def garbage_first(self, conn):
        """Bytes that are no frame as a connection's first: HTTP-like or random; a ping behind them must pass."""
        rng = self.rng
        junk = rng.choice([b"get / HTTP/1.1\r\nHost: x\r\n\r\n", b"FOO /api/v1/status HTTP/1.1\r\n\r\n",
                           b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", random_bytes(rng, rng.randint(1, 3000))])
        junk = junk.replace(SIGNATURE, b"")
        await conn.droppable(junk, "native mutated:garbage-first")

    async def do_request(self, conn):
        msg_type, body, what, rid = self.build(conn)
        request = await conn.request(msg_type, body.bytes(), "native " + what, request_id=rid)
        await conn.wait([request])
        self.note_answer(conn, request, msg_type)

    async def do_batch(self, conn):
        """Several whole frames in one write, each answered in turn."""
        requests, data = [], b""
        built = [self.build(conn) for _ in range(self.rng.randint(2, 5))]
        for msg_type, body, what, rid in built:
            data += frame(payload_of(msg_type, body.bytes()))
        for msg_type, body, what, rid in built:
            requests.append((msg_type, conn.expect_request("native batched " + what, len(data), "answer",
                                                           self.fuzz.response_match(msg_type, rid), msg_type)))
        await conn.write(data)
        await conn.wait([r for _, r in requests])
        for msg_type, request in requests:
            self.note_answer(conn, request, msg_type)

    async def do_fragmented(self, conn):
        """One frame in pieces, with pauses between them."""
        msg_type, body, what, rid = self.build(conn)
        data = frame(payload_of(msg_type, body.bytes()))
        cuts = sorted(self.rng.sample(range(1, len(data)), min(len(data) - 1, self.rng.randint(1, 4))))
        pieces = [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]
        request = conn.expect_request("native fragmented " + what, len(data), "answer",
                                      self.fuzz.response_match(msg_type, rid), msg_type)
        for index, piece in enumerate(pieces):
            if index:
                await asyncio.sleep(self.rng.uniform(0, 0.3))
            await conn.write(piece)
        await conn.wait([request])
        self.note_answer(conn, request, msg_type)

    async def do_junk_before(self, conn):
        """Bytes without a signature ahead of a whole frame: the reader skips them and answers the frame."""
        junk = random_bytes(self.rng, self.rng.randint(1, 2000)).replace(SIGNATURE, b"").replace(b"ROVO", b"")
        msg_type, body, what, rid = self.build(conn)
        request = await conn.request(msg_type, body.bytes(), "native junk-before " + what,
                                     raw=junk + frame(payload_of(msg_type, body.bytes())), request_id=rid)
        await conn.wait([request])
        self.note_answer(conn, request, msg_type)

    async def do_oversized(self, conn):
        """Well-formed requests larger than any a client sends before login, but within a frame's limit."""
        rng = self.rng
        rid = conn.next_id()
        what = rng.choice(["login", "handshake", "user-name-available", "ping-with-trailing-items"])
        size = rng.choice([70 * 1024, 300 * 1024, 1024 * 1024])
        if what == "login":
            msg_type, body = T_LOGIN, self.login_body(rid, "bob", "p" * size)
        elif what == "handshake":
            msg_type, body = T_HANDSHAKE, self.handshake_body(rid, False, extra=size // 2)
        elif what == "user-name-available":
            msg_type, body = T_USER_NAME_AVAILABLE, Items().int32(rid).string("n" * size)
        else:
            # Items after the last one a request reads are no error.
            msg_type, body = T_PING, Items().int32(rid).int64(0).int16(0).byte_array(b"\x00" * size)
        state = "logged-in" if conn.logged_in else "pre-login"
        request = await conn.request(msg_type, body.bytes(), "native oversized %s %s" % (state, what),
                                     request_id=rid)
        await conn.wait([request])
        self.note_answer(conn, request, msg_type)

    def safe_type(self, payload, original_type):
        """The payload with its type put back when a mutation made it a request the fuzz must not send."""
        at = 2 if len(payload) >= 4 and struct.unpack_from("<H", payload)[0] == COMPRESSION_MARK else 0
        if len(payload) < at + 2:
            return payload
        msg_type = struct.unpack_from("<H", payload, at)[0]
        if self.fuzz.types.is_request(msg_type) and msg_type not in SAFE_REQUESTS:
            payload = payload[:at] + struct.pack("<H", original_type) + payload[at + 2:]
        return payload

    def mutate_payload(self, payload):
        rng = self.rng
        body = bytearray(payload[2:])
        how = rng.choice(["truncate", "flip", "int32", "insert", "trailing", "random-body", "type",
                          "nested", "negative-length", "empty"])
        if how == "truncate" and body:
            body = body[:rng.randrange(len(body))]
        elif how == "flip" and body:
            for _ in range(rng.randint(1, 4)):
                body[rng.randrange(len(body))] ^= 1 << rng.randrange(8)
        elif how == "int32" and len(body) >= 4:
            at = rng.randrange(len(body) - 3)
            body[at:at + 4] = struct.pack("<I", rng.choice(INTERESTING_INTS) & 0xFFFFFFFF)
        elif how == "insert":
            at = rng.randrange(len(body) + 1)
            body[at:at] = random_bytes(rng, rng.randint(1, 16))
        elif how == "trailing":
            body += Items().int64(rng.choice(INTERESTING_INTS)).string(random_text(rng)).bytes()
        elif how == "random-body":
            body = bytearray(random_bytes(rng, rng.randint(0, 200)))
        elif how == "type":
            payload = struct.pack("<H", rng.choice([0, 2, 5, 70, 381, 1000, 30000, 65535, rng.randrange(65536)])) \
                + payload[2:]
        elif how == "nested":
            body = bytearray(payload[2:8] + nested_arg_lists(rng.choice([100, 5000, 60000, 200000])))
        elif how == "negative-length":
            body += b"\x18" + struct.pack("<i", rng.choice([-1, -0x80000000])) + b"abc"
        else:
            body = bytearray()
        if how != "type":
            payload = payload[:2] + bytes(body)
        return how, payload

    async def do_payload(self, conn):
        """A whole frame around a changed payload: answered, or dropped as no message."""
        msg_type, body, what, rid = self.build(conn)
        original = payload_of(msg_type, body.bytes())
        how, payload = self.mutate_payload(original)
        payload = self.safe_type(payload, msg_type)
        await conn.droppable(frame(payload), "native mutated:%s" % how, msg_type, rid)

    async def do_frame(self, conn):
        """Broken framing: the protocol drops such bytes, and a ping behind them is answered."""
        rng = self.rng
        msg_type, body, what, rid = self.build(conn)
        payload = payload_of(msg_type, body.bytes())
        how = rng.choice(["bad-checksum", "bad-signature", "negative-length", "length-over-limit",
                          "length-over-limit-with-payload", "short-length", "long-length-filled",
                          "empty-payload", "one-byte-payload", "exact-limit", "limit-plus-one"])
        if how == "bad-checksum":
            data = frame(payload, checksum=frame_checksum(payload) ^ 1)
        elif how == "bad-signature":
            data = frame(payload, signature=b"ROVOVOZ;")
        elif how == "negative-length":
            data = frame(b"", length=rng.choice([-1, -16, -0x80000000]), checksum=0)
        elif how == "length-over-limit":
            data = frame(b"", length=rng.choice([MAX_FRAME + 1, 0x7FFFFFFF]), checksum=0)
        elif how == "length-over-limit-with-payload":
            data = frame(payload, length=MAX_FRAME + 1)
        elif how == "short-length":
            data = frame(payload, length=max(0, len(payload) - rng.randint(1, len(payload))))
        elif how == "long-length-filled":
            extra = rng.randint(1, 4000)
            data = frame(payload, length=len(payload) + extra) + b"\x00" * extra
        elif how == "empty-payload":
            data = frame(b"")
        elif how == "one-byte-payload":
            data = frame(b"\x03")
        elif how == "exact-limit":
            # A payload of exactly the limit is read; its type reads, its body is no list.
            data = frame(payload_of(T_PING, b"\xff" * (MAX_FRAME - 2)))
        else:
            data = frame(payload_of(T_PING, b"\xff" * (MAX_FRAME - 1)))
        await conn.droppable(data, "native mutated:%s" % how)

    async def do_compressed(self, conn):
        rng = self.rng
        msg_type, body, what, rid = self.build(conn)
        how = rng.choice(["valid", "valid", "corrupt", "declared-huge", "bomb", "mark-twice", "short"])
        body = body.bytes()
        if how == "valid":
            if len(body) > 64 * 1024 and not conn.logged_in:
                what += " (pre-login, inflates over 64 KiB)"
            request = await conn.request(msg_type, b"", "native compressed " + what,
                                         raw=frame(compressed_payload(msg_type, body)), request_id=rid)
            await conn.wait([request])
            self.note_answer(conn, request, msg_type)
            return
        if how == "corrupt":
            payload = bytearray(compressed_payload(msg_type, body))
            for _ in range(3):
                at = rng.randrange(8, len(payload))
                payload[at] ^= 0xFF
            payload = bytes(payload)
        elif how == "declared-huge":
            payload = compressed_payload(msg_type, body, declared=0x7FFFFFFF)
        elif how == "bomb":
            payload = compressed_payload(msg_type, body + b"\x00" * (MAX_FRAME + 1))
        elif how == "mark-twice":
            payload = struct.pack("<HH", COMPRESSION_MARK, COMPRESSION_MARK) + body
        else:
            payload = struct.pack("<HH", COMPRESSION_MARK, msg_type) + b"\x00\x00"
        await conn.droppable(frame(payload), "native mutated:compressed-%s" % how, msg_type, rid)

    async def do_abandon(self, conn):
        """Requests the client does not wait for: the connection goes at once, or after part of a frame."""
        rng = self.rng
        msg_type, body, what, rid = self.build(conn)
        data = frame(payload_of(msg_type, body.bytes()))
        how = rng.choice(["whole", "truncated-frame", "header-only"])
        if how == "truncated-frame":
            data = data[:rng.randrange(1, len(data))]
        elif how == "header-only":
            data = data[:16]
        await conn.send(data, "native abandoned:%s %s" % (how, what), "abandon")
        if rng.random() < 0.5:
            await asyncio.sleep(rng.uniform(0, 0.05))
        await conn.close(abort=rng.random() < 0.5)


# ---------------------------------------------------------------------------------------------
# The web clients

class WebRequest:
    def __init__(self, method, target, headers=None, body=b"", kind=""):
        self.method = method
        self.target = target
        self.version = b"HTTP/1.1"
        self.headers = list(headers or [])
        self.body = body
        self.kind = kind

    def header(self, name, value):
        self.headers = [(n, v) for n, v in self.headers if n.lower() != name.lower()]
        self.headers.append((name, value))

    def bytes(self):
        head = [self.method + b" " + self.target + b" " + self.version]
        head += [n + b": " + v for n, v in self.headers]
        return b"\r\n".join(head) + b"\r\n\r\n" + self.body


def multipart_body(rng, boundary, content, files, json_type=b"application/json"):
    parts = []
    if content is not None:
        parts.append(b"Content-Disposition: form-data; name=\"message\"\r\nContent-Type: " + json_type
                     + b"\r\n\r\n" + content)
    for name, data, checksum in files:
        head = b"Content-Disposition: form-data; name=\"file\"; filename=\"" + name + b"\"\r\n" \
            + b"Content-Type: application/octet-stream\r\n"
        if checksum is not None:
            head += b"Content-SHA1: " + checksum + b"\r\n"
        parts.append(head + b"\r\n" + data)
    if not parts:
        return b"--" + boundary + b"--\r\n"
    return b"".join(b"--" + boundary + b"\r\n" + part + b"\r\n" for part in parts[:-1]) \
        + b"--" + boundary + b"\r\n" + parts[-1] + b"\r\n--" + boundary + b"--\r\n"


class WebClient(Client):
    connection_class = WebConn

    def __init__(self, fuzz, name, user):
        super().__init__(fuzz, name, user)
        self.session = None

    async def converse(self, conn, until):
        for index in range(self.rng.randint(1, 8)):
            if now() >= until or conn.closed or conn.stuck or not self.fuzz.server_up():
                return
            self.turn()
            action = self.rng.choices(["call", "mutated", "pipelined", "fragmented", "abandon", "upgrade", "login"],
                                 [50, 28, 5, 4, 6, 3, 4])[0]
            if action == "upgrade" and index > 0:
                action = "call"
            keep = True
            if action == "call":
                keep = await self.one(conn, self.call(conn), "answer")
            elif action == "mutated":
                request = self.call(conn)
                data, expect, label = self.mutate(request, fresh=conn.requests_sent == 0)
                keep = await self.send(conn, data, "web mutated:" + label, expect, request.method)
            elif action == "pipelined":
                keep = await self.pipelined(conn)
            elif action == "fragmented":
                keep = await self.fragmented(conn)
            elif action == "abandon":
                await self.abandon(conn)
                keep = False
            elif action == "upgrade":
                await self.upgrade(conn)
                keep = False
            else:
                keep = await self.one(conn, self.login_request(), "answer")
            if not keep:
                return

    def auth(self, request):
        rng = self.rng
        if self.user is None:
            if rng.random() < 0.3:
                request.header(b"Authorization", rng.choice(
                    [b"Basic " + base64.b64encode(b"admin:wrong"), b"Bearer 00", b"Basic", b"Bearer"]))
            return
        how = rng.choices(["basic", "bearer", "cookie"], [50, 25, 25])[0]
        if how != "basic" and self.session is None:
            how = "basic"
        if how == "basic":
            credentials = ("%s:%s" % (self.user, ACCOUNTS[self.user])).encode()
            request.header(b"Authorization", b"Basic " + base64.b64encode(credentials))
        elif how == "bearer":
            request.header(b"Authorization", b"Bearer " + self.session)
        else:
            request.header(b"Cookie", b"PelgarUserSessionId=" + self.session)

    def base(self, method, target, body=b"", content_type=None, kind=""):
        request = WebRequest(method, target, [(b"Host", ("%s:%d" % (HOST, self.fuzz.port)).encode()),
                                              (b"User-Agent", b"live-fuzz"), (b"Accept", b"*/*"),
                                              (b"Connection", b"keep-alive")], body, kind)
        if content_type is not None:
            request.header(b"Content-Type", content_type)
        if body or method in (b"POST", b"PUT", b"DELETE", b"PATCH"):
            request.header(b"Content-Length", str(len(body)).encode())
        return request

    def login_request(self):
        rng = self.rng
        user = self.user or rng.choice(["admin", "nobody"])
        password = ACCOUNTS.get(user, "x") if rng.random() < 0.8 else "wrong"
        body = json.dumps({"userName": user, "password": password}).encode()
        return self.base(b"POST", b"/api/v1/login", body, b"application/json", "web POST login")

    def call(self, conn):
        """A well-formed call of the API's list, or of its static files."""
        rng = self.rng
        world = self.fuzz.world
        what = rng.choices(
            ["status", "rooms", "users", "server-health", "messages", "comments", "post-message", "post-comment",
             "read", "delete", "attachment", "attachment-file", "user-avatar", "room-avatar", "share-files",
             "attach-files", "logout", "static", "options", "head"],
            [8, 8, 6, 3, 8, 4, 8, 4, 5, 3, 4, 4, 3, 3, 6, 3, 1, 3, 2, 2])[0]
        room = world.pick(rng, world.rooms)
        message = world.pick_own(rng, self.own_messages, world.messages, 0.5)
        json_type = b"application/json"
        if what in ("status", "rooms", "users", "server-health"):
            request = self.base(b"GET", b"/api/v1/" + what.encode())
        elif what == "messages":
            query = rng.choice([b"", b"?limit=5", b"?direction=back&limit=500", b"?cursor=%d&limit=20" % message])
            request = self.base(b"GET", b"/api/v1/rooms/%d/messages%s" % (room, query))
        elif what == "comments":
            request = self.base(b"GET", b"/api/v1/messages/%d/comments" % message)
        elif what == "post-message":
            body = json.dumps({"content": rng.choice(["web fuzz", random_text(rng)])}).encode()
            request = self.base(b"POST", b"/api/v1/rooms/%d/messages" % room, body, json_type)
        elif what == "post-comment":
            body = json.dumps({"content": random_text(rng)}).encode()
            request = self.base(b"POST", b"/api/v1/messages/%d/comments" % message, body, json_type)
        elif what == "read":
            request = self.base(b"POST", b"/api/v1/messages/%d/read" % message)
        elif what == "delete":
            request = self.base(b"DELETE", b"/api/v1/messages/%d" % message)
        elif what in ("attachment", "attachment-file"):
            attachment = world.pick(rng, world.attachments)
            target = b"/api/v1/attachments/%d" % attachment
            if what == "attachment-file":
                name = world.attachments.get(attachment, "file")
                target += b"/" + name.encode("utf-8").replace(b" ", b"%20").replace(b"/", b"%2F")
            request = self.base(b"GET", target)
            if what == "attachment-file" and rng.random() < 0.5:
                request.header(b"Range", rng.choice([b"bytes=0-10", b"bytes=5-", b"bytes=-3", b"bytes=0-0"]))
        elif what == "user-avatar":
            request = self.base(b"GET", b"/api/v1/users/%d/avatar.jpg" % world.pick(rng, world.users))
        elif what == "room-avatar":
            request = self.base(b"GET", b"/api/v1/rooms/%d/avatar.jpg" % room)
        elif what in ("share-files", "attach-files"):
            boundary = b"liveFuzz%016x" % rng.getrandbits(64)
            files = []
            for index in range(rng.choice([0, 1, 1, 2, 3])):
                data = random_bytes(rng, rng.choice([0, 10, 1000, 70000, 300000]))
                checksum = rng.choice([None, hashlib.sha1(data).hexdigest().encode(), b"00" * 20])
                files.append((b"f%d.bin" % index, data, checksum))
            content = json.dumps({"content": "upload"}).encode()
            body = multipart_body(rng, boundary, content if what == "share-files" else None, files)
            if what == "share-files":
                rooms = b"&".join(b"roomId=%d" % world.pick(rng, world.rooms) for _ in range(rng.randint(1, 2)))
                target = b"/api/v1/share-files?" + rooms
            else:
                target = b"/api/v1/messages/%d/attachments" % message
            request = self.base(b"POST", target, body, b"multipart/form-data; boundary=" + boundary)
        elif what == "logout":
            request = self.base(b"POST", b"/api/v1/logout")
        elif what == "static":
            request = self.base(b"GET", rng.choice([b"/", b"/index.html", b"/missing.js", b"/favicon.ico"]))
        elif what == "options":
            request = self.base(b"OPTIONS", b"/api/v1/rooms")
        else:
            request = self.base(b"HEAD", b"/api/v1/status")
        request.kind = "web %s %s" % (request.method.decode(), what)
        self.auth(request)
        if what == "logout" and self.session is not None:
            request.header(b"Authorization", b"Bearer " + self.session)
        return request

    async def one(self, conn, request, expect):
        data = request.bytes()
        return await self.send(conn, data, request.kind, expect, request.method)

    async def send(self, conn, data, kind, expect, method):
        """Sends one request and waits for it; whether the connection may carry the next."""
        if expect == "abandon":
            await conn.http(data, kind, method, "abandon")
            await asyncio.sleep(self.rng.uniform(0, 0.05))
            await conn.close(abort=self.rng.random() < 0.5)
            return False
        request = await conn.http(data, kind, method, expect)
        await conn.wait([request])
        self.note(request)
        return not conn.closed and request.outcome == "answered" and b"keep-alive" in data.split(b"\r\n\r\n")[0]

    def note(self, request):
        body = getattr(request, "body", b"")
        if request.outcome != "answered" or not body:
            return
        try:
            answer = json.loads(body)
        except ValueError:
            return
        if isinstance(answer, dict):
            session = answer.get("userSessionId")
            if isinstance(session, str) and request.kind.endswith("login") and request.status == 200 and self.user:
                self.session = session.encode()
            if request.kind.endswith("logout") and request.status == 200:
                self.session = None
            message = answer.get("messageId")
            if isinstance(message, int) and message > 0:
                self.own_messages.append(message)
                del self.own_messages[:-50]

    def mutate(self, request, fresh):
        """One change of a well-formed request: the bytes, what may be expected of them, and a label."""
        rng = self.rng
        mutations = ["lowercase-method", "unknown-method", "double-space", "missing-version", "extra-part",
                     "lf-only", "long-target", "nul-in-target", "bad-utf8-target", "no-leading-slash",
                     "absolute-uri", "bad-version", "header-no-colon", "header-empty-name", "header-long",
                     "headers-many", "header-bad-utf8", "dup-content-length", "content-length-negative",
                     "content-length-text", "content-length-over-limit", "content-length-short",
                     "content-length-long", "chunked", "no-content-length-with-type", "auth-garbage",
                     "cookie-garbage", "foreign-origin", "weird-range", "weird-query", "weird-path", "json-garbage",
                     "json-deep", "json-huge", "minimal-http10", "multipart-broken", "cr-only", "space-before-colon",
                     "http09", "other-method", "leading-empty-line", "tab-separators", "expect-continue",
                     "folded-header"]
        label = rng.choice(mutations)
        data = None
        expect = "answer"
        m = request
        if label == "lowercase-method":
            m.method = m.method.lower()
        elif label == "unknown-method":
            m.method = rng.choice([b"GETS", b"POSTED", b"DELETEX", b"FOO", b"G"])
        elif label == "double-space":
            data = m.bytes().replace(b" ", b"  ", 1)
        elif label == "missing-version":
            data = m.bytes().replace(b" " + m.version, b"", 1)
        elif label == "extra-part":
            m.version += b" extra"
        elif label == "lf-only":
            data = m.bytes().replace(b"\r\n", b"\n")
        elif label == "cr-only":
            data = m.bytes().replace(b"\r\n", b"\r")
            expect = "abandon"  # no line ever ends
        elif label == "long-target":
            m.target += b"?" + b"a" * rng.choice([20000, 32760, 40000])
        elif label == "nul-in-target":
            m.target += b"%00\x00x"
        elif label == "bad-utf8-target":
            m.target += b"/\xff\xfe\xc3"
        elif label == "no-leading-slash":
            m.target = m.target.lstrip(b"/")
        elif label == "absolute-uri":
            m.target = b"https://127.0.0.1" + m.target
        elif label == "bad-version":
            m.version = rng.choice([b"HTTP/9.9", b"HTTP/1.0", b"", b"\xff", b"HTTP/1.1\x00"])
        elif label == "header-no-colon":
            m.headers.insert(rng.randrange(len(m.headers) + 1), (b"NoColonHere", None))
        elif label == "header-empty-name":
            m.headers.append((b"", b"value"))
        elif label == "header-long":
            m.headers.append((b"X-Long", b"v" * rng.choice([30000, 32767, 40000])))
        elif label == "headers-many":
            m.headers += [(b"X-Many-%d" % i, b"v" * 100) for i in range(rng.choice([50, 400]))]
        elif label == "header-bad-utf8":
            m.headers.append((b"X-\xff", b"\xc3\x28\x00"))
        elif label == "dup-content-length":
            # Neither value asks for more bytes than come, whichever of the two the server reads.
            m.headers.append((b"Content-Length", b"%d" % max(0, len(m.body) + rng.choice([-2, -1, 0]))))
        elif label == "content-length-negative":
            m.header(b"Content-Length", rng.choice([b"-1", b"-5", b"-9223372036854775808"]))
        elif label == "content-length-text":
            value = rng.choice([b"abc", b" 10", b"0x10", b"1e3", b"", b"99999999999999999999999"])
            m.header(b"Content-Length", value)
            # As many bytes as a lenient reading of the value asks for, so that the request is whole either way.
            m.body += b"x" * max(0, {b" 10": 10, b"0x10": 16}.get(value, 0) - len(m.body))
        elif label == "content-length-over-limit":
            m.header(b"Content-Length", rng.choice([b"209715201", b"9223372036854775807"]))
            if any(n == b"Content-Type" and v.startswith(b"multipart/") for n, v in m.headers):
                expect = "abandon"  # an upload has no size limit: its body is waited for
        elif label == "content-length-short":
            if m.body:
                m.header(b"Content-Length", b"%d" % rng.randrange(len(m.body)))
        elif label == "content-length-long":
            m.header(b"Content-Length", b"%d" % (len(m.body) + rng.randint(1, 100000)))
            expect = "abandon"  # a body that never comes whole
        elif label == "chunked":
            m.header(b"Transfer-Encoding", b"chunked")
            m.headers = [(n, v) for n, v in m.headers if n != b"Content-Length"]
            m.body = b"%x\r\n%s\r\n0\r\n\r\n" % (len(m.body), m.body) if m.body else b"0\r\n\r\n"
        elif label == "no-content-length-with-type":
            m.headers = [(n, v) for n, v in m.headers if n != b"Content-Length"]
            m.header(b"Content-Type", b"application/json")
        elif label == "auth-garbage":
            m.header(b"Authorization", rng.choice([
                b"Basic !!!", b"Basic " + base64.b64encode(b"nocolon"), b"Bearer zz", b"Bearer abc",
                b"Bearer " + b"ab" * 5000, b"Basic " + base64.b64encode(b":"), b"Digest x", b"Basic " + b"A" * 20000,
                b"Basic " + base64.b64encode(b"admin:" + b"a" * 3000)]))
        elif label == "cookie-garbage":
            m.header(b"Cookie", rng.choice([b"PelgarUserSessionId=zz", b"PelgarUserSessionId=", b"=; ;;=",
                                            b"PelgarUserSessionId=00; PelgarUserSessionId=ff",
                                            b"PelgarUserSessionId=" + b"a" * 9999]))
        elif label == "foreign-origin":
            m.header(b"Origin", rng.choice([b"https://evil.example", b"null", b"https://127.0.0.1:1", b"\xff"]))
        elif label == "weird-range":
            m.header(b"Range", rng.choice([b"bytes=5-2", b"bytes=-0", b"bytes=99999999999-", b"bytes=0-1,3-4",
                                           b"bytes=-99999999999999999999", b"lines=1-2", b"bytes="]))
        elif label == "weird-query":
            m.target = m.target.split(b"?")[0] + rng.choice([
                b"?limit=-1", b"?limit=99999999999999999999", b"?cursor=abc", b"?direction=sideways",
                b"?roomId=&roomId=x", b"?%zz=%", b"?limit=1&limit=2", b"?" + b"&" * 1000,
                b"?cursor=-9223372036854775808"])
        elif label == "weird-path":
            m.target = rng.choice([
                b"/api/v1/rooms/99999999999999999999/messages", b"/api/v1/rooms/-1/messages",
                b"/api/v1/rooms/0/messages", b"/../../../../etc/passwd", b"//api/v1/status", b"/api/v1/", b"/api/v",
                b"/api/v2/status", b"/api/v1/attachments/1/..%2F..%2Fetc%2Fpasswd", b"/%2e%2e/%2e%2e/etc/passwd",
                b"/api/v1/users/1/avatarXjpg", b"/api/v1/messages/1/attachments/../read", b"/" + b"a/" * 3000,
                b"/api/v1/events/", b"/api/v1/events?x=1"])
        elif label == "json-garbage":
            body = rng.choice([b"{", b"[]", b"\"x\"", b"null", b"{\"content\": 5}", b"{\"content\": null}",
                               b"{\"userName\": [], \"password\": {}}", b"\xff\xfe", b"{\"content\": \"\\ud800\"}",
                               b"{\"content\": \"a\"" + b", \"content\": \"b\"" * 100 + b"}"])
            m.body = body
        elif label == "json-deep":
            depth = rng.choice([1000, 100000])
            m.body = b"[" * depth + b"]" * depth
        elif label == "json-huge":
            m.body = json.dumps({"content": "h" * rng.choice([1 << 20, 5 << 20])}).encode()
        if label.startswith("json-"):
            # Not a multipart body any more: its reader would wait for a delimiter line that never comes.
            m.header(b"Content-Type", b"application/json")
            m.header(b"Content-Length", b"%d" % len(m.body))
        elif label == "minimal-http10":
            data = rng.choice([b"GET / HTTP/1.0\r\n\r\n", b"GET /api/v1/status HTTP/1.0\r\n\r\n"])
        elif label == "http09":
            data = b"GET /\r\n\r\n"
        elif label == "other-method":
            m.method = rng.choice([b"PUT", b"PATCH", b"TRACE", b"CONNECT", b"HEAD", b"OPTIONS", b"DELETE"])
            if m.method == b"CONNECT":
                m.target = b"127.0.0.1:443"
        elif label == "leading-empty-line":
            data = b"\r\n" + m.bytes()
        elif label == "tab-separators":
            data = m.bytes().replace(b" ", b"\t", 2)
        elif label == "expect-continue":
            m.header(b"Expect", b"100-continue")
        elif label == "folded-header":
            m.headers.append((b"X-Folded", b"first\r\n  second line"))
        elif label == "space-before-colon":
            m.headers.append((b"Content-Type ", b"application/json"))
        elif label == "multipart-broken":
            boundary = b"liveFuzzBroken"
            how = rng.choice(["preamble", "part-header-no-colon", "no-final-crlf", "delimiter-then-junk",
                              "empty-boundary", "no-parts", "boundary-quoted", "long-boundary"])
            body = multipart_body(rng, boundary, b"{\"content\": \"x\"}", [(b"a.txt", b"abc", None)])
            content_type = b"multipart/form-data; boundary=" + boundary
            if how == "preamble":
                body = b"preamble\r\n" + body
            elif how == "part-header-no-colon":
                body = body.replace(b"Content-Type: application/octet-stream", b"NoColon", 1)
            elif how == "no-final-crlf":
                body = body[:-2]
                expect = "abandon"
            elif how == "delimiter-then-junk":
                body = body.replace(b"abc", b"ab\r\n--" + boundary + b"XY c", 1)
                expect = "abandon"  # the reader may wait for what such bytes become
            elif how == "empty-boundary":
                content_type = b"multipart/form-data; boundary="
            elif how == "no-parts":
                body = b"--" + boundary + b"--\r\n"
            elif how == "boundary-quoted":
                content_type = b"multipart/form-data; boundary=\"" + boundary + b"\""
            else:
                boundary = b"b" * 5000
                body = multipart_body(rng, boundary, b"{\"content\": \"x\"}", [(b"a", b"abc", None)])
                content_type = b"multipart/form-data; boundary=" + boundary
            m.method, m.target, m.body = b"POST", b"/api/v1/share-files?roomId=%d" % self.fuzz.world.pick(
                rng, self.fuzz.world.rooms), body
            m.header(b"Content-Type", content_type)
            m.header(b"Content-Length", b"%d" % len(body))
            label += ":" + how
        if data is None:
            head = [m.method + b" " + m.target + (b" " + m.version if m.version else b"")]
            head += [n if v is None else n + b": " + v for n, v in m.headers]
            data = b"\r\n".join(head) + b"\r\n\r\n" + m.body
        if fresh and not any(data[:8].startswith(method) for method in HTTP_METHODS):
            # The server takes a connection whose first bytes name no method for the framed protocol; a
            # web client that sent a whole request still waits for an answer or the close.
            label += " (first on its connection)"
        return data, expect, label

    async def pipelined(self, conn):
        """Several requests in one write, some of them broken; each is answered in turn, or the connection
        closes."""
        rng = self.rng
        parts = []
        for index in range(rng.randint(2, 4)):
            request = self.call(conn)
            if rng.random() < 0.3:
                data, expect, label = self.mutate(request, fresh=index == 0 and conn.requests_sent == 0)
                # Only the first request of a connection decides its protocol; its own test is mutate's.
                if expect == "answer" and not label.endswith("(first on its connection)"):
                    parts.append((data, "web pipelined mutated:" + label, request.method))
                    continue
                request = self.call(conn)
            if index and rng.random() < 0.2:
                request.header(b"Connection", b"close")
            parts.append((request.bytes(), "web pipelined " + request.kind[4:], request.method))
        data = b"".join(part for part, _, _ in parts)
        records = [conn.expect_http(kind, len(data), method) for _, kind, method in parts]
        await conn.write(data)
        await conn.wait(records)
        for record in records:
            self.note(record)
        return not conn.closed and all(r.outcome == "answered" for r in records) and \
            b"keep-alive" in parts[-1][0].split(b"\r\n\r\n")[0]

    async def fragmented(self, conn):
        """One request in pieces; the first piece holds the whole method, as a client's first segment does."""
        rng = self.rng
        request = self.call(conn)
        data = request.bytes()
        first = min(len(data), 24)
        cuts = sorted(set(rng.sample(range(first, len(data)), min(max(0, len(data) - first), rng.randint(1, 4)))))
        pieces = [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)]) if a < b]
        record = conn.expect_http("web fragmented " + request.kind[4:], len(data), request.method)
        for index, piece in enumerate(pieces):
            if index:
                await asyncio.sleep(rng.uniform(0, 0.3))
            await conn.write(piece)
        await conn.wait([record])
        self.note(record)
        return not conn.closed and record.outcome == "answered"

    async def abandon(self, conn):
        """A request whose connection goes before the answer: whole, or cut anywhere."""
        rng = self.rng
        request = self.call(conn)
        data = request.bytes()
        how = rng.choice(["whole", "whole", "half-body", "half-head"])
        if how == "half-body" and request.body:
            data = data[:len(data) - rng.randint(1, len(request.body))]
        elif how == "half-head":
            data = data[:rng.randint(8, data.index(b"\r\n\r\n") + 2)]
        else:
            how = "whole"
        await conn.http(data, "web abandoned:%s %s" % (how, request.kind[4:]), request.method, "abandon")
        if rng.random() < 0.7:
            await asyncio.sleep(rng.uniform(0, 0.05))
        await conn.close(abort=rng.random() < 0.5)

    async def upgrade(self, conn):
        """The events channel's opening written by hand, whole or broken; the answer is all that is awaited."""
        rng = self.rng
        key = base64.b64encode(random_bytes(rng, 16))
        headers = [(b"Host", ("%s:%d" % (HOST, self.fuzz.port)).encode()), (b"Upgrade", b"websocket"),
                   (b"Connection", b"Upgrade"), (b"Sec-WebSocket-Key", key), (b"Sec-WebSocket-Version", b"13")]
        if self.session is not None:
            headers.append((b"Cookie", b"PelgarUserSessionId=" + self.session))
        how = rng.choice(["whole", "whole", "no-key", "bad-version", "no-upgrade", "bad-key", "post", "garbage-cookie"])
        if how == "no-key":
            headers = [h for h in headers if h[0] != b"Sec-WebSocket-Key"]
        elif how == "bad-version":
            headers = [(n, b"99" if n == b"Sec-WebSocket-Version" else v) for n, v in headers]
        elif how == "no-upgrade":
            headers = [h for h in headers if h[0] not in (b"Upgrade", b"Connection")]
        elif how == "bad-key":
            headers = [(n, b"short" if n == b"Sec-WebSocket-Key" else v) for n, v in headers]
        elif how == "garbage-cookie":
            headers.append((b"Cookie", b"PelgarUserSessionId=xyz"))
        method = b"POST" if how == "post" else b"GET"
        request = WebRequest(method, EVENTS_PATH.encode(), headers)
        await self.send(conn, request.bytes(), "web upgrade:%s" % how, "answer", method)


class EventsClient(Client):
    """The events WebSocket through Python's websockets: opened with a session's cookie, read, closed."""

    async def run(self, until):
        import websockets
        while now() < until and self.fuzz.server_up():
            self.turn(self.connection_stream)
            session = await self.login()
            how = self.rng.choices(["cookie", "no-cookie", "bad-cookie", "foreign-origin"], [70, 10, 10, 10])[0]
            headers = {}
            if how in ("cookie", "foreign-origin") and session:
                headers["Cookie"] = "PelgarUserSessionId=" + session
            elif how == "bad-cookie":
                headers["Cookie"] = "PelgarUserSessionId=" + self.rng.choice(["zz", "00" * 32, ""])
            origin = "https://evil.example" if how == "foreign-origin" else None
            kind = "ws events:%s" % how
            record = Request(kind, None, "answer", 0, 0)
            self.fuzz.recorder.add(record)
            try:
                socket_ = await asyncio.wait_for(websockets.connect(
                    "wss://%s:%d%s" % (HOST, self.fuzz.port, EVENTS_PATH), ssl=self.fuzz.tls, extra_headers=headers,
                    origin=origin, open_timeout=None, max_size=None, ping_interval=None, close_timeout=5),
                    self.fuzz.bound)
            except websockets.exceptions.InvalidStatusCode as error:
                record.outcome, record.status = "answered", error.status_code
                continue
            except asyncio.TimeoutError:
                record.outcome = "unanswered"
                self.fuzz.recorder.finding("unanswered", "%s: the opening of %s had no answer in %d s"
                                           % (kind, EVENTS_PATH, self.fuzz.bound))
                continue
            except (OSError, ssl.SSLError, websockets.exceptions.WebSocketException, EOFError):
                record.outcome = "closed"
                await asyncio.sleep(0.2)
                continue
            record.outcome, record.status = "answered", 101
            await self.listen(socket_, kind)

    async def listen(self, socket_, kind):
        import websockets
        deadline = now() + self.rng.uniform(0.5, 5)
        try:
            while now() < deadline:
                try:
                    text = await asyncio.wait_for(socket_.recv(), deadline - now())
                except asyncio.TimeoutError:
                    break
                try:
                    event = json.loads(text)
                    if not isinstance(event, dict) or "type" not in event or "data" not in event:
                        raise ValueError(text[:200])
                    self.fuzz.world.learn(event)
                except ValueError as error:
                    self.fuzz.recorder.finding("garbled answer", "%s: an event that is no event record: %s"
                                               % (kind, error))
        except websockets.exceptions.ConnectionClosed:
            return
        if self.rng.random() < 0.3:
            if not socket_.transport.is_closing():
                socket_.transport.abort()
        else:
            try:
                await asyncio.wait_for(socket_.close(), self.fuzz.bound)
            except (asyncio.TimeoutError, OSError):
                pass

    async def login(self):
        conn = WebConn(self.fuzz, self.name + "-login")
        if not await conn.open():
            await asyncio.sleep(0.5)
            return None
        body = json.dumps({"userName": self.user, "password": ACCOUNTS[self.user]}).encode()
        request = WebRequest(b"POST", b"/api/v1/login", [(b"Host", b"%s:%d" % (HOST.encode(), self.fuzz.port)),
                                                        (b"Content-Type", b"application/json"),
                                                        (b"Content-Length", b"%d" % len(body))], body)
        record = await conn.http(request.bytes(), "web POST login", b"POST")
        await conn.wait([record])
        await conn.close()
        try:
            return json.loads(getattr(record, "body", b"") or b"{}").get("userSessionId")
        except ValueError:
            return None


# ---------------------------------------------------------------------------------------------
# The run

class Fuzz:
    def __init__(self, args):
        self.seed = args.seed
        self.bound = args.bound
        self.port = args.port or free_port()
        self.tls = client_tls_context()
        self.types = MessageTypes()
        self.recorder = Recorder(args.out)
        self.server = Server(args.server, args.work, args.out, self.port, self.recorder)
        self.world = World()
        self.live_conns = set()
        self.seconds = args.seconds
        self.burst = args.burst
        self.down_since = None
        self.last_good_probe = 0.0
        self.probe_lock = asyncio.Lock()
        self.unanswered_saved = 0

    def server_up(self):
        return self.down_since is None

    def response_match(self, msg_type, request_id):
        """The (type, request id) of the response that answers a request."""
        response = T_INIT_CONNECTION_RESPONSE if msg_type == T_INIT_CONNECTION else self.types.response_of.get(msg_type)
        return None if response is None or request_id is None else (response, request_id)

    async def probe(self):
        """A native ping on a new connection; True when it is answered within the bound."""
        started = now()
        ok = await self.probe_with(NativeConn(self, "probe", recorded=False), b"", T_PING)
        if ok:
            self.last_good_probe = max(self.last_good_probe, started)
        return ok

    async def probe_with(self, conn, data, ping_type=None):
        """One request on a new connection of the fuzz's own (the bytes, or a ping); True when answered."""
        ok = await conn.open()
        if ok:
            if ping_type is not None:
                rid = conn.next_id()
                data = frame(payload_of(ping_type, Items().int32(rid).int64(0).int16(0).bytes()))
                request = await conn.send(data, "probe", match=(ping_type + 1, rid))
            else:
                request = await conn.http(data, "probe", b"GET")
            await conn.settle([request])
            ok = request.outcome == "answered"
            await conn.close()
        self.recorder.probes["answered" if ok else "failed"] += 1
        return ok

    async def judge_late(self, conn, late):
        """Requests past the bound: unanswered when a probe sent after them is answered (the server is up)."""
        newest = max(r.sent_at for r in late)
        async with self.probe_lock:
            responsive = self.last_good_probe >= newest or await self.probe()
        for request in late:
            if request.done:
                continue
            if conn.closed:
                request.outcome = "closed"
                continue
            request.outcome = "unanswered"
            conn.stuck = True
            self.unanswered_saved += 1
            name = "unanswered-%03d" % self.unanswered_saved
            note = "%s: no answer and no close in %d s (%s); request bytes %d..%d of the connection" % (
                request.kind, self.bound, "the server answered a probe meanwhile" if responsive
                else "the server answered no probe either", request.start, request.end)
            path = self.recorder.save_conn(conn, name, note)
            with open(os.path.join(self.recorder.out, name + ".request.bin"), "wb") as f:
                f.write(b"".join(d for _, d in conn.writes)[request.start:request.end])
            self.recorder.finding("unanswered", "%s on %s" % (note, conn.label), [path])

    async def watch(self, until):
        while now() < until and self.server_up():
            if not self.server.running():
                self.down_since = now()
                return
            await asyncio.sleep(0.2)

    def crashed(self):
        code = self.server.process.returncode
        self.recorder.crashes += 1
        name = "crash-%d" % self.recorder.crashes
        folder = os.path.join(self.recorder.out, name)
        os.makedirs(folder, exist_ok=True)
        files = [self.server.log_path]
        # What was sent in the last seconds before the end: the culprit is among these connections.
        for conn in self.recorder.conns:
            if conn.writes and conn.last_activity >= self.down_since - 5:
                files.append(self.recorder.save_conn(conn, os.path.join(name, "conn-%d" % conn.id)))
        what = "signal %d" % -code if code is not None and code < 0 else "exit code %s" % code
        self.recorder.finding("crash", "the server ended with %s during the run; %d recent connections saved in %s"
                              % (what, len(files) - 1, folder), files[:1])
        self.server.scan_log()

    async def run(self):
        self.server.prepare_storage()
        if not self.server.start():
            self.recorder.finding("start failed", "the server did not listen", [self.server.log_path])
            return
        if not await self.check_push_options():
            return
        clients = [NativeClient(self, "native-admin", "admin"), NativeClient(self, "native-user", "bob"),
                   NativeClient(self, "native-anon", None), WebClient(self, "web-admin", "admin"),
                   WebClient(self, "web-user", "alice"), WebClient(self, "web-anon", None),
                   EventsClient(self, "events", "bob")]
        end = now() + self.seconds
        bursts = 0
        while now() < end:
            bursts += 1
            until = min(end, now() + self.burst)
            watcher = asyncio.ensure_future(self.watch(until + self.bound * 3))
            await asyncio.gather(*(self.guarded(client, until) for client in clients))
            watcher.cancel()
            if self.down_since is not None or not self.server.running():
                if self.down_since is None:
                    self.down_since = now()
                self.crashed()
                if now() < end and not self.restart():
                    return
                continue
            if not await self.health():
                self.recorder.finding("health", "the server answered no health probe after burst %d" % bursts,
                                      [self.server.log_path])
                self.server.kill()
                self.server.scan_log()
                if now() < end and not self.restart():
                    return
        for conn in list(self.live_conns):
            await conn.close()
        # The server has seen those connections go before it is asked to stop.
        if self.server.running():
            await self.probe()
            await asyncio.sleep(1)
        self.server.stop()
        self.server.scan_log()

    async def guarded(self, client, until):
        """A fault of the driver itself is told apart from the server's and ends only that client's burst."""
        try:
            await client.run(until)
        except Exception:
            self.recorder.driver_errors += 1
            print("DRIVER ERROR in %s:" % client.name, file=sys.stderr)
            traceback.print_exc()

    def restart(self):
        self.down_since = None
        if not self.server.start():
            self.recorder.finding("start failed", "the server did not listen again", [self.server.log_path])
            return False
        return True

    async def health(self):
        """Between bursts: a native ping and a web call on new connections, both answered."""
        return await self.probe() and await self.probe_with(
            WebConn(self, "probe-web", recorded=False), b"GET /api/v1/status HTTP/1.1\r\nHost: probe\r\n\r\n")

    async def check_push_options(self):
        """The push options as the server holds them: off, or the run stops before any client talks."""
        conn = NativeConn(self, "setup", recorded=False)
        ok = await conn.open()
        if ok:
            client = NativeClient(self, "setup", "admin")
            await client.handshake(conn, False)
            await client.login(conn, "admin", "admin")
            rid = conn.next_id()
            request = await conn.request(T_PUSH_OPTIONS, Items().int32(rid).bytes(), "setup", request_id=rid)
            await conn.wait([request])
            items = getattr(request, "items", [])
            ok = bool(items) and items[-1] == (24, b"\x01\x00")
            await conn.close()
        if not ok:
            self.recorder.finding("setup", "the server does not report push notifications off; stopped")
            self.server.kill()
        return ok

    def summary(self):
        r = self.recorder
        columns = ["sent", "answered", "closed", "ignored", "abandoned", "unanswered", "pending"]
        rows = r.table()
        width = max([len(k) for k in rows] + [10])
        lines = ["%-*s %s" % (width, "kind", " ".join("%10s" % c for c in columns))]
        totals = collections.Counter()
        for kind in sorted(rows):
            lines.append("%-*s %s" % (width, kind, " ".join("%10d" % rows[kind][c] for c in columns)))
            totals.update(rows[kind])
        lines.append("%-*s %s" % (width, "all", " ".join("%10d" % totals[c] for c in columns)))
        lines.append("")
        lines.append("HTTP statuses: %s" % ", ".join("%d: %d" % kv for kv in sorted(r.statuses.items())))
        if r.server_errors:
            lines.append("5xx answers by kind: %s" % ", ".join("%s: %d" % kv for kv in sorted(r.server_errors.items())))
            lines += ["  %s: %s" % kv for kv in sorted(r.server_error_example.items())]
        lines.append("ServerErrorEvents: %s" % ", ".join("%s: %d" % kv for kv in r.refusals.most_common()))
        lines += ["  %s" % text for text in r.refusal_example.values()]
        lines.append("fences (pings behind droppable frames): %d; health probes: %d answered, %d failed"
                     % (r.fences, r.probes["answered"], r.probes["failed"]))
        lines.append("server starts: %d, crashes: %d (restarts: %d)" % (r.server_starts, r.crashes,
                                                                         max(0, r.server_starts - 1)))
        lines.append("seed %s, %d s, bound %d s, port %d" % (self.seed, self.seconds, self.bound, self.port))
        if r.driver_errors:
            lines.append("errors of the driver itself (see its output): %d" % r.driver_errors)
        lines.append("findings: %d" % len(r.findings))
        for kind, text, files in r.findings:
            lines.append("  %s: %s" % (kind, text))
            for f in files:
                lines.append("      %s" % f)
        text = "\n".join(lines)
        with open(os.path.join(r.out, "summary.txt"), "w") as f:
            f.write(text + "\n")
        # Every request in the order sent, for comparing runs of one seed.
        with open(os.path.join(r.out, "requests.tsv"), "w") as f:
            for request in r.requests:
                f.write("%s\t%s\t%s\t%s\n" % (request.conn.label if request.conn else "events", request.kind,
                                                request.outcome, request.status))
        print(text, flush=True)
        return 1 if r.findings or r.driver_errors else 0


def free_port():
    """A port below 32768 that nothing listens on, so that no system-assigned port ever collides with it."""
    rng = random.SystemRandom()
    for _ in range(200):
        port = rng.randint(20000, 32767)
        with socket.socket() as probe:
            try:
                probe.bind((HOST, port))
                return port
            except OSError:
                continue
    raise SystemExit("no free port below 32768")


def frames_of(data):
    """The (type, items) of the whole frames in the bytes, compressed ones inflated."""
    while len(data) >= 16 and data.startswith(SIGNATURE):
        length = struct.unpack_from("<i", data, 8)[0]
        if length < 2 or len(data) < 16 + length:
            return
        payload, data = data[16:16 + length], data[16 + length:]
        msg_type, body = struct.unpack_from("<H", payload)[0], payload[2:]
        if msg_type == COMPRESSION_MARK and len(payload) >= 8:
            msg_type, body = struct.unpack_from("<H", payload, 2)[0], zlib.decompress(payload[8:])
        yield msg_type, read_items(body) or []


async def replay(args):
    """Sends a saved connection's bytes again, with their pauses, and tells what came back; a connection
    that its client closed is closed again at the same moment, the same way."""
    with open(args.file) as f:
        record = json.load(f)
    reader, writer = await asyncio.open_connection(HOST, args.port, ssl=client_tls_context())
    started = now()
    for write in record["writes"]:
        delay = write["at"] - (now() - started)
        if delay > 0:
            await asyncio.sleep(delay)
        writer.write(base64.b64decode(write["b64"]))
        await writer.drain()
    received = b""
    closed = False
    closing = record.get("client_closed_at")
    deadline = now() + args.bound if closing is None else started + closing
    while now() < deadline:
        try:
            data = await asyncio.wait_for(reader.read(1 << 16), deadline - now())
        except asyncio.TimeoutError:
            break
        except (OSError, ssl.SSLError):
            closed = True
            break
        if not data:
            closed = True
            break
        received += data
    if closed:
        ending = "the server closed the connection"
    elif closing is not None:
        ending = "the replay closed the connection after %.3f s, as its client did" % closing
    else:
        ending = "the connection is still open after %d s" % args.bound
    print("sent %d bytes in %d writes; received %d bytes; %s" % (
        sum(len(base64.b64decode(w["b64"])) for w in record["writes"]), len(record["writes"]), len(received), ending))
    if received.startswith(SIGNATURE):
        types = MessageTypes()
        for msg_type, items in frames_of(received):
            print("  %s (%d) %s" % (types.name.get(msg_type, "?"), msg_type, ascii(items[:3])[:200]))
    elif received:
        print(received[:600])
    if "abort" in (record.get("closed_by") or "") or closing is None:
        writer.transport.abort()
    else:
        writer.close()
        try:
            await asyncio.wait_for(writer.wait_closed(), 5)
        except (OSError, ssl.SSLError, asyncio.TimeoutError):
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("run")
    run.add_argument("--server", required=True)
    run.add_argument("--work", required=True, help="an empty folder for the storage and the server's home")
    run.add_argument("--out", required=True, help="where the summary, findings and server logs go")
    run.add_argument("--seconds", type=float, default=120)
    run.add_argument("--seed", default="1")
    run.add_argument("--bound", type=float, default=15, help="seconds a request may wait for answer or close")
    run.add_argument("--burst", type=float, default=10, help="seconds between health probes")
    run.add_argument("--port", type=int, default=0)
    again = commands.add_parser("replay")
    again.add_argument("file")
    again.add_argument("--port", type=int, required=True)
    again.add_argument("--bound", type=float, default=15)
    args = parser.parse_args()
    if args.command == "replay":
        asyncio.run(replay(args))
        return 0
    fuzz = Fuzz(args)
    try:
        asyncio.run(fuzz.run())
    finally:
        fuzz.server.kill()
    return fuzz.summary()


if __name__ == "__main__":
    sys.exit(main())
