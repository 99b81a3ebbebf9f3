#!/usr/bin/env bash
# Load and soak run of the real server on loopback: wrk keeps 256 connections busy with GETs
# and POSTs (one in SOAK_POST_EVERY, default 100: the demo site, a small Python server, answers
# some 500 lookups a second, and a POST waits for it) for SOAK_SECONDS (default 60) while the
# page template is replaced
# every quarter second, with the demo meal site as the proxy target. Reports wrk's figures,
# the replies that failed or were malformed (none may be), whether every reply showed one of
# the menu texts that a POST stored, and the server's resident memory over time (it may not
# grow after the warm-up, the first sixth of the run).
#
# Needs port 4000 free. The server binary is $BUILD_DIR/lunch-server (BUILD_DIR defaults to
# build), built here when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${SOAK_SECONDS:-60}
post_every=${SOAK_POST_EVERY:-100}
build=$(realpath -m "${BUILD_DIR:-build}")
server_bin=$root/$build/lunch-server
if [ ! -x "$server_bin" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target lunch-server
fi
if (exec 3<>/dev/tcp/127.0.0.1/4000) 2>/dev/null; then
  echo "port 4000 is in use" >&2
  exit 1
fi

. bench/common.sh
bench_workdir soak

# Two page templates, the menu text between "[[" and "]]"; the second is longer than the
# 2048-byte reply buffer, so its replies are chunked. An edit writes a new file and renames
# it over the old one, so that a request reads one version or the other, never half a file.
short_page='<!DOCTYPE html><html><body><p>Menu:</p><pre>[[{{.}}]]</pre></body></html>'
long_page="<!DOCTYPE html><html><head><style>$(printf 'p{margin:0}%.0s' $(seq 300))</style></head><body>{{if .}}<pre>[[{{.}}]]</pre>{{else}}<p>[[]]</p>{{end}}</body></html>"
printf '%s' "$short_page" >"$work/home.zehtml"

site_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 demo/site.py --port "$site_port" 2>/dev/null &
pids+=($!)
(cd "$work" && exec env http_proxy="http://127.0.0.1:$site_port" "$server_bin" >server.out 2>server.err) &
server=$!
pids+=("$server")
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/4000) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.1/"$site_port") 2>/dev/null && break
  sleep 0.1
done

# Warm-up: one POST for each meal kind; the texts their replies show are the ones stored.
: >"$work/texts"
for day in monday tuesday wednesday thursday friday; do
  for how in lunch vegetarian; do
    reply=$(curl -sS --fail -d "day=$day&how=$how" http://127.0.0.1:4000/)
    python3 -c 'import sys; b=sys.argv[1]; sys.stdout.write(b[b.index("[[")+2:b.index("]]")] + "\0")' \
      "$reply" >>"$work/texts"
  done
done

# Resident memory once a second, and the template edits, while wrk runs.
(while kill -0 "$server" 2>/dev/null; do
  echo "$(date +%s) $(awk '/^VmRSS/ {print $2}' /proc/"$server"/status)"
  sleep 1
done) >"$work/rss" &
pids+=($!)
(while true; do
  for page in "$long_page" "$short_page"; do
    printf '%s' "$page" >"$work/home.zehtml.new"
    mv "$work/home.zehtml.new" "$work/home.zehtml"
    sleep 0.25
  done
done) &
editor=$!
pids+=("$editor")

echo "== wrk: 256 connections, ${seconds} s, 1 POST in $post_every, template replaced every 0.25 s"
wrk -t2 -c256 -d"${seconds}s" --timeout 10s --latency -s bench/soak/mixed.lua \
  http://127.0.0.1:4000/ -- "$work/texts" "$post_every" | tee "$work/wrk.out"
kill "$editor"
sleep 1.5

echo "== resident memory of the server (kB), one sample a second"
rss_status=0
python3 - "$work/rss" "$seconds" <<'PY' || rss_status=$?
import sys
samples = [int(line.split()[1]) for line in open(sys.argv[1]) if len(line.split()) == 2]
seconds = int(sys.argv[2])
warm = max(1, seconds // 6)
print("samples:", " ".join(str(s) for s in samples[:: max(1, len(samples) // 12)]))
after = samples[warm:]
base = samples[warm] if len(samples) > warm else samples[-1]
growth = samples[-1] - base
print(f"at start {samples[0]}  after warm-up ({warm} s) {base}  max after warm-up {max(after)}"
      f"  at end {samples[-1]}  growth after warm-up {growth:+d} kB")
# Allocator caches settle within a few percent; a leak grows with the requests served.
sys.exit(0 if growth <= base // 10 else 1)
PY

wrong=$(sed -n 's/.*wrong_status=\([0-9]*\) malformed=\([0-9]*\) unknown_text=\([0-9]*\).*/\1 \2 \3/p' "$work/wrk.out")
socket_errors=$(sed -n 's/.*Socket errors: \(.*\)/\1/p' "$work/wrk.out")
non2xx=$(sed -n 's/.*Non-2xx or 3xx responses: \([0-9]*\).*/\1/p' "$work/wrk.out")
log_lines=$(wc -l <"$work/server.err")
echo "== socket errors: ${socket_errors:-none}; non-2xx: ${non2xx:-0}; wrong/malformed/unknown: $wrong; server log lines: $log_lines"
if [ "$rss_status" -ne 0 ]; then
  echo "resident memory grew by more than a tenth after the warm-up" >&2
fi
if [ -n "$socket_errors" ] || [ -n "$non2xx" ] || [ "$wrong" != "0 0 0" ] || [ "$log_lines" -ne 0 ] ||
  [ "$rss_status" -ne 0 ]; then
  cat "$work/server.err" | head -5
  echo "soak FAILED" >&2
  exit 1
fi
echo "soak passed"
