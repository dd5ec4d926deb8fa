#!/usr/bin/env bash
# Runs vexhost under Memcheck on every bundled example in every scene, plus a few runs through
# the other outputs (GIF, texture dumps, call trace), few frames at a small size each.
# Usage: scripts/valgrind-vexhost.sh [build-folder]   (default build/, which must already hold
# bin/vexhost and bin/effPlasma.so; this script builds nothing).
# Fails when any run reports a Memcheck error or a definitely or indirectly lost block, or when
# vexhost itself fails (its --strict exit 5 included: a block the host's tracker still holds).
# Prints one summary line; the logs of failed cases are printed, and kept in a temporary folder
# that the last line names.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
vexhost="$build/bin/vexhost"
supp="$root/scripts/valgrind.supp"
# Distinct from every exit code of vexhost, so a Memcheck verdict is never mistaken for one.
memcheck_failed=99

command -v valgrind >/dev/null || { echo "$0: valgrind not found" >&2; exit 2; }
for file in "$vexhost" "$build/bin/effPlasma.so"; do
  [ -f "$file" ] || { echo "$0: $file not found; build first (make build)" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/vexvalgrind.XXXXXX")"
keep=0
trap '[ "$keep" -eq 1 ] || rm -rf "$work"' EXIT

cases=0
errors=0
failed=()

# run_case NAME VEXHOST-ARGS...
run_case() {
  local name="$1"
  shift
  local log="$work/$name.memcheck" out="$work/$name.stderr" status=0
  cases=$((cases + 1))
  # vexhost closes the module before it exits, so without --keep-debuginfo a block leaked by
  # the module would be reported without its source position.
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --error-exitcode="$memcheck_failed" \
    --keep-debuginfo=yes --suppressions="$supp" --log-file="$log" \
    "$vexhost" -n 3 -s 64x64 -q --strict "$@" </dev/null >/dev/null 2>"$out" || status=$?
  local found
  found="$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -1)"
  errors=$((errors + ${found:-0}))
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    if [ "$status" -eq "$memcheck_failed" ]; then
      echo "valgrind-vexhost: $name: ${found:-?} Memcheck errors:" >&2
      cat "$log" >&2
    else
      echo "valgrind-vexhost: $name: vexhost exited with $status:" >&2
      cat "$out" >&2
    fi
  fi
}

for params in "$root"/examples/*.params; do
  example="$(basename "$params" .params)"
  for scene in quad cube tunnel; do
    run_case "$example-$scene" "$params" --scene "$scene" -o "$work/$example-$scene.png"
  done
done
# The outputs the runs above do not reach: the GIF, WebP and Y4M writers, the texture dumps
# (mip levels included) and the call trace, stable and plain.
run_case plasma-gif "$root/examples/plasma.params" -o "$work/plasma.gif"
run_case plasma-webp "$root/examples/plasma.params" --quality 80 -o "$work/plasma.webp"
run_case plasma-y4m "$root/examples/plasma.params" -o "$work/plasma.y4m"
# The videos through FFmpeg's libraries, resampled on the way (--scale).
run_case plasma-mp4 "$root/examples/plasma.params" --scale 0.5 -o "$work/plasma.mp4"
run_case plasma-webm "$root/examples/plasma.params" --scale 40x24 -o "$work/plasma.webm"
run_case ocean-set "$root/examples/ocean.params" --set speed=40 --palette \
  "$root/examples/fire.tga:2" --trace "$work/ocean.trace" --trace-stable -o "$work/ocean.png"
run_case mipmapped-dump "$root/examples/mipmapped.params" --scene tunnel \
  --dump-texture "$work/dump" -o "$work/mipmapped-dump.png"
run_case fire-trace "$root/examples/fire.params" --trace "$work/fire.trace" \
  -o "$work/fire-trace.png"

if [ ${#failed[@]} -ne 0 ]; then
  keep=1
  echo "valgrind-vexhost: FAILED: $cases cases, $errors Memcheck errors;" \
    "failed: ${failed[*]} (logs in $work)" >&2
  exit 1
fi
echo "valgrind-vexhost: OK, $cases cases, $errors Memcheck errors ($build)"
