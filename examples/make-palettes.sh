#!/bin/sh
# Regenerates the palette files the example parameter files use, with the built vexpal.
#
# Usage: examples/make-palettes.sh [output-folder]      (default: this folder)
#        VEXPAL=/path/to/vexpal examples/make-palettes.sh
# Without VEXPAL it uses build/bin/vexpal under the project root. The commands below are the
# exact ones that made the committed files; the tests run this script and compare its output
# with them byte for byte, so edit a palette here and then run the script.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
vexpal=${VEXPAL:-$here/../build/bin/vexpal}
if [ ! -x "$vexpal" ]; then
  echo "make-palettes.sh: no vexpal at '$vexpal'; build it or set VEXPAL" >&2
  exit 1
fi
mkdir -p "$out"

# plasma.bmp (plasma.params, mipmapped.params): 2 palettes, one --stops each.
#   1: a rainbow packed into the middle entries, where the plasma spends most of its time
#   2: pink and violet, mirrored about entry 128
"$vexpal" \
  --stops "0:#000000,48:#3000a0,80:#0060ff,104:#00e0c0,126:#60ff20,148:#ffe000,172:#ff4000,204:#a00060,255:#000000" \
  --stops "0:#100020,70:#6000a0,110:#e040c0,128:#ffc0e0,146:#e040c0,186:#6000a0,255:#100020" \
  -o "$out/plasma.bmp"

# fire.tga (fire.params): 4 palettes, TGA 24-bit. Two lists, repeated once with the hue
# turned half-way round (the default step for two repetitions is 180 degrees).
#   1: flames, black through red and orange to white
#   2: embers, darker and redder
#   3, 4: the same, blue
"$vexpal" \
  --stops "0:#000000,64:#400000,112:#c02000,150:#ff7000,190:#ffd040,255:#ffffff" \
  --stops "0:#000000,90:#200000,130:#801000,160:#e04000,200:#ffa030,255:#fff0c0" \
  --rows 4 --vary hue \
  -o "$out/fire.tga"

# ocean.bmp (ocean.params): 3 palettes, BMP 24-bit. One list, dimmed to 2/3 and 1/3.
#   1: day, deep blue through turquoise to foam
#   2: dusk
#   3: night
"$vexpal" \
  --stops "0:#000818,70:#00205a,115:#0060a0,150:#20a0c8,190:#80e0f0,255:#ffffff" \
  --rows 3 --vary dim \
  -o "$out/ocean.bmp"

# ghost.tga (ghost.params): 2 palettes, TGA 32-bit because the stops carry alpha. Fully
# transparent away from the middle, opaque white at entry 128.
#   1: blue wisps
#   2: the same turned 120 degrees back, green
"$vexpal" \
  --stops "0:#0020ff00,90:#0040ff00,118:#40c0ffa0,128:#ffffffff,138:#40c0ffa0,166:#0040ff00,255:#0040ff00" \
  --rows 2 --vary hue --step -120 \
  -o "$out/ghost.tga"
