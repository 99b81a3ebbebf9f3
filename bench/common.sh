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
