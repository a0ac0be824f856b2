"""A stand-in control server for the tests: TLS on 127.0.0.1, data frames and argument lists
written from their byte forms.

Events go to standard output as JSON lines:
  {"event": "port", "port": N}        listening
  {"event": "accepted"}               a TCP connection arrived
  {"event": "connected"}              its TLS handshake succeeded
  {"event": "handshake_failed"}       its TLS handshake failed
  {"event": "frame", "type": T, "items": [[code, value], ...]}   a frame with a good checksum
  {"event": "bad_frame"}              a frame whose checksum does not match
  {"event": "closed"}                 the connection ended
Commands come from standard input as JSON lines, each written to the current connection in
one write:
  {"op": "send", "prefix": HEX, "frames": [{"type": T, "items": [[code, value], ...],
                                            "bad_checksum": bool}], "suffix": HEX}
  {"op": "flood", "frames": [...], "count": N}   the frames N times over, and nothing more is
                                                 read from that connection
  {"op": "close"}
  {"op": "answer_pings", "on": bool}   whether each ping is answered at once, by the peer itself
  {"op": "handshake", "mode": M}   how connections accepted from now on are answered (also the
                                   --handshake option): "normal"; "silent", the handshake is
                                   never answered; "drip", its answer goes out a byte a second
Item codes: 1 bool, 2 int8, 4 int16, 5 uint16, 6 int32, 7 uint32, 8 int64, 11 double,
24 byte array (hex), 26 string.
"""
import argparse
import asyncio
import json
import ssl
import struct
import sys
import threading

SIGNATURE = b"ROVOVOZ:"
PING_REQUEST = 10
PING_RESPONSE = 11
SCALARS = {1: "<B", 2: "<b", 4: "<h", 5: "<H", 6: "<i", 7: "<I", 8: "<q", 11: "<d"}


def emit(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def checksum(payload):
    h = 0
    for b in payload:
        signed = b - 256 if b > 127 else b
        h = (h * 31 + signed) & 0xFFFFFFFF
    return h - (1 << 32) if h & 0x80000000 else h


def frame(payload, bad_checksum=False):
    total = checksum(payload) + (1 if bad_checksum else 0)
    total = (total + (1 << 31)) % (1 << 32) - (1 << 31)
    return SIGNATURE + struct.pack("<ii", len(payload), total) + payload


def encode_items(items):
    out = b""
    for code, value in items:
        out += bytes([code])
        if code in SCALARS:
            out += struct.pack(SCALARS[code], value)
        elif code == 24:
            data = bytes.fromhex(value)
            out += struct.pack("<i", len(data)) + data
        elif code == 26:
            data = value.encode("utf-8")
            out += struct.pack("<i", len(data)) + data
        else:
            raise ValueError("item code %d" % code)
    return out


def decode_items(body):
    items, at = [], 0
    while at < len(body):
        code = body[at]
        at += 1
        if code in SCALARS:
            size = struct.calcsize(SCALARS[code])
            items.append([code, struct.unpack_from(SCALARS[code], body, at)[0]])
            at += size
        elif code in (24, 26):
            (length,) = struct.unpack_from("<i", body, at)
            data = body[at + 4:at + 4 + length]
            at += 4 + length
            items.append([code, data.hex() if code == 24 else data.decode("utf-8")])
        else:
            items.append([code, None])
            break
    return items


async def read_until_closed(reader):
    try:
        while await reader.read(65536):
            pass
    except (ssl.SSLError, ConnectionError, OSError):
        pass


async def answer_silently(reader, writer):
    await read_until_closed(reader)
    emit({"event": "closed"})
    writer.close()


async def answer_by_drips(reader, writer, context):
    # A real handshake, its answer written out a byte a second for as long as the client waits.
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)
    answer = b""
    while not answer:
        data = await reader.read(65536)
        if not data:
            break
        incoming.write(data)
        try:
            tls.do_handshake()
        except ssl.SSLWantReadError:
            pass
        answer = outgoing.read()
    closed = asyncio.ensure_future(read_until_closed(reader))
    for byte in answer:
        if closed.done():
            break
        writer.write(bytes([byte]))
        await asyncio.wait([closed], timeout=1)
    await closed
    emit({"event": "closed"})
    writer.close()


class Peer:
    def __init__(self, handshake):
        self.writer = None
        self.handshake = handshake
        self.answer_pings = False

    async def on_client(self, reader, writer, context):
        emit({"event": "accepted"})
        if self.handshake == "silent":
            await answer_silently(reader, writer)
            return
        if self.handshake == "drip":
            await answer_by_drips(reader, writer, context)
            return
        try:
            await writer.start_tls(context)
        except (ssl.SSLError, ConnectionError, OSError):
            emit({"event": "handshake_failed"})
            writer.close()
            return
        emit({"event": "connected"})
        self.writer = writer
        buffer = b""
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                buffer += data
                while len(buffer) >= 16 and buffer.startswith(SIGNATURE):
                    length, expected = struct.unpack_from("<ii", buffer, 8)
                    if len(buffer) < 16 + length:
                        break
                    payload, buffer = buffer[16:16 + length], buffer[16 + length:]
                    if checksum(payload) != expected:
                        emit({"event": "bad_frame"})
                        continue
                    (kind,) = struct.unpack_from("<h", payload, 0)
                    items = decode_items(payload[2:])
                    emit({"event": "frame", "type": kind, "items": items})
                    if kind == PING_REQUEST and self.answer_pings:
                        writer.write(frame(struct.pack("<h", PING_RESPONSE) + encode_items(items[:2])))
        except (ssl.SSLError, ConnectionError, OSError):
            pass
        if self.writer is writer:
            self.writer = None
        emit({"event": "closed"})
        writer.close()

    def command(self, line):
        request = json.loads(line)
        if request["op"] == "handshake":
            self.handshake = request["mode"]
            return
        if request["op"] == "answer_pings":
            self.answer_pings = request["on"]
            return
        if self.writer is None:
            return
        if request["op"] == "close":
            self.writer.close()
            return
        data = bytes.fromhex(request.get("prefix", ""))
        for f in request.get("frames", []):
            payload = struct.pack("<h", f["type"]) + encode_items(f.get("items", []))
            data += frame(payload, f.get("bad_checksum", False))
        data += bytes.fromhex(request.get("suffix", ""))
        if request["op"] == "flood":
            data *= request["count"]
            self.writer.transport.pause_reading()
        self.writer.write(data)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--handshake", choices=("normal", "silent", "drip"), default="normal")
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    peer = Peer(args.handshake)
    server = await asyncio.start_server(
        lambda r, w: peer.on_client(r, w, context), "127.0.0.1", args.port, reuse_address=True)
    emit({"event": "port", "port": server.sockets[0].getsockname()[1]})
    loop = asyncio.get_running_loop()

    def read_commands():
        for line in sys.stdin:
            if line.strip():
                loop.call_soon_threadsafe(peer.command, line)
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=read_commands, daemon=True).start()
    await asyncio.Event().wait()


try:
    asyncio.run(main())
except RuntimeError:
    # Standard input closed: the test is done with this peer.
    pass
