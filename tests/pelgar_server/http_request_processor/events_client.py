"""A client of the server's events WebSocket, written from RFC 6455 through Python's websockets.

events_client.py PORT [--cookie C] [--origin O] [--send-text] [--report-pongs]
prints one JSON line per happening: {"open": true}, {"event": <the frame's JSON>},
{"refused": <HTTP status>} when there is no upgrade, {"closed": code, "reason": text} at the end,
and with --report-pongs {"pong": true} each time the library answers a ping of the server. With
--send-text it sends text and binary messages, whole and in fragments, and prints {"sent": true}
once the server has answered a ping sent after them.
It stays until the server closes the channel or its standard input closes.
"""
import argparse
import asyncio
import json
import os
import ssl
import sys

import websockets
import websockets.legacy.client


class PongReportingProtocol(websockets.legacy.client.WebSocketClientProtocol):
    """Answers the server's pings as the library does, and tells of each answer."""

    async def pong(self, data=b""):
        emit({"pong": True})
        await super().pong(data)


def emit(record):
    print(json.dumps(record), flush=True)


async def run(args):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    headers = {"Cookie": args.cookie} if args.cookie else {}
    try:
        ws = await websockets.connect(
            "wss://127.0.0.1:%d/api/v1/events" % args.port, ssl=context, extra_headers=headers,
            origin=args.origin, open_timeout=60, max_size=None, ping_interval=None,
            create_protocol=PongReportingProtocol if args.report_pongs else None)
    except websockets.exceptions.InvalidStatusCode as error:
        emit({"refused": error.status_code})
        return
    emit({"open": True})
    if args.send_text:
        # Messages of every kind, then a ping: its answer comes once the server has read them.
        await ws.send("hello")
        await ws.send(json.dumps({"type": "ping"}))
        await ws.send(b"\x01\x02\x03\x04")
        await ws.send(["frag", "mented", " text"])
        await ws.send([b"\x05", b"\x06"])
        await asyncio.wait_for(await ws.ping(b"after the messages"), 60)
        emit({"sent": True})
    stdin_closed = asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    receiving = asyncio.ensure_future(receive(ws))
    await asyncio.wait([receiving, stdin_closed], return_when=asyncio.FIRST_COMPLETED)
    if not receiving.done():
        await ws.close()
        await receiving
    emit({"closed": ws.close_code, "reason": ws.close_reason})


async def receive(ws):
    try:
        async for message in ws:
            emit({"event": json.loads(message)})
    except websockets.exceptions.ConnectionClosed:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--cookie")
    parser.add_argument("--origin")
    parser.add_argument("--send-text", action="store_true")
    parser.add_argument("--report-pongs", action="store_true")
    asyncio.run(run(parser.parse_args()))
    # The executor thread still waits on standard input.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
