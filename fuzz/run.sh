#!/usr/bin/env bash
# Builds the LoadPalette fuzz target with clang-14 under AddressSanitizer and
# UndefinedBehaviorSanitizer, then fuzzes a copy of fuzz/corpus for a bounded time.
# Usage: fuzz/run.sh [seconds]   (default 30). Exits non-zero on a build failure or a crash.
# Installs nothing: clang-14 with its libFuzzer runtime must already be there.
set -euo pipefail

seconds="${1:-30}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
target=fuzz_load_palette

for tool in clang-14 clang++-14 cmake ninja; do
  command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 2; }
done

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEX_BUILD_FUZZ=ON -DVEX_BUILD_TESTS=OFF -DVEX_BUILD_BENCH=OFF -DVEX_BUILD_TOOLS=OFF \
  -DVEX_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
# Only the target and what it links: the fuzz target needs no plug-in module.
if ! cmake --build "$build" --target "$target" >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log" >&2
  echo "$target: build FAILED; log $build/build.log" >&2
  exit 1
fi

# A fresh copy each run, so the seeds in the tree are never rewritten and runs are comparable.
corpus="$build/corpus"
artifacts="$build/artifacts"
log="$build/$target.log"
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
cp "$root"/fuzz/corpus/* "$corpus"/

# Two files are written for every input; memory-backed storage keeps that cheap.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

status=0
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?

runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
files="$(find "$corpus" -type f | wc -l)"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log" >&2
  echo "$target: FAILED (exit $status) after ${runs:-?} runs; log $log, inputs in $artifacts" >&2
  exit "$status"
fi
echo "$target: OK, ${runs:-?} runs in ${seconds} s (${speed:-?} exec/s), coverage ${cov:-?}," \
  "corpus $files files; log $log"
