#!/usr/bin/env python3
"""A steady visitor of the menu page, run while the service restarts.

Two threads ask for the page until the file STOP_FILE exists: one on a new connection per
request, one on a kept-alive connection. A kept-alive request whose connection closes before
a byte of the reply came is sent again once on a new connection, as browsers do (RFC 9112,
9.3.1: the server may close an idle connection at any time); that counts as a retry, not a
failure. Prints one line: "requests=N refused=N failed=N retried=N", then the failures.
Usage: steady_client.py PORT STOP_FILE
"""
import os
import socket
import sys
import threading
import time

REQUEST = b"GET / HTTP/1.1\r\nHost: localhost:4000\r\n\r\n"
counts = {"requests": 0, "refused": 0, "failed": 0, "retried": 0}
problems = []
lock = threading.Lock()


class Refused(Exception):
    pass


def connect(port):
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=10)
    except ConnectionRefusedError as e:
        raise Refused() from e


class Reader:
    """Bytes of one connection, read as they are needed."""

    def __init__(self, sock, data=b""):
        self.sock, self.data = sock, data

    def more(self, what):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise OSError(f"closed inside the reply ({what})")
        self.data += chunk

    def line(self):
        while b"\r\n" not in self.data:
            self.more("a chunk size line")
        line, _, self.data = self.data.partition(b"\r\n")
        return line

    def take(self, n):
        while len(self.data) < n:
            self.more(f"{len(self.data)} of {n} bytes")
        taken, self.data = self.data[:n], self.data[n:]
        return taken


def read_reply(sock):
    """The reply's head and body; (b"", b"") when the connection closed before any byte."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            if data:
                raise OSError(f"closed inside the reply head after {len(data)} bytes")
            return b"", b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    fields = {}
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        fields[name.strip().lower()] = value.strip().lower()
    reader = Reader(sock, rest)
    if fields.get(b"transfer-encoding") == b"chunked":
        body = b""
        while True:
            size = int(reader.line().split(b";")[0], 16)
            if size == 0:
                reader.line()  # the empty trailer section
                break
            body += reader.take(size)
            reader.take(2)
    elif b"content-length" in fields:
        body = reader.take(int(fields[b"content-length"]))
    else:
        raise OSError("a reply with no length")
    if not head.startswith(b"HTTP/1.1 200 ") or b"</html>" not in body:
        raise OSError("not the page: " + head.split(b"\r\n")[0].decode("latin-1"))
    return head, body


def record(kind, detail=None):
    with lock:
        counts[kind] += 1
        if detail:
            problems.append(detail)


def fresh_connections(port, stop_file):
    while not os.path.exists(stop_file):
        record("requests")
        try:
            with connect(port) as sock:
                sock.sendall(REQUEST)
                if not read_reply(sock)[0]:
                    raise OSError("closed before the reply")
        except Refused:
            record("refused", "new connection: refused")
        except OSError as e:
            record("failed", f"new connection: {e}")
        time.sleep(0.005)


def kept_alive(port, stop_file):
    sock = None
    while not os.path.exists(stop_file):
        record("requests")
        try:
            reused = sock is not None
            if sock is None:
                sock = connect(port)
            try:
                sock.sendall(REQUEST)
                reply = read_reply(sock)
            except ConnectionError:
                if not reused:
                    raise
                reply = (b"", b"")  # reset before any byte: the close of an idle connection
            if not reply[0] and reused:
                record("retried")
                sock.close()
                sock = connect(port)
                sock.sendall(REQUEST)
                reply = read_reply(sock)
            if not reply[0]:
                raise OSError("closed before the reply")
            if b"connection: close" in reply[0].lower():
                sock.close()
                sock = None
        except Refused:
            record("refused", "kept-alive connection: refused")
            sock = None
        except OSError as e:
            record("failed", f"kept-alive connection: {e}")
            if sock is not None:
                sock.close()
            sock = None
        time.sleep(0.01)


def main():
    port, stop_file = int(sys.argv[1]), sys.argv[2]
    threads = [threading.Thread(target=f, args=(port, stop_file))
               for f in (fresh_connections, kept_alive)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    for p in problems[:20]:
        print("  " + p)


main()
