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
  local split
  split=$(python3 - "$1" <<'PY'
import os, sys
cpus = sorted(os.sched_getaffinity(0))
n = int(sys.argv[1])
if len(cpus) > n:
    print(",".join(map(str, cpus[:n])), ",".join(map(str, cpus[n:])))
PY
  )
  [ -n "$split" ] || return 0
  client_cpus=${split% *}
  server_cpus=${split#* }
  client_pin=(taskset -c "$client_cpus")
  server_pin=(taskset -c "$server_cpus")
}
