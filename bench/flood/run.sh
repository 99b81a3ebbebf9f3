#!/usr/bin/env bash
# Many clients post the largest form the server accepts (10 MiB) at the same moment: the
# server's resident memory above idle at the peak and 5 s after the last answer, and whether
# every client got a complete reply. The server is bench_web_server, whose page handler
# decodes a posted form before it answers, as the menu page does.
#   bench/flood/run.sh          BUILD_DIR=... CLIENTS="64 256" FLOOD_PORT=4105
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build-web}")
port=${FLOOD_PORT:-4105}
clients=${CLIENTS:-64 256}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_web_server -j2 >/dev/null
ulimit -n "$(ulimit -Hn)"

. bench/common.sh
bench_workdir flood

echo '<!DOCTYPE html><title>menu</title><p>School lunch menu</p>' >"$work/page.html"
(cd "$work" && exec "$build/bench/web/bench_web_server" ":$port") >"$work/server.out" 2>&1 &
server_pid=$!
pids+=("$server_pid")

python3 - "$server_pid" "$port" $clients <<'PY'
import asyncio, socket, sys, time

pid, port, counts = int(sys.argv[1]), int(sys.argv[2]), [int(c) for c in sys.argv[3:]]
BODY_SIZE = 10 << 20
prefix = b"day=2023-09-04&how=lunch&note="
body = prefix + b"a" * (BODY_SIZE - len(prefix))
head = (b"POST / HTTP/1.1\r\nHost: flood\r\nConnection: close\r\n"
        b"Content-Type: application/x-www-form-urlencoded\r\n"
        b"Content-Length: %d\r\n\r\n" % len(body))

def rss_kib():
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0

async def connect(loop):
    for _ in range(200):
        try:
            sock = socket.socket()
            sock.setblocking(False)
            await loop.sock_connect(sock, ("127.0.0.1", port))
            return sock
        except OSError:
            sock.close()
            await asyncio.sleep(0.05)
    raise SystemExit(f"nothing listens on port {port}")

async def post(loop, start):
    sock = await connect(loop)
    await start.wait()
    try:
        await loop.sock_sendall(sock, head)
        await loop.sock_sendall(sock, memoryview(body))
        reply = bytearray()
        while True:
            piece = await loop.sock_recv(sock, 65536)
            if not piece:
                break
            reply += piece
    except OSError:
        return False
    finally:
        sock.close()
    # A complete reply: status 200 and the whole body its framing announces.
    head_end = reply.find(b"\r\n\r\n")
    if not reply.startswith(b"HTTP/1.1 200 ") or head_end < 0:
        return False
    fields = reply[:head_end].decode("latin-1").lower()
    rest = bytes(reply[head_end + 4:])
    if "transfer-encoding: chunked" in fields:
        return rest.endswith(b"0\r\n\r\n")
    for line in fields.split("\r\n"):
        if line.startswith("content-length:"):
            return len(rest) == int(line.split(":")[1])
    return False

async def sample(peak, done):
    while not done.is_set():
        peak[0] = max(peak[0], rss_kib())
        await asyncio.sleep(0.02)

async def flood(count):
    loop = asyncio.get_running_loop()
    start, done = asyncio.Event(), asyncio.Event()
    idle = rss_kib()
    peak = [idle]
    sampler = asyncio.create_task(sample(peak, done))
    tasks = [asyncio.create_task(post(loop, start)) for _ in range(count)]
    await asyncio.sleep(0.5)  # every client connected
    began = time.monotonic()
    start.set()
    results = await asyncio.gather(*tasks)
    took = time.monotonic() - began
    done.set()
    await sampler
    await asyncio.sleep(5)
    after = rss_kib()
    mib = lambda kib: kib / 1024
    print(f"clients {count:4}: answered {sum(results)}/{count} in {took:5.1f} s; RSS idle "
          f"{mib(idle):6.1f} MiB, peak +{mib(peak[0] - idle):6.1f} MiB, "
          f"5 s after +{mib(after - idle):6.1f} MiB")

async def main():
    loop = asyncio.get_running_loop()
    sock = await connect(loop)  # one GET first, so idle is a server that has served
    await loop.sock_sendall(sock, b"GET / HTTP/1.1\r\nHost: flood\r\nConnection: close\r\n\r\n")
    while await loop.sock_recv(sock, 65536):
        pass
    sock.close()
    for count in counts:
        await flood(count)

asyncio.run(main())
PY
