#!/usr/bin/env bash
# `make bench`: runs every benchmark program of a build (bin/bench_*) and prints one table of
# what they measured (bench/table.py): each case's ratios to the floor (the best single write of
# the same bytes), to memcpy and, for the generator's shapes, to the square of the same pixel
# count, then its other counters. Above it: the machine, its load and the self-check (memcpy
# against memcpy, which must read 1.00 +- 0.05; if it does not, the table says so and the
# script exits 1).
#   bench/run.sh [BUILD_DIR] [extra Google Benchmark flags...]     (default build/)
# VEX_BENCH_MIN_TIME sets each case's minimum timed seconds (default 0.2).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
out=$build/bench-results
rm -rf "$out"
mkdir -p "$out"
shopt -s nullglob
programs=("$build"/bin/bench_*)
[ ${#programs[@]} -gt 0 ] || { echo "bench/run.sh: no bench_* programs in $build/bin" >&2; exit 1; }
bench/machine.sh >"$out/machine.txt"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  echo "== $name" >&2
  "$program" --benchmark_min_time="${VEX_BENCH_MIN_TIME:-0.2}" \
    --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@" >&2
done
cat "$out/machine.txt"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/table.py run "$out"
