#!/usr/bin/env bash
# The real server's page path under load: lunch-server reads, parses, escapes and renders
# home.zehtml on every request; nginx and h2o serve the same rendered bytes as a static file
# (bench/web/run.sh does the measuring). Two pages: a ~1.2 KB template and the shipped
# home.zehtml; for each, also the system calls per request (strace -c -f over a
# SYSCALL_DURATION s run of wrk -t1 -c64; skipped without strace) and, untraced, the kernel's
# count of them at 64 and 256 connections (perf stat; skipped without perf). Then the lookup
# path with the stand-in meal site:
#   - POST latency (POSTS sequential posts, median and p99);
#   - GETs per second while SLOW_POSTS posts wait on a meal site that takes SLOW_DELAY s,
#     against GETs per second with no posts waiting.
#   bench/home/run.sh     BUILD_DIR=... ROUNDS=8 DURATION=4 POSTS=200 SLOW_POSTS=100 SLOW_DELAY=5
# (ROUNDS, DURATION and WRK_THREADS go to bench/web/run.sh.) wrk runs on one CPU of its own and
# the server on the others, as in bench/web/run.sh (PIN_CPUS=0 pins nothing).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build}")
posts=${POSTS:-200}
slow_posts=${SLOW_POSTS:-100}
slow_delay=${SLOW_DELAY:-5}
demo_port=${DEMO_PORT:-4110}

for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target lunch-server bench_web_server bench_web_idle -j2 >/dev/null
server="$build/lunch-server"
ulimit -n "$(ulimit -Hn)"

. bench/common.sh
bench_workdir home
bench_pin_cpus 1
# Starts lunch-server in $1 (holding home.zehtml) with http_proxy $2; sets server_pid.
start_server() {
  (cd "$1" && http_proxy="$2" exec "${server_pin[@]}" "$server") >"$1/server.out" 2>"$1/server.err" &
  server_pid=$!
  pids+=("$server_pid")
  wait_port 4000
}
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
# The same count without a tracer, at 64 and 256 connections.
perf_syscalls() {
  start_server "$1" ""
  for connections in 64 256; do
    perf_syscalls_per_request "$server_pid" "$connections" "$1" || break
  done
  stop_server
}

# A ~1.2 KB page template with one insert, rendered with an empty menu.
small="$work/small"
mkdir -p "$small"
{
  echo '<!DOCTYPE html>'
  echo '<html lang="en"><head><meta charset="utf-8"><title>School lunch menu</title>'
  echo '<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}td{padding:4px}</style>'
  echo '</head><body><h1>School lunch menu</h1><p class="menu">{{.}}</p>'
  echo '<form method="post" action="/"><label>Day <input name="day" value="monday"></label>'
  echo '<label>Meal <input name="how" value="lunch"></label><button>Look up</button></form>'
  echo '<table>'
  for day in Monday Tuesday Wednesday Thursday Friday; do
    echo "<tr><td>$day</td><td>Vegetable soup, baked potatoes with cheese, green salad, apple</td></tr>"
  done
  echo '</table><p>Menus change without notice. Ask the kitchen about allergens.</p></body></html>'
} >"$small/home.zehtml"
shipped="$work/shipped"
mkdir -p "$shipped"
cp "$root/home.zehtml" "$shipped/home.zehtml"

for page in small shipped; do
  dir="$work/$page"
  start_server "$dir" ""
  curl -s -o "$dir/rendered.html" http://127.0.0.1:4000/
  stop_server
  echo "=== $page template: $(stat -c %s "$dir/home.zehtml") bytes, rendered $(stat -c %s "$dir/rendered.html") bytes"
  OURS_SERVER="$server" OURS_PORT=4000 PAGE_FILE="$dir/rendered.html" \
    TEMPLATE_FILE="$dir/home.zehtml" IDLE_CONNECTIONS=0 BUILD_DIR="$build" \
    bash "$root/bench/web/run.sh"
  if command -v strace >/dev/null; then syscalls_per_request "$dir" 64 "$server"; fi
  if command -v perf >/dev/null; then perf_syscalls "$dir"; fi
  echo
done

# The lookup path against the stand-in meal site.
python3 "$root/demo/site.py" --port "$demo_port" --quiet &
pids+=($!)
wait_port "$demo_port"
start_server "$shipped" "http://127.0.0.1:$demo_port"
for i in $(seq 1 "$posts"); do
  curl -s -o /dev/null -w '%{time_total}\n' -d 'day=tuesday&how=lunch' http://127.0.0.1:4000/
done >"$work/post_times"
python3 - "$work/post_times" <<'PY'
import statistics, sys
t = sorted(float(x) * 1000 for x in open(sys.argv[1]))
print(f"POST latency against the stand-in site ({len(t)} sequential): "
      f"median {statistics.median(t):.2f} ms, p99 {t[int(len(t) * 0.99) - 1]:.2f} ms")
PY
gets_per_second() {
  "${client_pin[@]}" wrk -t1 -c64 -d4s http://127.0.0.1:4000/ | awk '/Requests\/sec/ {print $2}'
}
baseline=$(gets_per_second)
stop_server

python3 "$root/demo/site.py" --port "$((demo_port + 1))" --delay "$slow_delay" --quiet &
pids+=($!)
wait_port "$((demo_port + 1))"
start_server "$shipped" "http://127.0.0.1:$((demo_port + 1))"
start=$(date +%s.%N)
for i in $(seq 1 "$slow_posts"); do
  curl -s -o /dev/null -d "day=monday&how=lunch" http://127.0.0.1:4000/ &
  pids+=($!)
done
sleep 0.5
during=$(gets_per_second)
wait "${pids[@]: -$slow_posts}" 2>/dev/null || true
end=$(date +%s.%N)
echo "GETs/s with no lookups waiting: $baseline; while $slow_posts POSTs wait on a ${slow_delay}s meal site: $during"
echo "the $slow_posts slow POSTs were all answered $(python3 -c "print(f'{$end - $start:.1f}')") s after they were sent"
stop_server
