"""Slow, silent and stalled clients of the server's web port, written from the bytes of HTTP/1.1 over TLS.

Each mode runs COUNT connections at once and prints one JSON line per connection when its
outcome is known ({"index": i, ...}); seconds are measured on the monotonic clock.

trickle PORT COUNT PREFIX TRICKLE INTERVAL [LATE_AFTER LATE_PREFIX]
    sends PREFIX, then the bytes of TRICKLE one at a time, the first after INTERVAL/2 s and the
    others INTERVAL s apart (after the last, "a" again and again), until the server closes.
    Prints "closedAfter" (seconds since PREFIX was sent, null when still open after 150 s),
    "received" (what came, as Latin-1) and "closedAs" (the how-manieth of the process's closes).
    With LATE_AFTER, each connection opens a late one once it sent LATE_AFTER bytes of TRICKLE:
    LATE_PREFIX, then "a" INTERVAL s apart; its outcome's index is COUNT plus the first's.
upload PORT COUNT TARGET AUTHORIZATION DATA_SIZE SENT INTERVAL CHUNK
    a multipart POST of one file part of DATA_SIZE bytes, its Content-Length the whole body's.
    With SENT >= 0: sends the first SENT bytes of the body and goes silent; prints
    "closedAfter" (seconds since the silence began) and "received". With SENT < 0: sends the
    body in CHUNK-byte pieces INTERVAL s apart and prints the "received" answer.
download PORT COUNT TARGET AUTHORIZATION RCVBUF
    a GET with a receive buffer of RCVBUF bytes (set before connecting), then reads nothing:
    prints {"index": i, "sent": true}. Once a line comes on standard input, reads whatever
    comes until the end and prints "bytes" (how many came in all).
idle PORT TARGET AUTHORIZATION
    one keep-alive GET; prints "status" of the answer and "closedAfter" (seconds from the
    answer's arrival until the server closed the connection, null after 150 s).
pipeline PORT COUNT TARGET COOKIE
    one connection sending COUNT GET requests of TARGET with the session cookie pipelined, as
    the server takes them, while reading what comes; prints "answers" (how many whole answers
    came), "statuses" (their status lines by count), "lastConnection" (the last answer's
    Connection header) and "end": "closed" (the server's end of the stream, with its TLS
    close_notify), "unclean" (an end without it), "reset" or "open" (nothing for 60 s).
malformed PORT COUNT ROUNDS REQUEST
    COUNT connections at once, each ROUNDS times in turn: connects, sends REQUEST and reads
    until the server closes; prints "refused" (how many answers were 400).
"""
import json
import select
import socket
import ssl
import sys
import threading
import time

OUTPUT_LOCK = threading.Lock()
PATIENCE = 150
BOUNDARY = b"deadline-client-boundary"


CLOSES = [0]


def emit(record):
    with OUTPUT_LOCK:
        if record.get("closedAfter") is not None:
            CLOSES[0] += 1
            record["closedAs"] = CLOSES[0]
        print(json.dumps(record), flush=True)


def connect(port, receive_buffer=0, strict_end=False):
    """With strict_end, an end of the stream without the TLS close_notify is an error, not the end."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer > 0:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(60)
    sock.connect(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    if strict_end:
        context.options &= ~ssl.OP_IGNORE_UNEXPECTED_EOF
    return context.wrap_socket(sock, suppress_ragged_eofs=not strict_end)


def receive_until_end(sock, timeout):
    """What comes until the server ends the connection (or the time runs out): (bytes, ended)."""
    received = b""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return received, False
        sock.settimeout(left)
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            return received, False
        except (ssl.SSLError, OSError):
            return received, True
        if not chunk:
            return received, True
        received += chunk


def wait_for_input(sock, timeout):
    if sock.pending() > 0:
        return True
    readable, _, _ = select.select([sock], [], [], max(timeout, 0))
    return bool(readable)


def read_available(sock):
    """What has come without waiting, and whether the server has ended the connection."""
    sock.setblocking(False)
    try:
        chunk = sock.recv(65536)
    except (ssl.SSLWantReadError, BlockingIOError):
        # Records that carry no data, such as session tickets.
        return b"", False
    except (ssl.SSLError, OSError):
        return b"", True
    finally:
        sock.settimeout(60)
    return chunk, not chunk


def first_word(sock, timeout):
    """What the server sends within the time, as soon as it sends anything, and whether it has
    ended the connection: (bytes, ended); nothing when it stays silent."""
    deadline = time.monotonic() + timeout
    while wait_for_input(sock, deadline - time.monotonic()):
        chunk, ended = read_available(sock)
        if chunk or ended:
            return chunk, ended
    return b"", False


def trickle(index, port, prefix, drip, interval, late=None):
    sock = connect(port)
    sock.sendall(prefix)
    started = time.monotonic()
    received = b""
    sent = 0
    next_send = started + interval / 2
    while time.monotonic() - started < PATIENCE:
        if wait_for_input(sock, min(next_send, started + PATIENCE) - time.monotonic()):
            chunk, ended = read_available(sock)
            received += chunk
            if ended:
                emit({"index": index, "closedAfter": time.monotonic() - started,
                      "received": received.decode("latin-1")})
                return
            continue
        if time.monotonic() >= next_send:
            byte = drip[sent:sent + 1] or b"a"
            sent += 1
            try:
                sock.sendall(byte)
            except OSError:
                pass
            if late is not None and sent == late[1]:
                threading.Thread(target=trickle, args=(late[0], port, late[2], b"", interval)).start()
            next_send += interval
    emit({"index": index, "closedAfter": None, "received": received.decode("latin-1")})


def upload_body(data_size):
    head = (b"--" + BOUNDARY + b"\r\nContent-Disposition: form-data; name=\"message\"\r\n"
            b"Content-Type: application/json\r\n\r\n{\"content\":\"slow\"}\r\n"
            b"--" + BOUNDARY + b"\r\nContent-Disposition: form-data; name=\"file\"; filename=\"slow.bin\"\r\n"
            b"Content-Type: application/octet-stream\r\n\r\n")
    data = (bytes(range(256)) * (data_size // 256 + 1))[:data_size]
    return head + data + b"\r\n--" + BOUNDARY + b"--\r\n"


def upload(index, port, target, authorization, data_size, sent, interval, chunk):
    body = upload_body(data_size)
    sock = connect(port)
    sock.sendall(b"POST " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization
                 + b"\r\nContent-Type: multipart/form-data; boundary=" + BOUNDARY
                 + b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n")
    if sent >= 0:
        sock.sendall(body[:sent])
        silent = time.monotonic()
        received, ended = receive_until_end(sock, PATIENCE)
        emit({"index": index, "closedAfter": time.monotonic() - silent if ended else None,
              "received": received.decode("latin-1")})
        return
    received = b""
    ended = False
    for offset in range(0, len(body), chunk):
        sock.sendall(body[offset:offset + chunk])
        # The pause before the next piece, cut short by whatever the server says (an early
        # answer or its close), which then is the outcome.
        if offset + chunk < len(body):
            received, ended = first_word(sock, interval)
            if received or ended:
                break
    while b"\r\n\r\n" not in received and not ended:
        piece = sock.recv(65536)
        if not piece:
            break
        received += piece
    emit({"index": index, "received": received.decode("latin-1")})


def download(index, port, target, authorization, receive_buffer, go):
    sock = connect(port, receive_buffer)
    sock.sendall(b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization + b"\r\n\r\n")
    emit({"index": index, "sent": True})
    go.wait()
    received, _ = receive_until_end(sock, 60)
    emit({"index": index, "bytes": len(received)})


def idle(port, target, authorization):
    sock = connect(port)
    sock.sendall(b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization
                 + b"\r\nConnection: keep-alive\r\n\r\n")
    received = b""
    while True:
        end = received.find(b"\r\n\r\n")
        if end >= 0:
            head = received[:end].decode("latin-1")
            length = 0
            for line in head.split("\r\n")[1:]:
                name, _, value = line.partition(":")
                if name.strip().lower() == "content-length":
                    length = int(value)
            if len(received) >= end + 4 + length:
                break
        piece = sock.recv(65536)
        if not piece:
            break
        received += piece
    answered = time.monotonic()
    rest, ended = receive_until_end(sock, PATIENCE)
    emit({"index": 0, "status": received.split(b"\r\n", 1)[0].decode("latin-1"),
          "closedAfter": time.monotonic() - answered if ended and not rest else None})


def parse_answers(received):
    """The whole answers at the front of the bytes: their status lines and Connection headers."""
    answers = []
    offset = 0
    while True:
        end = received.find(b"\r\n\r\n", offset)
        if end < 0:
            return answers
        lines = received[offset:end].decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        if len(received) < end + 4 + length:
            return answers
        answers.append((lines[0], headers.get("connection", "")))
        offset = end + 4 + length


def pipeline(port, count, target, cookie):
    sock = connect(port, strict_end=True)
    sock.setblocking(False)
    data = (b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: PelgarUserSessionId=" + cookie
            + b"\r\n\r\n") * count
    sent = 0
    received = b""
    end = None
    while end is None:
        readable, writable, _ = select.select([sock], [sock] if sent < len(data) else [], [], 60)
        if not readable and not writable and sock.pending() == 0:
            end = "open"
            break
        if writable:
            try:
                sent += sock.send(data[sent:sent + 16384])
            except (ssl.SSLWantWriteError, ssl.SSLWantReadError, BlockingIOError):
                pass
            except OSError:
                # A server that no longer reads may refuse what is still sent.
                sent = len(data)
        while end is None:
            try:
                chunk = sock.recv(65536)
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                break
            except ssl.SSLError:
                end = "unclean"
                break
            except OSError:
                end = "reset"
                break
            if not chunk:
                end = "closed"
                break
            received += chunk
    answers = parse_answers(received)
    statuses = {}
    for status, _ in answers:
        statuses[status] = statuses.get(status, 0) + 1
    emit({"index": 0, "answers": len(answers), "statuses": statuses,
          "lastConnection": answers[-1][1] if answers else None, "end": end})


def malformed(index, port, rounds, request):
    refused = 0
    for _ in range(rounds):
        sock = connect(port)
        try:
            sock.sendall(request)
            received, _ = receive_until_end(sock, 60)
        finally:
            sock.close()
        if received.startswith(b"HTTP/1.1 400 "):
            refused += 1
    emit({"index": index, "refused": refused})


def run_all(count, target, *arguments):
    threads = [threading.Thread(target=target, args=(index,) + arguments) for index in range(count)]
    for thread in threads:
        thread.start()
    return threads


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "idle":
        idle(port, sys.argv[3].encode(), sys.argv[4].encode())
        return
    if mode == "pipeline":
        pipeline(port, int(sys.argv[3]), sys.argv[4].encode(), sys.argv[5].encode())
        return
    count = int(sys.argv[3])
    if mode == "trickle":
        prefix, drip, interval = sys.argv[4].encode("latin-1"), sys.argv[5].encode("latin-1"), float(sys.argv[6])
        if len(sys.argv) > 8:
            late_after, late_prefix = int(sys.argv[7]), sys.argv[8].encode("latin-1")
            threads = [threading.Thread(target=trickle, args=(index, port, prefix, drip, interval,
                                                              (count + index, late_after, late_prefix)))
                       for index in range(count)]
            for thread in threads:
                thread.start()
        else:
            threads = run_all(count, trickle, port, prefix, drip, interval)
    elif mode == "upload":
        threads = run_all(count, upload, port, sys.argv[4].encode(), sys.argv[5].encode(), int(sys.argv[6]),
                          int(sys.argv[7]), float(sys.argv[8]), int(sys.argv[9]))
    elif mode == "malformed":
        threads = run_all(count, malformed, port, int(sys.argv[4]), sys.argv[5].encode("latin-1"))
    elif mode == "download":
        go = threading.Event()
        threads = run_all(count, download, port, sys.argv[4].encode(), sys.argv[5].encode(), int(sys.argv[6]), go)
        sys.stdin.readline()
        go.set()
    for thread in threads:
        thread.join()


main()
