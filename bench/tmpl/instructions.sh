#!/usr/bin/env bash
# User-space instructions per run of bench_tmpl's benchmarks, counted by callgrind: a count,
# unlike a time, holds on a machine that others load. The kernel's share of a read (open,
# read, close) is not in it.
#   bench/tmpl/instructions.sh [BENCH_TMPL [BENCHMARK...]]   (default build/bench/tmpl/bench_tmpl)
# By default: the shipped page's read + parse + render, and its parse + render; a build from
# before the read left tmpl has LoadParseRenderShipped (load + parse + render) in their place.
set -euo pipefail
bench=${1:-build/bench/tmpl/bench_tmpl}
shift || true
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  available=$("$bench" --benchmark_list_tests)
  for name in ReadParseRenderShipped ParseRenderShipped LoadParseRenderShipped; do
    if grep -qx "$name" <<<"$available"; then names+=("$name"); fi
  done
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for name in "${names[@]}"; do
  # One run is one call of the benchmark's last step: the render, else the parse, else the read.
  case $name in
    *Render*) step='tmpl::render(' ;;
    *Parse*) step='tmpl::parse(' ;;
    *) step='base::read_file(' ;;
  esac
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="*$name(*" \
    "$bench" --benchmark_filter="^$name\$" --benchmark_min_time=0.05 >/dev/null 2>&1
  # Every instruction counted ran inside the benchmark's loop; divided by its runs.
  python3 - "$out" "$name" "$step" <<'PY'
import re, sys
path, name, step = sys.argv[1:]
names, total, calls, callee = {}, 0, 0, None
for line in open(path):
    if line.startswith("summary:"):
        total = int(line.split()[1])
    # A function's name comes with its number the first time, as caller or as callee.
    m = re.match(r"(c?)fn=\((\d+)\)(?: (.*))?", line)
    if m:
        if m.group(3):
            names[m.group(2)] = m.group(3)
        callee = names.get(m.group(2), "") if m.group(1) else None
    elif line.startswith("calls=") and callee is not None:
        if callee.startswith(step):
            calls += int(line[6:].split()[0])
        callee = None
print(f"{name}: {total / calls:.0f} instructions per run ({calls} runs)")
PY
done
