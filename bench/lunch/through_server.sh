#!/usr/bin/env bash
# The lookup through the real server: POST time minus the time of fetching the same page
# through the same stand-in meal site with curl, for the first lookups of a fresh server
# (cold) and again after 200 lookups (warm), next to the parse time of the page alone.
# Target: the lookup beyond the fetch takes at most the parse time plus 1 ms.
#   bench/lunch/through_server.sh [PAGE]    BUILD_DIR=... SAMPLES=15 WARMUP=200
# PAGE defaults to the generated 2 MB meal page (../shared/bench-corpus/gen_corpus.py).
# Listens on port 4000: run it where nothing else does.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build}")
samples=${SAMPLES:-15}
warmup=${WARMUP:-200}
site_port=${SITE_PORT:-4120}

. bench/common.sh
bench_workdir lunch

page=${1:-}
if [ -z "$page" ]; then
  python3 "$root/../shared/bench-corpus/gen_corpus.py" "$work/corpus" >/dev/null
  page="$work/corpus/meal_page.html"
fi

# The stand-in site: every GET gets the page, over kept-alive HTTP/1.1 connections.
python3 - "$page" "$site_port" <<'PY' &
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
body = open(sys.argv[1], "rb").read()
class Page(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), Page).serve_forever()
PY
pids+=($!)
wait_port "$site_port"

cp "$root/home.zehtml" "$work/"
(cd "$work" && http_proxy="http://127.0.0.1:$site_port" exec "$build/lunch-server") \
  >"$work/server.out" 2>"$work/server.err" &
pids+=($!)
wait_port 4000

post() {
  curl -s -o /dev/null -w '%{time_total}\n' -d 'day=1&how=2' http://127.0.0.1:4000/
}
fetch() {
  curl -s -o /dev/null -w '%{time_total}\n' -x "http://127.0.0.1:$site_port" \
    http://menu.school.example/vorn/food/2023/1/2
}
# Prints the median POST and fetch times of $samples interleaved pairs, in seconds.
pairs() {
  for _ in $(seq 1 "$samples"); do
    echo "post $(post)"
    echo "fetch $(fetch)"
  done
}
median_ms() {
  python3 -c '
import statistics, sys
kind = sys.argv[1]
values = [float(line.split()[1]) for line in sys.stdin if line.startswith(kind + " ")]
print(f"{statistics.median(values) * 1000:.2f}")' "$1"
}

cold=$(pairs)
for _ in $(seq 1 "$warmup"); do post >/dev/null; done
warm=$(pairs)
parse=$("$build/html-menu-text" --bench 20 "$page" | sed -n 's/.*median_s=\([0-9.]*\).*/\1/p')
parse_ms=$(python3 -c "print(f'{$parse * 1000:.2f}')")
for phase in cold warm; do
  data=${!phase}
  post_ms=$(median_ms post <<<"$data")
  fetch_ms=$(median_ms fetch <<<"$data")
  extra=$(python3 -c "print(f'{$post_ms - $fetch_ms:.2f}')")
  met=$(python3 -c "print('met' if $extra <= $parse_ms + 1 else 'missed')")
  echo "lookup=$phase page_bytes=$(stat -c %s "$page") post_median_ms=$post_ms fetch_median_ms=$fetch_ms extra_ms=$extra parse_median_ms=$parse_ms target=$met"
done
