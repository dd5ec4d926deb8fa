#!/usr/bin/env bash
# `make bench`: runs every benchmark program of a build (bin/bench_*) and prints one table of
# what they measured, each case with its counters (ratios to memcpy, frames per second, ...).
#   bench/run.sh [BUILD_DIR] [extra Google Benchmark flags...]     (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
out=$build/bench-results
mkdir -p "$out"
shopt -s nullglob
programs=("$build"/bin/bench_*)
[ ${#programs[@]} -gt 0 ] || { echo "bench/run.sh: no bench_* programs in $build/bin" >&2; exit 1; }
for program in "${programs[@]}"; do
  name=$(basename "$program")
  echo "== $name" >&2
  "$program" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@" >&2
done
python3 - "$out" <<'PY'
import json, pathlib, sys
rows = []
for path in sorted(pathlib.Path(sys.argv[1]).glob("bench_*.json")):
    data = json.loads(path.read_text())
    for case in data.get("benchmarks", []):
        if case.get("run_type") == "aggregate" and case.get("aggregate_name") != "median":
            continue
        skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
                "iterations", "real_time", "cpu_time", "time_unit", "family_index",
                "per_family_instance_index", "aggregate_name", "aggregate_unit", "label",
                "error_occurred", "error_message"}
        counters = {k: v for k, v in case.items() if k not in skip and isinstance(v, (int, float))}
        text = ", ".join(f"{k} {v:.3g}" for k, v in sorted(counters.items()))
        rows.append((path.stem, case["name"], f"{case['real_time']:.4g} {case['time_unit']}", text))
width = max(len(r[1]) for r in rows) if rows else 10
print(f"{'program':<16} {'case':<{width}} {'time':>14}  counters")
for program, name, time, text in rows:
    print(f"{program:<16} {name:<{width}} {time:>14}  {text}")
PY
