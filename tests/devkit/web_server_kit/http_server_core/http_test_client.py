"""Clients of the HTTP kit tests, written from the bytes of HTTP/1.1 rather than from the kit.

raw PORT TLS DELAY HEX   sends the bytes (one at a time with DELAY seconds between them when
                         DELAY > 0), reads until the server closes, prints the received bytes in hex
                         and "closed", or "open" when the server kept the connection for 20 s.
keepalive PORT TLS PATH  two GET requests on one connection through http.client; prints each
                         status and body length.
"""
import http.client
import socket
import ssl
import sys
import time


def connect(port, tls):
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        sock = context.wrap_socket(sock)
    return sock


def raw(port, tls, delay, data):
    received = b""
    state = "closed"
    try:
        sock = connect(port, tls)
        if delay > 0:
            for i in range(len(data)):
                sock.sendall(data[i:i + 1])
                time.sleep(delay)
        else:
            sock.sendall(data)
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            received += chunk
    except (socket.timeout, TimeoutError):
        state = "open"
    except OSError as error:
        # A server that closes at once may reset the connection: closed all the same.
        print("raw client: %r" % error, file=sys.stderr)
    print(received.hex())
    print(state)


def keepalive(port, tls, path):
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        connection = http.client.HTTPSConnection("127.0.0.1", port, timeout=20, context=context)
    else:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    for _ in range(2):
        connection.request("GET", path, headers={"Connection": "keep-alive"})
        response = connection.getresponse()
        body = response.read()
        print(response.status, len(body))
    connection.close()


def main():
    mode, port, tls = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
    if mode == "raw":
        raw(port, tls, float(sys.argv[4]), bytes.fromhex(sys.argv[5]))
    elif mode == "keepalive":
        keepalive(port, tls, sys.argv[4])


main()
