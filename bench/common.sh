# Sourced by the benchmark scripts (after they cd to the checkout's top).
#
# bench_workdir NAME: a scratch folder in $work; when the script exits, every process whose
# PID was added to $pids is ended and the folder removed.
bench_workdir() {
  work=$(mktemp -d "/tmp/bench-$1-XXXXXX")
  pids=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# wait_port PORT: returns once something accepts on 127.0.0.1:PORT; ends the script after 10 s.
wait_port() {
  for _ in $(seq 1 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  exit 1
}

# port_free PORT: ends the script if something already accepts on 127.0.0.1:PORT, whose load
# would otherwise go to another program's server.
port_free() {
  if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then
    echo "port $1 is taken: free it, or run in a network namespace of its own (ip netns exec)" >&2
    exit 1
  fi
}

# bench_pin_cpus N: sets client_pin and server_pin, command prefixes that run a load generator
# on the first N CPUs this script may use and the servers on the others, and client_cpus and
# server_cpus, which CPUs those are (for the report). The virtual CPUs of a cloud machine can
# differ in speed (up to 1.4x between them on ours, and which ones are fast changes within
# minutes); where one wrk thread is what limits every server, an unpinned client made each
# round a draw of its CPU. Pinned, every server of a run meets the same client, and no server
# thread shares its CPU. PIN_CPUS=0, a machine with no CPU to spare, or no taskset pins nothing.
bench_pin_cpus() {
  client_pin=()
  server_pin=()
  client_cpus=any
  server_cpus=any
  if [ "${PIN_CPUS:-1}" = 0 ] || ! command -v taskset >/dev/null; then return 0; fi
  local cpus
  read -r -a cpus <<<"$(bench_cpu_list)"
  [ "${#cpus[@]}" -gt "$1" ] || return 0
  client_cpus=$(cpu_set "${cpus[@]:0:$1}")
  server_cpus=$(cpu_set "${cpus[@]:$1}")
  client_pin=(taskset -c "$client_cpus")
  server_pin=(taskset -c "$server_cpus")
}

# bench_cpu_list: the CPUs this script may use, in order, space-separated: those of its
# affinity mask, and of CPU_RANGE where that is set (taskset's list form, "8-14" or "0,2-5"),
# so that a run on a shared machine stays on the CPUs it was given.
bench_cpu_list() {
  python3 - "${CPU_RANGE:-}" <<'PY'
import os, sys
cpus = set(os.sched_getaffinity(0))
if sys.argv[1]:
    wanted = set()
    for part in sys.argv[1].split(","):
        first, _, last = part.partition("-")
        wanted.update(range(int(first), int(last or first) + 1))
    cpus &= wanted
if not cpus:
    sys.exit(f"CPU_RANGE {sys.argv[1]} holds none of the CPUs this process may use")
print(" ".join(map(str, sorted(cpus))))
PY
}
# cpu_set CPU...: the CPUs as one taskset list ("8,9,10").
cpu_set() {
  local IFS=,
  echo "$*"
}

# tree_cpu_ticks PID...: user + system clock ticks of the processes and all their descendants
# (each once), threads included, and of the children they have already reaped, so that a server's
# workers count whether they still run or not.
tree_cpu_ticks() {
  python3 - "$@" <<'PY'
import os, sys
stats = {}
for entry in os.listdir("/proc"):
    if not entry.isdigit():
        continue
    try:
        with open(f"/proc/{entry}/stat") as f:
            # After "pid (comm)": ppid is [1], utime, stime, cutime, cstime are [11:15].
            fields = f.read().rpartition(")")[2].split()
    except OSError:
        continue
    stats[int(entry)] = (int(fields[1]), sum(int(x) for x in fields[11:15]))
children = {}
for pid, (ppid, _) in stats.items():
    children.setdefault(ppid, []).append(pid)
todo = [int(p) for p in sys.argv[1:] if int(p) in stats]
total, seen = 0, set()
while todo:
    pid = todo.pop()
    if pid in seen:
        continue
    seen.add(pid)
    total += stats[pid][1]
    todo.extend(children.get(pid, []))
print(total)
PY
}

# write_static_configs DIR NGINX_PORT NGINX_WORKERS H2O_PORT [H2O_THREADS]: the configs of nginx
# (DIR/nginx/nginx.conf) and h2o (DIR/h2o.conf) serving DIR/www on loopback: no access log, no
# open-file cache, connections kept for as long as a run lasts. Without H2O_THREADS h2o runs
# its default (a thread per CPU online). nginx workers run as another user: DIR and DIR/www
# are made readable to them. Neither system service is touched.
write_static_configs() {
  local dir=$1 nginx_port=$2 nginx_workers=$3 h2o_port=$4 h2o_threads=${5:-}
  mkdir -p "$dir/www" "$dir/nginx/logs" "$dir/nginx/temp"
  chmod 755 "$dir" "$dir/www"
  cat >"$dir/nginx/nginx.conf" <<EOF
worker_processes $nginx_workers;
worker_rlimit_nofile 30000;
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/logs/error.log;
events { worker_connections 20000; }
http {
  access_log off;
  open_file_cache off;
  keepalive_requests 100000000;
  keepalive_timeout 120s;
  client_body_temp_path $dir/nginx/temp/body;
  proxy_temp_path $dir/nginx/temp/proxy;
  fastcgi_temp_path $dir/nginx/temp/fastcgi;
  uwsgi_temp_path $dir/nginx/temp/uwsgi;
  scgi_temp_path $dir/nginx/temp/scgi;
  types { text/html html; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $dir/www;
  }
}
EOF
  {
    echo "user: root"
    echo "pid-file: $dir/h2o.pid"
    echo "error-log: $dir/h2o-error.log"
    echo "max-connections: 30000"
    echo "http1-request-timeout: 120"
    if [ -n "$h2o_threads" ]; then echo "num-threads: $h2o_threads"; fi
    echo "hosts:"
    echo "  default:"
    echo "    listen:"
    echo "      host: 127.0.0.1"
    echo "      port: $h2o_port"
    echo "    paths:"
    echo "      /:"
    echo "        file.dir: $dir/www"
  } >"$dir/h2o.conf"
}
# start_static_servers DIR: starts nginx and h2o (under server_pin) with the configs
# write_static_configs left in DIR; sets nginx_pid and h2o_pid.
start_static_servers() {
  "${server_pin[@]}" nginx -p "$1/nginx" -c "$1/nginx/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  pids+=("$nginx_pid")
  "${server_pin[@]}" h2o -c "$1/h2o.conf" >"$1/h2o.out" 2>&1 &
  h2o_pid=$!
  pids+=("$h2o_pid")
}

# syscalls_per_request DIR CONNECTIONS SERVER...: runs the command SERVER in DIR under
# strace -c -f (server_pin), loads it on port 4000 with wrk -t1 at CONNECTIONS connections
# for SYSCALL_DURATION s (client_pin), and prints the system calls per request, in total and
# of the calls made most.
syscalls_per_request() {
  local dir=$1 connections=$2
  shift 2
  (cd "$dir" && exec "${server_pin[@]}" strace -c -f -o "$dir/strace.txt" "$@") >"$dir/strace-server.out" 2>&1 &
  local tracer=$!
  pids+=("$tracer")
  wait_port 4000
  local requests
  requests=$("${client_pin[@]}" wrk -t1 -c"$connections" -d"${SYSCALL_DURATION:-2}s" http://127.0.0.1:4000/ |
    awk '/requests in/ {print $1}')
  kill $(pgrep -P "$tracer") 2>/dev/null || true
  wait "$tracer" 2>/dev/null || true
  python3 - "$dir/strace.txt" "$requests" "$connections" <<'PY'
import sys
requests = int(sys.argv[2])
calls = {}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) >= 5 and f[0][0].isdigit() and f[-1] != "total":
        errors = int(f[4]) if len(f) == 6 else 0
        calls[f[-1]] = (int(f[3]), errors)
total = sum(c for c, _ in calls.values())
top = sorted(calls.items(), key=lambda kv: -kv[1][0])[:8]
parts = ", ".join(f"{name} {c / requests:.2f}" + (f" ({e / requests:.2f} failed)" if e else "")
                  for name, (c, e) in top)
print(f"system calls per request (strace -c -f, wrk -t1 -c{sys.argv[3]}, {requests} requests): "
      f"{total / requests:.2f}: {parts}")
PY
}

# perf_syscalls_per_request PID CONNECTIONS DIR: the same count without a tracer slowing the
# server (and so changing how many requests each pass of an I/O thread's loop serves): the
# system-call tracepoints of the running server PID on port 4000, counted by perf for as long
# as a wrk -t1 run at CONNECTIONS connections lasts (SYSCALL_DURATION s, client_pin), over the
# requests of that run; files in DIR. Fails where perf may not read the tracepoints.
perf_syscalls_per_request() {
  local pid=$1 connections=$2 dir=$3
  if ! perf stat -x, -o "$dir/perf.txt" -p "$pid" -e raw_syscalls:sys_enter \
    -e syscalls:sys_enter_io_uring_enter -e syscalls:sys_enter_epoll_wait -- \
    "${client_pin[@]}" wrk -t1 -c"$connections" -d"${SYSCALL_DURATION:-2}s" http://127.0.0.1:4000/ >"$dir/wrk.txt"; then
    echo "perf could not count the server's system calls (tracepoints need root)"
    return 1
  fi
  python3 - "$dir/perf.txt" "$(awk '/requests in/ {print $1}' "$dir/wrk.txt")" "$connections" <<'PY'
import sys
counts = {}
for line in open(sys.argv[1]):
    f = line.strip().split(",")
    if len(f) > 2 and f[0].replace(".", "").isdigit():
        counts[f[2]] = float(f[0])
requests = int(sys.argv[2])
def per(event):
    return counts.get(event, 0) / requests
print(f"system calls per request (perf stat, wrk -t1 -c{sys.argv[3]}, {requests} requests): "
      f"{per('raw_syscalls:sys_enter'):.2f}: io_uring_enter "
      f"{per('syscalls:sys_enter_io_uring_enter'):.2f}, epoll_wait "
      f"{per('syscalls:sys_enter_epoll_wait'):.2f}")
PY
}
