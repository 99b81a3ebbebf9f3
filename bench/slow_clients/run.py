#!/usr/bin/env python3
"""Slow clients against the real server on loopback.

500 connections hold the server's attention without ever finishing a request head: half stay
silent after connecting, half trickle the start of a head one byte a second. Meanwhile normal
clients fetch the page at a steady pace, on one kept-alive connection and on a new connection
per request, and their latencies are measured (target: p99 under 10 ms). Every slow connection
must be closed by the server, without a reply, once the 10 s head limit has passed.

Usage: bench/slow_clients/run.py [--server PATH] [--slow N] [--seconds S]
The server binary defaults to build/lunch-server; port 4000 must be free. Takes about 15 s.
"""

import argparse
import multiprocessing
import os
import selectors
import socket
import subprocess
import sys
import tempfile
import time

PORT = 4000
HEAD_LIMIT_S = 10.0
REQUEST = b"GET / HTTP/1.1\r\nHost: localhost:4000\r\n\r\n"
PAGE = b"<!DOCTYPE html><html><body><p>Menu: {{.}}</p></body></html>"


def slow_clients(count, report, ready):
    """Opens `count` connections; reports for each how long until the server closed it and
    how many bytes it sent before that (None: still open at the end)."""
    sel = selectors.DefaultSelector()
    conns = []
    for i in range(count):
        s = socket.create_connection(("127.0.0.1", PORT))
        s.setblocking(False)
        conns.append({"sock": s, "start": time.monotonic(), "trickle": i % 2 == 1, "sent": 0,
                      "closed": None, "received": 0})
        sel.register(s, selectors.EVENT_READ, conns[-1])
    ready.set()
    deadline = time.monotonic() + HEAD_LIMIT_S + 4
    next_byte = time.monotonic() + 1
    while time.monotonic() < deadline and any(c["closed"] is None for c in conns):
        for key, _ in sel.select(timeout=0.05):
            c = key.data
            try:
                data = c["sock"].recv(4096)
            except ConnectionError:
                data = b""
            if data:
                c["received"] += len(data)
                continue
            c["closed"] = time.monotonic() - c["start"]
            sel.unregister(c["sock"])
            c["sock"].close()
        if time.monotonic() >= next_byte:
            next_byte += 1
            for c in conns:
                if c["trickle"] and c["closed"] is None and c["sent"] < len(REQUEST) - 4:
                    try:
                        c["sock"].send(REQUEST[c["sent"]:c["sent"] + 1])
                        c["sent"] += 1
                    except OSError:
                        pass
    report.put([(c["trickle"], c["closed"], c["received"]) for c in conns])


def read_reply(sock):
    """Reads one reply with a Content-Length body; returns its bytes."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        body += chunk
    if not head.startswith(b"HTTP/1.1 200 "):
        raise ConnectionError("status " + head.split(b"\r\n")[0].decode())
    return head + body


def normal_client(kept_alive, seconds, interval, report):
    """GETs every `interval` seconds for `seconds`; reports latencies (s) and failures."""
    latencies, failures = [], 0
    sock = None
    end = time.monotonic() + seconds
    next_at = time.monotonic()
    while time.monotonic() < end:
        next_at += interval
        start = time.perf_counter()
        try:
            if sock is None:
                sock = socket.create_connection(("127.0.0.1", PORT))
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            sock.sendall(REQUEST)
            read_reply(sock)
            latencies.append(time.perf_counter() - start)
        except OSError:
            failures += 1
            sock = None
        if not kept_alive and sock is not None:
            sock.close()
            sock = None
        time.sleep(max(0.0, next_at - time.monotonic()))
    report.put((kept_alive, latencies, failures))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=os.path.join(root, "build", "lunch-server"))
    parser.add_argument("--slow", type=int, default=500)
    parser.add_argument("--seconds", type=float, default=HEAD_LIMIT_S + 1)
    args = parser.parse_args()

    try:
        socket.create_connection(("127.0.0.1", PORT)).close()
        sys.exit("port 4000 is in use")
    except OSError:
        pass
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "home.zehtml"), "wb") as f:
            f.write(PAGE)
        server = subprocess.Popen([os.path.abspath(args.server)], cwd=work, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
        try:
            for _ in range(100):
                try:
                    socket.create_connection(("127.0.0.1", PORT)).close()
                    break
                except OSError:
                    time.sleep(0.05)
            return run(args)
        finally:
            server.terminate()
            _, log = server.communicate()
            print("server log lines:", log.count(b"\n"))


def run(args):
    reports = multiprocessing.Queue()
    ready = multiprocessing.Event()
    slow = multiprocessing.Process(target=slow_clients, args=(args.slow, reports, ready))
    slow.start()
    ready.wait()
    normal = [multiprocessing.Process(target=normal_client,
                                      args=(kept, args.seconds, 0.002, reports))
              for kept in (True, False)]
    for p in normal:
        p.start()
    results = [reports.get() for _ in range(3)]
    for p in [slow] + normal:
        p.join()

    ok = True
    print(f"== normal clients while {args.slow} slow connections are open")
    for result in results:
        if isinstance(result, tuple):
            kept, latencies, failures = result
            kind = "kept-alive connection " if kept else "new connection each   "
            p99 = percentile(latencies, 99) * 1000
            print(f"{kind} requests={len(latencies)} failures={failures} "
                  f"p50={percentile(latencies, 50) * 1000:.2f}ms p99={p99:.2f}ms "
                  f"max={max(latencies) * 1000:.2f}ms")
            ok &= failures == 0 and p99 < 10
    slow_result = next(r for r in results if isinstance(r, list))
    print("== slow connections: closed by the server after (s), without a reply")
    for trickle in (False, True):
        kind = "trickling one byte a second" if trickle else "silent                     "
        rows = [r for r in slow_result if r[0] == trickle]
        closed = [r[1] for r in rows if r[1] is not None]
        replied = sum(1 for r in rows if r[2] > 0)
        still_open = len(rows) - len(closed)
        print(f"{kind} count={len(rows)} closed={len(closed)} still_open={still_open} "
              f"with_reply_bytes={replied} "
              f"min={min(closed, default=0):.2f} max={max(closed, default=0):.2f}")
        ok &= still_open == 0 and replied == 0
        ok &= all(HEAD_LIMIT_S - 0.5 <= t <= HEAD_LIMIT_S + 1.5 for t in closed)
    print("slow clients passed" if ok else "slow clients FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
