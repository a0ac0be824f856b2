"""TLS peers for the push tests, on 127.0.0.1 and a free port, which is printed as "PORT <n>".

  token  HTTPS/1.1 server (http.server), in place of the push-token service
  h2     HTTP/2 server (hypercorn), in place of the Apple and Firebase push services
  h2goaway  HTTP/2 server (h2) that, like a real push service now and then, ends each connection
         gracefully after --goaway-every answers: a GOAWAY names the last stream it answered, the
         streams above it are neither processed nor recorded, and the connection closes

Each request is appended as one JSON line to <dir>/requests.jsonl: the HTTP version, method,
path with query, headers in arrival order and the Base64 body; diagnostics go to <dir>/peer.log.
Each answer carries the status in <dir>/status (200 when missing) and the bytes of <dir>/body
(empty when missing), read afresh.
"""

import argparse
import base64
import json
import os
import socket
import ssl
import sys


def record(directory, version, method, path, headers, body):
    entry = {
        "version": version,
        "method": method,
        "path": path,
        "headers": [[name, value] for name, value in headers],
        "body": base64.b64encode(body).decode("ascii"),
    }
    with open(os.path.join(directory, "requests.jsonl"), "a", encoding="utf-8") as log:
        log.write(json.dumps(entry) + "\n")


def answer(directory):
    status = 200
    body = b""
    try:
        with open(os.path.join(directory, "status"), encoding="ascii") as f:
            status = int(f.read().strip())
    except FileNotFoundError:
        pass
    try:
        with open(os.path.join(directory, "body"), "rb") as f:
            body = f.read()
    except FileNotFoundError:
        pass
    return status, body


def announce(port):
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()


def run_token(args):
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            record(args.dir, self.request_version.split("/")[-1], "GET", self.path,
                   [(k.lower(), v) for k, v in self.headers.items()], b"")
            status, body = answer(args.dir)
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *unused):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    announce(server.server_address[1])
    server.serve_forever()


def run_h2(args):
    import asyncio
    from hypercorn.asyncio import serve
    from hypercorn.config import Config

    async def app(scope, receive, send):
        if scope["type"] == "lifespan":
            while True:
                message = await receive()
                if message["type"] == "lifespan.startup":
                    await send({"type": "lifespan.startup.complete"})
                elif message["type"] == "lifespan.shutdown":
                    await send({"type": "lifespan.shutdown.complete"})
                    return
        body = b""
        while True:
            message = await receive()
            body += message.get("body", b"")
            if not message.get("more_body"):
                break
        path = scope["raw_path"].decode("latin-1")
        if scope["query_string"]:
            path += "?" + scope["query_string"].decode("latin-1")
        headers = [(k.decode("latin-1"), v.decode("latin-1")) for k, v in scope["headers"]]
        record(args.dir, scope["http_version"], scope["method"], path, headers, body)
        status, answer_body = answer(args.dir)
        await send({"type": "http.response.start", "status": status,
                    "headers": [(b"content-type", b"application/json"),
                                (b"content-length", str(len(answer_body)).encode("ascii"))]})
        await send({"type": "http.response.body", "body": answer_body})

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    config = Config()
    config.bind = ["fd://%d" % listener.fileno()]
    config.certfile = args.cert
    config.keyfile = args.key
    config.accesslog = None
    config.errorlog = None
    announce(listener.getsockname()[1])
    asyncio.run(serve(app, config))


def run_h2goaway(args):
    import asyncio
    import h2.config
    import h2.connection
    import h2.events

    async def serve_connection(reader, writer):
        connection = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
        connection.initiate_connection()
        writer.write(connection.data_to_send())
        requests = {}
        answered = 0
        last_stream_id = None
        while last_stream_id is None:
            data = await reader.read(65536)
            if not data:
                break
            for event in connection.receive_data(data):
                if isinstance(event, h2.events.RequestReceived):
                    requests[event.stream_id] = [event.headers, b""]
                elif isinstance(event, h2.events.DataReceived):
                    connection.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                    if event.stream_id in requests:
                        requests[event.stream_id][1] += event.data
                elif isinstance(event, h2.events.StreamEnded) and last_stream_id is None:
                    headers, body = requests.pop(event.stream_id)
                    fields = dict((k.decode("latin-1"), v.decode("latin-1")) for k, v in headers)
                    record(args.dir, "2", fields[":method"], fields[":path"],
                           [(k.decode("latin-1"), v.decode("latin-1")) for k, v in headers
                            if not k.startswith(b":")], body)
                    status, answer_body = answer(args.dir)
                    connection.send_headers(event.stream_id, [(":status", str(status)),
                                                              ("content-type", "application/json"),
                                                              ("content-length", str(len(answer_body)))])
                    connection.send_data(event.stream_id, answer_body, end_stream=True)
                    answered += 1
                    if answered == args.goaway_every:
                        last_stream_id = event.stream_id
                        connection.close_connection(last_stream_id=last_stream_id)
            writer.write(connection.data_to_send())
            await writer.drain()
        if requests:
            sys.stderr.write("GOAWAY after stream %d, %d streams refused\n" % (last_stream_id, len(requests)))
            sys.stderr.flush()
        writer.close()

    async def serve():
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        context.set_alpn_protocols(["h2"])
        server = await asyncio.start_server(serve_connection, "127.0.0.1", 0, ssl=context)
        announce(server.sockets[0].getsockname()[1])
        async with server:
            await server.serve_forever()

    asyncio.run(serve())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["token", "h2", "h2goaway"])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--goaway-every", type=int, default=100)
    args = parser.parse_args()
    # Diagnostics go beside the records: hypercorn reports every closed connection.
    log = open(os.path.join(args.dir, "peer.log"), "a", encoding="utf-8")
    os.dup2(log.fileno(), 2)
    if args.mode == "token":
        run_token(args)
    elif args.mode == "h2":
        run_h2(args)
    else:
        run_h2goaway(args)


if __name__ == "__main__":
    main()
