#!/usr/bin/env bash
# Benchmarks the server against nginx and h2o on this machine, all three serving the same
# ~1.2 KB HTML file on loopback:
#   - wrk -t1 at 64 and 256 keep-alive connections, ROUNDS rounds of DURATION s per server
#     (WRK_THREADS=2 and more: one wrk thread is what limits every server here at 256
#     connections, so this shows the servers rather than the client);
#     requests/s, p50/p99 latency, and the server's CPU time per request (user + system ticks
#     from /proc/PID/stat over the run, divided by the requests wrk completed). The speed of a
#     virtual CPU here drifts within seconds, and it moves every figure of a round, so ours and
#     h2o run next to each other, in reverse order every other round, and besides each server's
#     median the report gives the median of the ratios taken round by round;
#   - IDLE_CONNECTIONS idle keep-alive connections (each after one GET): resident memory per
#     connection, and how fast a new client is still answered.
# Our server is bench_web_server, a trivial handler that reads the file on every request:
# "ours" opens, reads and closes it each time (as the menu page handler does with its
# template); "ours-kept" keeps it open and reads it with one pread, the way h2o's file cache
# does, to compare the servers on the same system calls.
# nginx (2 workers, open_file_cache off, no access log) and h2o run from their own configs in
# a temporary folder; neither system service is touched.
# wrk runs on its own CPUs (WRK_THREADS of them), the servers on the others (bench_pin_cpus in
# bench/common.sh says why; PIN_CPUS=0 pins nothing).
#   bench/web/run.sh            BUILD_DIR=... ROUNDS=8 DURATION=4 IDLE_CONNECTIONS=10000 WRK_THREADS=1
# Other pages and servers (bench/home/run.sh uses these): PAGE_FILE is served by nginx and h2o
# instead of the built-in page; OURS_SERVER is started without arguments in the served folder
# instead of bench_web_server, on OURS_PORT, with TEMPLATE_FILE copied there as home.zehtml.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build-web}")
rounds=${ROUNDS:-8}
duration=${DURATION:-4}
idle=${IDLE_CONNECTIONS:-10000}
wrk_threads=${WRK_THREADS:-1}
ours_port=${OURS_PORT:-4101}
nginx_port=${NGINX_PORT:-4102}
h2o_port=${H2O_PORT:-4103}
kept_port=${KEPT_PORT:-4104}

for tool in wrk nginx h2o python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_web_server bench_web_idle -j2 >/dev/null

# Every server and the idle client need well over IDLE_CONNECTIONS descriptors.
ulimit -n "$(ulimit -Hn)"

. bench/common.sh
bench_workdir web
bench_pin_cpus "$wrk_threads"

# The page: a lunch-menu page of about 1.2 KB.
write_static_configs "$work" "$nginx_port" 2 "$h2o_port"
{
  echo '<!DOCTYPE html>'
  echo '<html lang="en"><head><meta charset="utf-8"><title>School lunch menu</title>'
  echo '<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}td{padding:4px}</style>'
  echo '</head><body><h1>School lunch menu</h1>'
  echo '<form method="post" action="/"><label>Day <input name="day" value="2023-09-04"></label>'
  echo '<label>Meal <input name="how" value="lunch"></label><button>Look up</button></form>'
  echo '<table>'
  for day in Monday Tuesday Wednesday Thursday Friday; do
    echo "<tr><td>$day</td><td><div>Vegetable soup, baked potatoes with cheese, green salad, apple</div></td></tr>"
  done
  echo '</table><p>Breakfast is served from 7:30 to 8:15 in the small hall, lunch from 11:45.</p>'
  echo '<p>Menus change without notice. Ask the kitchen about allergens.</p></body></html>'
} >"$work/www/page.html"
if [ -n "${PAGE_FILE:-}" ]; then cp "$PAGE_FILE" "$work/www/page.html"; fi
if [ -n "${TEMPLATE_FILE:-}" ]; then cp "$TEMPLATE_FILE" "$work/www/home.zehtml"; fi
page_size=$(stat -c %s "$work/www/page.html")

if [ -n "${OURS_SERVER:-}" ]; then
  (cd "$work/www" && exec "${server_pin[@]}" "$OURS_SERVER") >"$work/ours.out" 2>&1 &
else
  (cd "$work/www" && exec "${server_pin[@]}" "$build/bench/web/bench_web_server" ":$ours_port") >"$work/ours.out" 2>&1 &
fi
ours_pid=$!
pids+=("$ours_pid")
(cd "$work/www" && exec "${server_pin[@]}" "$build/bench/web/bench_web_server" ":$kept_port" --keep-open) >"$work/kept.out" 2>&1 &
kept_pid=$!
pids+=("$kept_pid")
start_static_servers "$work"
wait_port "$ours_port"
wait_port "$kept_port"
wait_port "$nginx_port"
wait_port "$h2o_port"
sleep 0.3

# The processes whose CPU time counts for each server (nginx: master and workers).
server_pids() {
  case $1 in
    ours) echo "$ours_pid" ;;
    ours-kept) echo "$kept_pid" ;;
    nginx) echo "$nginx_pid" $(pgrep -P "$nginx_pid" | tr '\n' ' ') ;;
    h2o) echo "$h2o_pid" $(pgrep -P "$h2o_pid" | tr '\n' ' ') ;;
  esac
}
server_port() {
  case $1 in
    ours) echo "$ours_port" ;;
    ours-kept) echo "$kept_port" ;;
    nginx) echo "$nginx_port" ;;
    h2o) echo "$h2o_port" ;;
  esac
}
servers=(ours h2o nginx ours-kept)
# Other work on the machine moves every figure; the load average says how much there was.
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
echo "CPUs of wrk: $client_cpus; of the servers: $server_cpus"
echo "page: $page_size bytes; servers: ours :$ours_port, ours-kept :$kept_port, nginx :$nginx_port, h2o :$h2o_port"
for server in "${servers[@]}"; do
  body=$(curl -s "http://127.0.0.1:$(server_port $server)/page.html" | md5sum)
  echo "  $server serves the page: ${body%% *}"
done

results="$work/results.tsv"
hz=$(getconf CLK_TCK)
reversed=()
for ((i = ${#servers[@]} - 1; i >= 0; i--)); do reversed+=("${servers[i]}"); done
for round in $(seq 1 "$rounds"); do
  order=("${servers[@]}")
  if ((round % 2 == 0)); then order=("${reversed[@]}"); fi
  for connections in 64 256; do
    for server in "${order[@]}"; do
      port=$(server_port $server)
      read -r -a procs <<<"$(server_pids $server)"
      before=$(tree_cpu_ticks "${procs[@]}")
      out=$("${client_pin[@]}" wrk -t"$wrk_threads" -c"$connections" -d"${duration}s" --latency "http://127.0.0.1:$port/page.html")
      after=$(tree_cpu_ticks "${procs[@]}")
      python3 - "$server" "$connections" "$round" "$((after - before))" "$hz" <<PY >>"$results"
import re, sys
server, connections, round_, ticks, hz = sys.argv[1:]
out = """$out"""
def ms(text):
    value, unit = re.match(r"([\d.]+)(us|ms|s)", text).groups()
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
requests = int(re.search(r"(\d+) requests in", out).group(1))
p50 = ms(re.search(r"\s50%\s+(\S+)", out).group(1))
p99 = ms(re.search(r"\s99%\s+(\S+)", out).group(1))
errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", out)
cpu_us = int(ticks) * 1e6 / int(hz) / max(requests, 1)
print(f"{server}\t{connections}\t{round_}\t{rps:.0f}\t{p50:.3f}\t{p99:.3f}\t{cpu_us:.2f}\t{errors.group(0) if errors else ''}")
PY
      tail -n 1 "$results" | awk -F'\t' '{printf "round %s  %-9s c=%-3s %8s req/s  p50 %6s ms  p99 %6s ms  cpu %6s us/req %s\n", $3, $1, $2, $4, $5, $6, $7, $8}'
    done
  done
done

echo
echo "median over $rounds rounds (wrk -t$wrk_threads, ${duration}s each):"
python3 - "$results" <<'PY'
import statistics, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
# (server, connections) -> {round: (req/s, p50, p99, cpu)}
table = {}
for server, c, round_, rps, p50, p99, cpu, _ in rows:
    table.setdefault((server, c), {})[round_] = (float(rps), float(p50), float(p99), float(cpu))
med = {k: [statistics.median(col) for col in zip(*v.values())] for k, v in table.items()}
for c in ("64", "256"):
    for server in ("ours", "ours-kept", "nginx", "h2o"):
        rps, p50, p99, cpu = med[(server, c)]
        line = f"  c={c:<3} {server:<9} {rps:8.0f} req/s  p50 {p50:6.3f} ms  p99 {p99:6.3f} ms  cpu {cpu:6.2f} us/req"
        if server.startswith("ours"):
            for other in ("nginx", "h2o"):
                o = med[(other, c)]
                line += f"  | vs {other}: req/s x{rps / o[0]:.2f}, cpu x{cpu / o[3]:.2f}, p99 x{p99 / o[2]:.2f}"
        print(line)
# The same comparison pair by pair: each round's figure over the other server's in that round.
print("median of the ratios round by round:")
for c in ("64", "256"):
    for server in ("ours", "ours-kept"):
        line = f"  c={c:<3} {server:<9}"
        mine = table[(server, c)]
        for other in ("nginx", "h2o"):
            theirs = table[(other, c)]
            ratios = [[a / b for a, b in zip(mine[r], theirs[r])] for r in mine]
            rps, _p50, p99, cpu = (statistics.median(col) for col in zip(*ratios))
            ahead = sum(ratio[0] >= 1 for ratio in ratios)
            line += (f"  | vs {other}: req/s x{rps:.2f} (ahead in {ahead} of {len(ratios)}), "
                     f"cpu x{cpu:.2f}, p99 x{p99:.2f}")
        print(line)
PY

[ "$idle" -gt 0 ] || exit 0
echo "load average after the rounds: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "idle: $idle keep-alive connections, each after one GET"
for server in ours nginx h2o; do
  read -r -a procs <<<"$(server_pids $server)"
  printf '  %-5s ' "$server"
  "$build/bench/web/bench_web_idle" "$(server_port $server)" "$idle" "${procs[@]}"
  sleep 1
done
