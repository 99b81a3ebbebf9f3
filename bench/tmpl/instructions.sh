#!/usr/bin/env bash
# User-space instructions per load + parse + render of the shipped page, counted by callgrind
# in bench_tmpl's LoadParseRenderShipped: a count, unlike a time, holds on a machine that others
# load. The kernel's share of the load (open, read, close) is not in it.
#   bench/tmpl/instructions.sh [BENCH_TMPL]   (default build/bench/tmpl/bench_tmpl)
set -euo pipefail
bench=${1:-build/bench/tmpl/bench_tmpl}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*LoadParseRenderShipped*' \
  "$bench" --benchmark_filter='^LoadParseRenderShipped$' --benchmark_min_time=0.05 >/dev/null 2>&1
# Every instruction counted ran inside the benchmark's loop; divided by the loads it made.
python3 - "$out" <<'PY'
import re, sys
names, total, calls, callee = {}, 0, 0, None
for line in open(sys.argv[1]):
    if line.startswith("summary:"):
        total = int(line.split()[1])
    m = re.match(r"cfn=\((\d+)\)(?: (.*))?", line)
    if m:
        if m.group(2):
            names[m.group(1)] = m.group(2)
        callee = names.get(m.group(1), "")
    elif line.startswith("calls=") and callee is not None:
        if callee.startswith("tmpl::load_file("):
            calls += int(line[6:].split()[0])
        callee = None
print(f"{total / calls:.0f} instructions per load+parse+render ({calls} runs)")
PY
