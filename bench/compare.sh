#!/usr/bin/env bash
# Before and after, side by side in one session: the benchmark programs of two builds run in
# alternating rounds (A B B A A B ..., so that a load that rises or falls through the session
# weighs on both alike), then `make run`'s own command timed the same way on 2 cores
# (taskset -c 0,1) and on every core. One table: per case the ratios to the floor and to memcpy
# before and after (median over the rounds, range in brackets) and the after / before ratio of
# the case's time, paired round by round; then the best wall time of the runs of each build.
#   bench/compare.sh OLD_BUILD NEW_BUILD [extra Google Benchmark flags...]
# ROUNDS (default 3) rounds of the programs (about 4 minutes a round for the two builds on 15
# busy cores); RUNS (default 7) vexhost runs per build and core set; PROGRAMS (default: every
# bench_* in both builds) names the programs to run; VEX_BENCH_MIN_TIME as for bench/run.sh. Rows pair by program and case name, so a case that
# exists in one build only is left out (and named). The programs carry their own copy of the
# benchmark code: a build from before the floors and shuffled turns reports only x_memcpy, by
# its own older method, and the after / before time is then the figure to read.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n '2,15p' "$0" >&2; exit 2; }
old=$1
new=$2
shift 2
rounds=${ROUNDS:-3}
runs=${RUNS:-7}
out=$(mktemp -d "${TMPDIR:-/tmp}/vex-compare.XXXXXX")
trap 'rm -rf "$out/gif"' EXIT
mkdir -p "$out/gif"
for build in "$old" "$new"; do
  [ -x "$build/bin/vexhost" ] || { echo "bench/compare.sh: no $build/bin/vexhost" >&2; exit 1; }
done
if [ -z "${PROGRAMS:-}" ]; then
  PROGRAMS=""
  for program in "$new"/bin/bench_*; do
    name=$(basename "$program")
    [ -x "$old/bin/$name" ] && PROGRAMS="$PROGRAMS $name"
  done
fi
side_build() { if [ "$1" = A ]; then echo "$old"; else echo "$new"; fi; }
# Round r runs A then B when r is even, B then A when it is odd.
round_order() { if [ $(($1 % 2)) -eq 0 ]; then echo "A B"; else echo "B A"; fi; }

bench/machine.sh | tee "$out/machine.txt"
echo "before (A): $old; after (B): $new; $rounds rounds; results in $out" >&2
for ((r = 0; r < rounds; r++)); do
  for side in $(round_order "$r"); do
    build=$(side_build "$side")
    for name in $PROGRAMS; do
      echo "== round $r, $side, $name" >&2
      "$build/bin/$name" --benchmark_min_time="${VEX_BENCH_MIN_TIME:-0.2}" \
        --benchmark_out="$out/$r-$side-$name.json" --benchmark_out_format=json "$@" >/dev/null
    done
  done
done

# `make run`: the bundled example, the whole loop, to a GIF; each run of A next to one of B,
# on cores 0 and 1, then on whatever cores the session has.
for ((r = 0; r < runs; r++)); do
  for cores in 2 all; do
    pin=()
    [ "$cores" = 2 ] && pin=(taskset -c "0,1")
    for side in $(round_order "$r"); do
      build=$(side_build "$side")
      start=$(date +%s.%N)
      "${pin[@]}" "$build/bin/vexhost" --loop examples/plasma.params \
        -o "$out/gif/plasma-$side.gif" >/dev/null 2>&1
      end=$(date +%s.%N)
      awk -v a="$start" -v b="$end" -v s="$side" -v c="$cores" 'BEGIN { printf "%s %s %.4f\n", s, c, b - a }' \
        >>"$out/run-times.txt"
    done
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/table.py compare "$out"
