#!/usr/bin/env bash
# How the real server scales with the CPUs it is given, against h2o and nginx on loopback.
# For each N of CPUS_LIST every server is pinned to the last N CPUs this script may use and
# wrk (WRK_THREADS threads, CONNECTIONS keep-alive connections) runs on CPUs of its own, the
# same ones for every N, so that the client is not what limits:
#   - ours: lunch-server reading, parsing and rendering home.zehtml on every request, with as
#     many I/O threads as CPUs it is given;
#   - ours-no-ring: the same with io_uring refused (tests/harness/without_io_uring), the way
#     a container's system-call filter can refuse it: the reactor alone;
#   - h2o (N threads) and nginx (N workers), serving the bytes ours renders as a static file.
# ROUNDS rounds of DURATION s each, the four servers in an order that rotates every round,
# since the speed of a virtual CPU here drifts within seconds. Per N: each server's median
# req/s, CPU per request (user + system ticks of its whole process tree from /proc, over the
# run, over the requests wrk completed), p99 latency and how busy wrk's threads were; and the
# median of the per-round ratios to h2o, req/s and CPU per request, for ours, ours-no-ring and
# nginx. Then the system calls per request of lunch-server (strace -c -f) under wrk -t1 at 4
# and at 256 connections, SYSCALL_DURATION s each, on SYSCALL_CPUS CPUs, and where perf may
# read the system-call tracepoints, the same count untraced (SYSCALL_DURATION=0: no count).
#   BUILD_DIR=build bench/web/scale.sh     ROUNDS=5 DURATION=5 CPUS_LIST="1 2 4"
#     CONNECTIONS=256 WRK_THREADS=4 WARMUP=1 CPU_RANGE=8-14 SYSCALL_DURATION=2 SYSCALL_CPUS=1
# lunch-server is $SERVER_BIN, or BUILD_DIR/lunch-server (default build/). A build folder of
# this checkout (or none yet) is brought up to date first; one of another checkout is used as
# it is, so one command measures main and a branch. The page is TEMPLATE_FILE, by default the
# home.zehtml of the checkout the server was built from. CPU_RANGE keeps the run to those
# CPUs. lunch-server listens on port 4000, which must be free (a network namespace of its
# own on a shared machine); h2o and nginx use H2O_PORT and NGINX_PORT.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
rounds=${ROUNDS:-5}
duration=${DURATION:-5}
read -r -a cpus_list <<<"${CPUS_LIST:-1 2 4}"
connections=${CONNECTIONS:-256}
wrk_threads=${WRK_THREADS:-4}
warmup=${WARMUP:-1}
syscall_cpus=${SYSCALL_CPUS:-1}
nginx_port=${NGINX_PORT:-4122}
h2o_port=${H2O_PORT:-4123}

for tool in wrk nginx h2o strace taskset curl python3 c++; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup" >&2; exit 1; }
done

if [ -n "${SERVER_BIN:-}" ]; then
  server_bin=$(realpath "$SERVER_BIN")
else
  build=$(realpath -m "${BUILD_DIR:-$root/build}")
  source_of_build=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
  if [ -z "$source_of_build" ] || [ "$source_of_build" = "$root" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target lunch-server >/dev/null
  fi
  server_bin=$build/lunch-server
fi
[ -x "$server_bin" ] || { echo "no lunch-server at $server_bin" >&2; exit 1; }
server_source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$(dirname "$server_bin")/CMakeCache.txt" 2>/dev/null || true)
template=${TEMPLATE_FILE:-${server_source:-$root}/home.zehtml}

ulimit -n "$(ulimit -Hn)"
. bench/common.sh
bench_workdir scale
# A server that would not start says why in its log.
trap '[ $? = 0 ] || tail -n 5 "$work/ours.log" >&2 2>/dev/null; bench_cleanup' EXIT
port_free 4000
port_free "$nginx_port"
port_free "$h2o_port"

# The CPUs: servers on the last N, wrk on the first WRK_THREADS of those left beside the
# largest N.
read -r -a cpus <<<"$(bench_cpu_list)"
max_n=$(printf '%s\n' "${cpus_list[@]}" "$syscall_cpus" | sort -n | tail -n 1)
spare=$((${#cpus[@]} - max_n))
if [ "$spare" -lt 1 ]; then
  echo "${#cpus[@]} CPUs to use: none left for wrk beside $max_n for the servers" >&2
  exit 1
fi
client_cpu_list=("${cpus[@]:0:$((spare < wrk_threads ? spare : wrk_threads))}")
client_cpus=$(cpu_set "${client_cpu_list[@]}")
client_pin=(taskset -c "$client_cpus")
# pin_servers N: sets server_pin and server_cpus to the last N CPUs.
pin_servers() {
  server_cpus=$(cpu_set "${cpus[@]: -$1}")
  server_pin=(taskset -c "$server_cpus")
}

# The wrapper that refuses io_uring, built from this checkout's source, so that it stands
# beside any build of the server.
c++ -O2 -o "$work/without_io_uring" "$root/tests/harness/without_io_uring.cpp"

page_dir="$work/page"
mkdir -p "$page_dir"
cp "$template" "$page_dir/home.zehtml"

# start_ours NAME: starts lunch-server as NAME (ours or ours-no-ring) in the page folder, under
# server_pin; sets ours_pid.
start_ours() {
  local command=("$server_bin")
  if [ "$1" = ours-no-ring ]; then command=("$work/without_io_uring" "$server_bin"); fi
  (cd "$page_dir" && exec "${server_pin[@]}" "${command[@]}") >>"$work/ours.log" 2>&1 &
  ours_pid=$!
  pids+=("$ours_pid")
  wait_port 4000
}
# stop_ours: a stop, then, after 5 s, an end; returns once port 4000 is free again.
stop_ours() {
  kill -TERM "$ours_pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$ours_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$ours_pid" 2>/dev/null || true
  wait "$ours_pid" 2>/dev/null || true
}
url_of() {
  case $1 in
    ours | ours-no-ring) echo "http://127.0.0.1:4000/" ;;
    nginx) echo "http://127.0.0.1:$nginx_port/page.html" ;;
    h2o) echo "http://127.0.0.1:$h2o_port/page.html" ;;
  esac
}
pid_of() {
  case $1 in
    ours | ours-no-ring) echo "$ours_pid" ;;
    nginx) echo "$nginx_pid" ;;
    h2o) echo "$h2o_pid" ;;
  esac
}
# run_wrk OUT SECONDS THREADS CONNECTIONS URL: wrk on the client's CPUs, its report in OUT
# and the CPU seconds it used in OUT.cpu.
run_wrk() {
  python3 -c '
import resource, subprocess, sys
with open(sys.argv[1], "w") as out:
    subprocess.run(sys.argv[2:], stdout=out, check=True)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
with open(sys.argv[1] + ".cpu", "w") as out:
    print(used.ru_utime + used.ru_stime, file=out)
' "$1" "${client_pin[@]}" wrk -t"$3" -c"$4" -d"$2s" --latency "$5"
}
warm() {
  if [ "$warmup" -gt 0 ]; then run_wrk "$work/warm.txt" "$warmup" "$wrk_threads" "$connections" "$(url_of "$1")"; fi
}

# The page ours renders is what h2o and nginx serve; each server's body must match it.
pin_servers 1
start_ours ours
curl -sf -o "$page_dir/rendered.html" http://127.0.0.1:4000/
ring_fds=$(find "/proc/$ours_pid/fd" -lname 'anon_inode:\[io_uring\]' 2>/dev/null | wc -l)
stop_ours
start_ours ours-no-ring
no_ring_fds=$(find "/proc/$ours_pid/fd" -lname 'anon_inode:\[io_uring\]' 2>/dev/null | wc -l)
stop_ours
write_static_configs "$work" "$nginx_port" 1 "$h2o_port" 1
cp "$page_dir/rendered.html" "$work/www/page.html"

hz=$(getconf CLK_TCK)
results="$work/results.tsv"
servers=(ours h2o nginx ours-no-ring)
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"
echo "server: $server_bin (source: ${server_source:-unknown}$(git -C "${server_source:-/nonexistent}" log -1 --format=', commit %h %s' 2>/dev/null | cut -c1-80))"
echo "page: $template, $(stat -c %s "$template") bytes, rendered $(stat -c %s "$page_dir/rendered.html") bytes"
echo "io_uring rings open on one CPU: ours $ring_fds, ours-no-ring $no_ring_fds"
echo "wrk -t$wrk_threads -c$connections on CPUs $client_cpus; servers on the last N of ${cpus[*]}"
echo "rounds: $rounds of ${duration}s per server and N (warm-up ${warmup}s after each start)"

for n in "${cpus_list[@]}"; do
  pin_servers "$n"
  write_static_configs "$work" "$nginx_port" "$n" "$h2o_port" "$n"
  start_static_servers "$work"
  wait_port "$nginx_port"
  wait_port "$h2o_port"
  for server in nginx h2o; do
    body=$(curl -sf "$(url_of $server)" | md5sum)
    [ "$body" = "$(md5sum <"$page_dir/rendered.html")" ] || { echo "$server serves another page" >&2; exit 1; }
    warm "$server"
  done
  echo
  echo "N=$n: servers on CPUs $server_cpus"
  for round in $(seq 1 "$rounds"); do
    shift_by=$(((round - 1) % ${#servers[@]}))
    order=("${servers[@]:$shift_by}" "${servers[@]:0:$shift_by}")
    for server in "${order[@]}"; do
      if [[ $server == ours* ]]; then
        start_ours "$server"
        warm "$server"
      fi
      pid=$(pid_of "$server")
      before=$(tree_cpu_ticks "$pid")
      run_wrk "$work/wrk.txt" "$duration" "$wrk_threads" "$connections" "$(url_of "$server")"
      after=$(tree_cpu_ticks "$pid")
      if [[ $server == ours* ]]; then stop_ours; fi
      python3 - "$work/wrk.txt" "$n" "$round" "$server" "$((after - before))" "$hz" \
        "$duration" "${#client_cpu_list[@]}" "$wrk_threads" <<'PY' >>"$results"
import re, sys
report, n, round_, server, ticks, hz, duration, client_cpus, threads = sys.argv[1:]
out = open(report).read()
client_seconds = float(open(report + ".cpu").read())
def ms(text):
    value, unit = re.match(r"([\d.]+)(us|ms|s)", text).groups()
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
requests = int(re.search(r"(\d+) requests in", out).group(1))
p99 = ms(re.search(r"\s99%\s+(\S+)", out).group(1))
errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", out)
cpu_us = int(ticks) * 1e6 / int(hz) / max(requests, 1)
# How much of the CPU its threads could use wrk used: near 1, the client is what limits.
busy = client_seconds / float(duration) / min(int(client_cpus), int(threads))
print(f"{n}\t{round_}\t{server}\t{rps:.0f}\t{cpu_us:.2f}\t{p99:.3f}\t{busy:.2f}\t"
      f"{errors.group(0) if errors else ''}")
PY
      tail -n 1 "$results" | awk -F'\t' '{printf "  round %s  %-12s %8s req/s  cpu %6s us/req  p99 %7s ms  wrk busy %s %s\n", $2, $3, $4, $5, $6, $7, $8}'
    done
  done
  kill "$nginx_pid" "$h2o_pid" 2>/dev/null || true
  wait "$nginx_pid" "$h2o_pid" 2>/dev/null || true
done

echo
echo "medians over $rounds rounds (wrk -t$wrk_threads -c$connections, ${duration}s each):"
python3 - "$results" <<'PY'
import statistics, sys
# n -> server -> round -> (req/s, cpu us per request, p99 ms, wrk busy)
table = {}
for line in open(sys.argv[1]):
    n, round_, server, rps, cpu, p99, busy, _ = line.rstrip("\n").split("\t")
    table.setdefault(int(n), {}).setdefault(server, {})[round_] = tuple(
        map(float, (rps, cpu, p99, busy)))
for n, by_server in sorted(table.items()):
    print(f"N={n}")
    for server in ("ours", "ours-no-ring", "h2o", "nginx"):
        rps, cpu, p99, busy = (statistics.median(col) for col in zip(*by_server[server].values()))
        print(f"  {server:<12} {rps:8.0f} req/s  cpu {cpu:6.2f} us/req  p99 {p99:7.3f} ms  "
              f"wrk busy {busy:.2f}")
    h2o = by_server["h2o"]
    for server in ("ours", "ours-no-ring", "nginx"):
        mine = by_server[server]
        ratios = [(mine[r][0] / h2o[r][0], mine[r][1] / h2o[r][1]) for r in mine]
        rps, cpu = (statistics.median(col) for col in zip(*ratios))
        ahead = sum(ratio[0] >= 1 for ratio in ratios)
        print(f"  {server + '/h2o':<16} req/s x{rps:.2f} (ahead in {ahead} of {len(ratios)}), "
              f"cpu per request x{cpu:.2f}")
PY
echo "(wrk busy near 1.00: the client, not the server, may be what limits that figure)"

[ "${SYSCALL_DURATION:-2}" != 0 ] || exit 0
echo
pin_servers "$syscall_cpus"
client_pin=(taskset -c "${client_cpu_list[0]}")
echo "system calls of lunch-server on CPUs $server_cpus, wrk on CPU ${client_cpu_list[0]}:"
for c in 4 256; do
  mkdir -p "$work/strace-$c"
  cp "$page_dir/home.zehtml" "$work/strace-$c/"
  syscalls_per_request "$work/strace-$c" "$c" "$server_bin"
done
# A tracer slows the server, and a slower server serves more requests per pass of its loop:
# the kernel's own count, untraced, beside it.
if command -v perf >/dev/null; then
  start_ours ours
  for c in 4 256; do
    perf_syscalls_per_request "$ours_pid" "$c" "$work/strace-$c" || break
  done
  stop_ours
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
