#!/usr/bin/env python3
"""Request-framing forms sent through the HTTPS front, byte for byte.

Each case sends one request (with whatever rides behind it) on a fresh TLS connection, reads
exactly one final reply, then sends a GET on the same connection that must be answered as
itself, or not at all when the connection closes. The bytes that ride behind a doubtful body
are a lookup of Friday's menu; no case may run it, which the menu each later page shows proves.
A client that sends the head with "Expect: 100-continue", waits for the interim reply, then
sends the body, must get one final reply and a connection that carries the next request.

Usage: framing_client.py HTTPS_PORT CA_FILE      (exit status 1 when a check fails)
"""

import socket
import ssl
import sys
import time

TIMEOUT = 10  # seconds; a reply that takes longer counts as none
HOST = "localhost"
FORM = b"Content-Type: application/x-www-form-urlencoded\r\n"
LEGIT_BODY = b"day=wednesday&how=lunch"
LEGIT_MENU = b"Fish fingers"
# A form post whose fields ride in the query string: it runs a lookup without a body, so that
# it ends where its head ends for every reader.
SMUGGLED = b"POST /?day=friday&how=lunch HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n\r\n"
SMUGGLED_MENU = b"pizza margherita"
NEXT = b"GET / HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n\r\n"
PAGE = b"<title>School lunch menu</title>"


class Closed(Exception):
    pass


class Connection:
    def __init__(self, port, context):
        raw = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.sock = context.wrap_socket(raw, server_hostname=HOST)
        self.buffered = b""

    def send(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def _fill(self):
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            raise TimeoutError("no reply within %d s" % TIMEOUT)
        except (ssl.SSLError, OSError):
            data = b""
        if not data:
            raise Closed()
        self.buffered += data

    def _take_until(self, marker):
        while marker not in self.buffered:
            self._fill()
        at = self.buffered.index(marker) + len(marker)
        taken, self.buffered = self.buffered[:at], self.buffered[at:]
        return taken

    def _take(self, n):
        while len(self.buffered) < n:
            self._fill()
        taken, self.buffered = self.buffered[:n], self.buffered[n:]
        return taken

    def reply(self):
        """The next reply (interim ones included): (status, headers, body, raw head)."""
        head = self._take_until(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
        body = b""
        if status >= 200 and status not in (204, 304):
            if headers.get("transfer-encoding", "").lower() == "chunked":
                while True:
                    size = int(self._take_until(b"\r\n").split(b";")[0], 16)
                    body += self._take(size)
                    self._take_until(b"\r\n")
                    if size == 0:
                        break
            elif "content-length" in headers:
                body = self._take(int(headers["content-length"]))
            else:
                try:
                    while True:
                        self._fill()
                except Closed:
                    body, self.buffered = self.buffered, b""
        return status, headers, body, head

    def final_reply(self):
        while True:
            status, headers, body, head = self.reply()
            if status >= 200:
                return status, headers, body, head

    def closes(self):
        try:
            while True:
                self._fill()
        except Closed:
            return True
        except TimeoutError:
            return False


def post(extra_head, body=b""):
    return b"POST / HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n" + FORM + extra_head + b"\r\n" + body


def length(body):
    return b"Content-Length: %d\r\n" % len(body)


CHUNKED = b"%x\r\n%s\r\n0\r\n\r\n" % (len(LEGIT_BODY), LEGIT_BODY)
TE = b"Transfer-Encoding: chunked\r\n"

# name, request, status, closes: nginx refuses what it cannot frame in one way (400 and a
# close) before the server sees it; what it passes on reaches the server in its own framing.
# A reply whose status is nginx's own comes from nginx (its error page names it), the others
# from the server.
BY_NGINX = {400}
CASES = [
    ("coding and length", post(TE + length(CHUNKED + SMUGGLED), CHUNKED + SMUGGLED), 400, True),
    ("folded coding", post(length(CHUNKED + SMUGGLED) + b"Transfer-Encoding:\r\n chunked\r\n",
                           CHUNKED + SMUGGLED), 400, True),
    ("folded length", post(b"Content-Length:\r\n %d\r\n" % len(LEGIT_BODY), LEGIT_BODY + SMUGGLED),
     400, True),
    ("coding on a bare-LF line, and length",
     post(b"Transfer-Encoding: chunked\n" + length(CHUNKED + SMUGGLED), CHUNKED + SMUGGLED),
     400, True),
    ("HTTP/1.0 coding and length",
     b"POST / HTTP/1.0\r\nHost: localhost\r\nConnection: keep-alive\r\n" + FORM + TE +
     length(LEGIT_BODY) + b"\r\n" + LEGIT_BODY + SMUGGLED, 400, True),
    ("space before chunk size", post(TE, b" " + CHUNKED + SMUGGLED), 400, True),
    # nginx takes any line for a trailer: the body ends, for nginx and then the server, where
    # the smuggled head ends, and only the lookup the client asked for runs.
    ("request taken for trailers",
     post(TE, b"%x\r\n%s\r\n0\r\n" % (len(LEGIT_BODY), LEGIT_BODY) + SMUGGLED), 200, False),
    ("bare CR ends a field", post(b"X: a\r" + TE + length(LEGIT_BODY), LEGIT_BODY + SMUGGLED),
     400, True),
    ("NUL in a value", post(b"X: \0\r\n" + length(LEGIT_BODY), LEGIT_BODY + SMUGGLED), 400, True),
    ("chunked, extensions and trailers",
     post(TE, b"%x;a=\"b c\"\r\n%s\r\n0\r\nX-Sum: 1\r\n\r\n" % (len(LEGIT_BODY), LEGIT_BODY)),
     200, False),
    ("length", post(length(LEGIT_BODY), LEGIT_BODY), 200, False),
    # The server's Expect rules behind the front: nginx answers "100-continue" itself; any
    # other expectation reaches the server, which refuses it.
    ("continue, body along", post(b"Expect: 100-continue\r\n" + length(LEGIT_BODY), LEGIT_BODY),
     200, False),
    ("other expectation", post(b"Expect: 200-ok\r\n" + length(LEGIT_BODY), LEGIT_BODY), 417,
     False),
]


def check_next(conn, closes):
    """The GET after the reply: answered as itself, or the connection closes unanswered."""
    sent = conn.send(NEXT)
    if closes:
        if not sent:
            return None
        try:
            status, _, body, _ = conn.final_reply()
            return "answered after the close: %d %r" % (status, body[:80])
        except Closed:
            return None
        except TimeoutError:
            return "the connection stays open"
    try:
        status, _, body, _ = conn.final_reply()
    except (Closed, TimeoutError) as e:
        return "the next request got no reply (%s)" % (e or "closed")
    if status != 200 or PAGE not in body:
        return "the next request was answered with %d %r" % (status, body[:80])
    if SMUGGLED_MENU in body:
        return "a smuggled lookup ran"
    return None


def run_case(port, context, name, request, want_status, closes):
    conn = Connection(port, context)
    conn.send(request)
    try:
        status, headers, body, _ = conn.final_reply()
    except (Closed, TimeoutError) as e:
        return "no reply (%s)" % (e or "closed")
    if status != want_status:
        return "status %d (want %d): %r" % (status, want_status, body[:120])
    if (b"<center>nginx" in body) != (status in BY_NGINX):
        return "%d came from the %s" % (status, "server" if status in BY_NGINX else "front")
    return check_next(conn, closes)


def continue_then_reuse(port, context):
    """Head, wait for "100 Continue", body, one final reply, then the next request."""
    conn = Connection(port, context)
    conn.send(post(b"Expect: 100-continue\r\n" + length(LEGIT_BODY)))
    try:
        status, _, _, head = conn.reply()
        if status != 100:
            return "the first reply is %d, not the interim 100" % status
        # The body comes a round trip later, as from a client far away: the request head has
        # long reached the server by then.
        time.sleep(0.5)
        conn.send(LEGIT_BODY)
        status, _, body, head = conn.reply()
    except (Closed, TimeoutError) as e:
        return "no final reply (%s)" % (e or "closed")
    if status != 200 or LEGIT_MENU not in body:
        return "the final reply is %r" % head[:200]
    return check_next(conn, False)


def main():
    port, ca_file = int(sys.argv[1]), sys.argv[2]
    context = ssl.create_default_context(cafile=ca_file)
    context.set_alpn_protocols(["http/1.1"])
    failures = 0

    def report(name, problem):
        nonlocal failures
        if problem:
            failures += 1
            print("FAIL: %s: %s" % (name, problem))
        else:
            print("ok   %s" % name)

    # The menu of a lookup the client asked for; a smuggled lookup would replace it.
    report("lookup before the table",
           run_case(port, context, "", post(length(LEGIT_BODY), LEGIT_BODY), 200, False))
    for name, request, status, closes in CASES:
        report(name, run_case(port, context, name, request, status, closes))
    report("waits for 100 Continue, then reuses the connection",
           continue_then_reuse(port, context))

    conn = Connection(port, context)
    conn.send(NEXT)
    _, _, page, _ = conn.final_reply()
    report("no smuggled lookup ran",
           None if LEGIT_MENU in page and SMUGGLED_MENU not in page else
           "the page shows another menu: %r" % page[:300])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
