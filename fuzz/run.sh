#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 under AddressSanitizer and UndefinedBehaviorSanitizer,
# then fuzzes each from a copy of its seed corpus for a bounded time.
# Usage: fuzz/run.sh [seconds] [target...]
#   seconds  the total fuzzing time (default 30), split evenly over the targets run, at least
#            1 s each: `fuzz/run.sh 180` gives each of the three targets 60 s.
#   target   fuzz_load_palette, fuzz_string_params, fuzz_effect (default: all of them).
# Prints one line per target; exits non-zero on a build failure or when any target found a
# crash, a leak or a timeout, naming the input it saved. Installs nothing: clang-14 with its
# libFuzzer runtime must already be there.
set -euo pipefail

all_targets=(fuzz_load_palette fuzz_string_params fuzz_effect)
usage() { echo "usage: $0 [seconds] [${all_targets[*]}]..." >&2; exit 2; }

seconds="${1:-30}"
case "$seconds" in
  '' | *[!0-9]*) usage ;;
esac
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  case " ${all_targets[*]} " in
    *" $target "*) ;;
    *) usage ;;
  esac
done
per_target=$((seconds / ${#targets[@]}))
[ "$per_target" -ge 1 ] || per_target=1

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"

for tool in clang-14 clang++-14 cmake ninja; do
  command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 2; }
done

# VEX_SANITIZE brings the sanitizers (float division by zero included) and makes every report
# fatal; the flag adds libFuzzer's coverage hooks to all the code.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEX_BUILD_FUZZ=ON -DVEX_BUILD_TESTS=OFF -DVEX_BUILD_BENCH=OFF -DVEX_BUILD_TOOLS=OFF \
  -DVEX_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
# Only the targets and what they link: none needs the plug-in module.
if ! cmake --build "$build" --target "${targets[@]}" >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log" >&2
  echo "fuzz: build FAILED; log $build/build.log" >&2
  exit 1
fi

# The palette files the targets write for every input; memory-backed storage keeps that cheap.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

failed=0
for target in "${targets[@]}"; do
  # A fresh copy each run, so the seeds in the tree are never rewritten and runs are comparable.
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  log="$build/$target.log"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  cp "$root/fuzz/corpus/$target"/* "$corpus"/

  # stdin from /dev/null: an input may name any file as its palette, /dev/stdin included.
  status=0
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$build/bin/$target" -max_total_time="$per_target" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" </dev/null >"$log" 2>&1 || status=$?

  # A crash on the first seeds leaves none of these in the log, hence the `|| true`.
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)"
  files="$(find "$corpus" -type f | wc -l)"
  if [ "$status" -ne 0 ]; then
    artifact="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)"
    tail -n 60 "$log" >&2
    echo "$target: FAILED (exit $status) after ${runs:-?} runs; input ${artifact:-not saved}," \
      "replay with $build/bin/$target ${artifact:-<input>}; log $log" >&2
    failed=1
    continue
  fi
  echo "$target: OK, ${runs:-?} runs in ${per_target} s (${speed:-?} exec/s), coverage ${cov:-?}," \
    "corpus $files files; log $log"
done
exit "$failed"
