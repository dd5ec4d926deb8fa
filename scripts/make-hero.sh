#!/usr/bin/env bash
# Remakes the README's pictures with vexhost, at the host's real frame rate (50 fps), so that
# they play as the default run does. Run after `make build`; writes docs/*.webp.
set -euo pipefail
cd "$(dirname "$0")/.."
vexhost=build/bin/vexhost
# 2 s of each: the plasma at 192 x 192, and the translucent palette on
# the spinning cube. Lossy WebP at quality 80 keeps them small enough for a README.
"$vexhost" -q examples/plasma.params -n 100 --fps 50 -s 192x192 -o docs/plasma.webp --quality 80
"$vexhost" -q examples/ghost.params --scene cube -n 100 --fps 50 -s 192x192 \
  -o docs/ghost-cube.webp --quality 80
ls -l docs/plasma.webp docs/ghost-cube.webp
