"""Clients of the HTTP kit tests, written from the bytes of HTTP/1.1 rather than from the kit.

raw PORT TLS BYTEWISE HEX  sends the bytes (with BYTEWISE 1 one at a time, each once the server's
                         kernel has acknowledged the one before), reads until the server closes,
                         prints the received bytes in hex and "closed", or "open" when the server
                         kept the connection for 20 s.
keepalive PORT TLS PATH  two GET requests on one connection through http.client; prints each
                         status and body length.
"""
import fcntl
import http.client
import socket
import ssl
import struct
import sys
import time

# Linux's ioctl for the bytes a socket has sent that its peer has not yet acknowledged.
SIOCOUTQ = 0x5411


def connect(port, tls):
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        sock = context.wrap_socket(sock)
    return sock


def wait_until_acknowledged(sock, timeout=20):
    """Waits, within a generous bound, until the peer's kernel has taken all that was sent."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        unacknowledged = struct.unpack("i", fcntl.ioctl(sock.fileno(), SIOCOUTQ, b"\0" * 4))[0]
        if unacknowledged == 0:
            return
        time.sleep(0.001)
    raise TimeoutError("the server took no byte for %d s" % timeout)


def raw(port, tls, bytewise, data):
    received = b""
    state = "closed"
    try:
        sock = connect(port, tls)
        if bytewise:
            # Each byte reaches the server on its own, however loaded the machine.
            for i in range(len(data)):
                sock.sendall(data[i:i + 1])
                wait_until_acknowledged(sock)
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
        raw(port, tls, sys.argv[4] == "1", bytes.fromhex(sys.argv[5]))
    elif mode == "keepalive":
        keepalive(port, tls, sys.argv[4])


main()
