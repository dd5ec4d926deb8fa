#!/usr/bin/env bash
# Instructions per pixel of CPlasmaRoutine::Animate, counted by callgrind (repeatable whatever
# else the machine does):   bench/callgrind-animate.sh [BUILD_DIR] W H FRAMES
set -euo pipefail
build=${1:-build}
width=${2:-256}
height=${3:-256}
frames=${4:-256}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$build/bin/animate_frames" "$width" \
  "$height" "$frames" >/dev/null 2>&1
ir=$(callgrind_annotate --inclusive=yes "$out" | grep 'CPlasmaRoutine::Animate' | head -1 |
     awk '{gsub(",", "", $1); print $1}')
echo "Animate ${width} x ${height}, ${frames} frames: ${ir} instructions," \
  "$(echo "scale=2; $ir / ($width * $height * $frames)" | bc) per pixel"
