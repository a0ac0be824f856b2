"""Clients of the HTTP kit tests, written from the bytes of HTTP/1.1 rather than from the kit.

raw PORT TLS BYTEWISE HEX  sends the bytes (with BYTEWISE 1 one at a time, each once the server's
                         kernel has acknowledged the one before), reads until the server closes,
                         prints the received bytes in hex and "closed", or "open" when the server
                         kept the connection for 60 s.
keepalive PORT TLS PATH  two GET requests on one connection through http.client; prints each
                         status and body length.
pipeline PORT TLS RCVBUF COUNT HEX  connects with a receive buffer of RCVBUF bytes and sends
                         the bytes COUNT times over as the server takes them, reading nothing until a line comes on standard
                         input; then reads until the server ends the connection and prints the
                         received bytes in hex and "closed", "unclean" (TLS ended without its
                         close_notify), "reset" (the connection was reset) or "open" (still open
                         after 60 s).
"""
import fcntl
import http.client
import select
import socket
import ssl
import struct
import sys
import time

# Linux's ioctl for the bytes a socket has sent that its peer has not yet acknowledged.
SIOCOUTQ = 0x5411


def connect(port, tls):
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        sock = context.wrap_socket(sock)
    return sock


def wait_until_acknowledged(sock, timeout=60):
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
        connection = http.client.HTTPSConnection("127.0.0.1", port, timeout=60, context=context)
    else:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    for _ in range(2):
        connection.request("GET", path, headers={"Connection": "keep-alive"})
        response = connection.getresponse()
        body = response.read()
        print(response.status, len(body))
    connection.close()


def pipeline(port, tls, receive_buffer, data):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Before connecting, so that the window the client offers stays small.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(60)
    sock.connect(("127.0.0.1", port))
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        # An end without the close_notify is an error here, not the end of the stream.
        context.options &= ~ssl.OP_IGNORE_UNEXPECTED_EOF
        sock = context.wrap_socket(sock, suppress_ragged_eofs=False)
    sock.setblocking(False)
    sent = 0
    while True:
        writers = [sock] if sent < len(data) else []
        readable, writable, _ = select.select([sys.stdin], writers, [])
        if readable:
            sys.stdin.readline()
            break
        try:
            sent += sock.send(data[sent:sent + 16384])
        except (ssl.SSLWantWriteError, ssl.SSLWantReadError, BlockingIOError):
            pass
        except OSError:
            break
    sock.settimeout(60)
    received = b""
    state = "closed"
    while True:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            state = "open"
            break
        except ssl.SSLError:
            state = "unclean"
            break
        except OSError:
            state = "reset"
            break
        if not chunk:
            break
        received += chunk
    print(received.hex())
    print(state)


def main():
    mode, port, tls = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
    if mode == "raw":
        raw(port, tls, sys.argv[4] == "1", bytes.fromhex(sys.argv[5]))
    elif mode == "keepalive":
        keepalive(port, tls, sys.argv[4])
    elif mode == "pipeline":
        pipeline(port, tls, int(sys.argv[4]), bytes.fromhex(sys.argv[6]) * int(sys.argv[5]))


main()
