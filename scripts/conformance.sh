#!/usr/bin/env bash
# Our reference device against a real Direct3D 8 device: bundled examples on the scenes,
# rendered by vexhost (Linux, the reference device) and by vexhost.exe (x86_64, under Wine,
# whose Direct3D 8 draws through OpenGL on Mesa's llvmpipe) with the same options, as PNG
# frames and texture dumps. The dumps must be the same bit for bit; each pixel of each frame
# must stay within its allowance: what the rules let two correct devices differ by there,
# which our device measures by rendering the case again under each permitted perturbation
# (see perturbations() below and docs/CONFORMANCE.md). Any pixel beyond it fails the case.
#
#   scripts/conformance.sh                 every example on every scene at two sizes
#   scripts/conformance.sh --sweep N       N cases drawn over the option space (sizes,
#                                          texture shapes, mip levels, frames, fps, scenes,
#                                          examples, backgrounds, palette rows), seeded
#   scripts/conformance.sh --seed S        the seed of the sweep (default 1)
#   scripts/conformance.sh --case LINE    only this case (repeatable), a line as the table
#                                          prints it: "ID EXAMPLE SCENE SIZE FRAMES FPS
#                                          BACKGROUND ROW SETS", "-" for a default
#   scripts/conformance.sh --quick         the slice `make test` runs (windows/test.sh):
#                                          the fixed quick cases and 12 sweep cases
#   scripts/conformance.sh --full          the fixed cases and a sweep of 300 (or --sweep N),
#                                          and rewrites docs/CONFORMANCE.md and the pictures
#                                          in docs/conformance/
#
# BUILD (default build/) is the Linux build, which must hold bin/vexhost, bin/effPlasma.so and
# bin/vexconform; WIN_BUILD (default build-win/) holds mingw-x86_64/bin/vexhost.exe and its DLLs
# (windows/build.sh). Files go to OUT (default WIN_BUILD/conformance). The script starts its
# own virtual display (xvfb-run) and uses the Wine prefix WINEPREFIX, by default OUT/wineprefix.
# KEEP=1 keeps every case's files (by default a passing case's are removed); REUSE=1 keeps the
# results of an earlier run in OUT and runs only the cases without one. JOBS (default 3)
# cases run at once, each of our device's renders on HX_RASTER_THREADS (default 2) threads.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
abs() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s' "$root/$1" ;; esac; }
BUILD=$(abs "${BUILD:-build}")
WIN_BUILD=$(abs "${WIN_BUILD:-build-win}")
OUT=$(abs "${OUT:-$WIN_BUILD/conformance}")

mode=all
inside=0
sweep=
seed=1
given=()
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
  case ${args[i]} in
    --full) mode=full ;;
    --quick) mode=quick ;;
    --sweep | --seed)
      [[ ${args[i + 1]:-} =~ ^[0-9]+$ ]] || { echo "conformance.sh: ${args[i]} needs a number" >&2; exit 2; }
      if [ "${args[i]}" = --sweep ]; then sweep=${args[i + 1]}; else seed=${args[i + 1]}; fi
      i=$((i + 1)) ;;
    --case)
      [ -n "${args[i + 1]:-}" ] || { echo "conformance.sh: --case needs a case line" >&2; exit 2; }
      given+=("${args[i + 1]}")
      i=$((i + 1)) ;;
    # Already inside a virtual display, with WINEPREFIX set (windows/test.sh, or the re-run below).
    --inside-display) inside=1 ;;
    -h | --help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "conformance.sh: unknown option ${args[i]}" >&2; exit 2 ;;
  esac
done
case $mode in
  quick) sweep=${sweep:-12} ;;
  full) sweep=${sweep:-300} ;;
  *) sweep=${sweep:-0} ;;
esac

fail() {
  echo "conformance.sh: $*" >&2
  exit 1
}

vexhost=$BUILD/bin/vexhost
vexconform=$BUILD/bin/vexconform
win_bin=$WIN_BUILD/mingw-x86_64/bin
for f in "$vexhost" "$BUILD/bin/effPlasma.so" "$vexconform"; do
  [ -f "$f" ] || fail "$f is missing; cmake --build $BUILD --target vexhost effPlasma vexconform"
done
[ -f "$win_bin/vexhost.exe" ] || fail "$win_bin/vexhost.exe is missing; run windows/build.sh"

if [ $inside -eq 0 ]; then
  mkdir -p "$OUT"
  export WINEPREFIX=${WINEPREFIX:-$OUT/wineprefix}
  export WINEDEBUG=-all
  # No prompts to install Wine's .NET and HTML engines into a new prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@" --inside-display
fi

[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1 || fail "wineboot could not set up $WINEPREFIX"

# A path as Wine's programs see it: Wine maps the Unix root to drive Z:.
# shellcheck disable=SC1003
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

# The allowance model. SLACK is added to every channel of every pixel: the rounding of the
# bilinear weights (ours weights four texels and rounds once, a GPU lerps in two rounded passes),
# of the mix of two mip levels (ours rounds to nearest, llvmpipe down) and of the SRCALPHA /
# INVSRCALPHA blend (ours within 0.5 of the exact value, llvmpipe rounds the two products
# apart): at most 1 each, and two of them can stack on one pixel.
SLACK=2
# A translucent example (ghost: its palette has alpha, drawn with SRCALPHA / INVSRCALPHA): the
# filter's rounding of alpha goes through the blend as well, up to 1 more where the texel and
# the background differ strongly (and on a 3-D scene, where the cube's back face shows through
# its front, the back face's rounding goes through the front face's blend).
slack() {
  local example=$1
  if [ "$example" = ghost ]; then echo $((SLACK + 1)); else echo "$SLACK"; fi
}
# A step of the subpixel grid: ours snaps vertices to 1/256 pixel for coverage, the precision
# Direct3D 10 and later require and GPUs use; Direct3D 8 requires none. Moving the whole scene
# by one step along each diagonal moves every edge by at least 1/256 pixel, so each pixel centre
# within that distance of an edge is drawn covered and not covered, and every texture
# coordinate moves by what one step of position precision moves it. Moving the edges alone,
# the attributes left where they are, draws those pixels as a device whose snap falls the other
# way does: with the texture the surface has at that pixel centre (which, on a surface seen
# edge on, is far from what it has one step away).
NUDGE=0.00390625
# Levels of detail: Direct3D 8 leaves both the estimate of the derivatives and the formula of
# the level to the device. llvmpipe takes finite differences over aligned 2 x 2 blocks, and its
# level is 0.5 x a piecewise-linear log2 of rho squared with the fraction between levels cut
# to 8 bits, measured up to 0.044 of a level from the exact value. Our device renders each
# case with the 2 x 2 finite differences, and with the level moved by LOD_BIAS either way
# (the 0.044 with room), with and without them.
LOD_BIAS=0.05

# The perturbations of a case, one a line: "NAME VARIABLE=VALUE..." for our device's debugging
# knobs: HX_RASTER_NUDGE (hxReferenceDevice.cpp), HX_RASTER_NUDGE_EDGES (hxRasterTriangle.cpp),
# HX_RASTER_LOD_BIAS (hxRasterSampler.cpp),
# HX_RASTER_LOD_QUADS (hxRasterPipeline.cpp). Levels of detail only matter where the texture
# has a mip chain (MIPS 1); MIPS "-": no perturbation at all.
perturbations() {
  local mips=$1 a b
  [ "$mips" != - ] || return 0
  for a in + -; do
    for b in + -; do
      echo "nudge$a$b HX_RASTER_NUDGE=$a$NUDGE,$b$NUDGE"
      echo "edges$a$b HX_RASTER_NUDGE_EDGES=$a$NUDGE,$b$NUDGE"
    done
  done
  if [ "$mips" = 1 ]; then
    echo "lod+ HX_RASTER_LOD_BIAS=$LOD_BIAS"
    echo "lod- HX_RASTER_LOD_BIAS=-$LOD_BIAS"
    echo "quads HX_RASTER_LOD_QUADS=1"
    echo "quads-lod+ HX_RASTER_LOD_QUADS=1 HX_RASTER_LOD_BIAS=$LOD_BIAS"
    echo "quads-lod- HX_RASTER_LOD_QUADS=1 HX_RASTER_LOD_BIAS=-$LOD_BIAS"
  fi
}

# The palette rows of each example's palette file.
palette_rows() {
  case $1 in
    fire) echo 4 ;;
    ocean) echo 3 ;;
    *) echo 2 ;;
  esac
}
palette_file() {
  sed -n 's/^[[:space:]]*PaletteFromFile[[:space:]]*=[[:space:]]*\([^ ;]*\).*/\1/p' "$root/examples/$1.params"
}
# Whether a case's texture has a mip chain: the example's own mipmaps line, unless the case
# sets one.
has_mips() {
  local example=$1 sets=$2
  case ",$sets," in
    *,mipmaps=1,*) echo 1; return ;;
    *,mipmaps=0,*) echo 0; return ;;
  esac
  grep -Eq '^[[:space:]]*mipmaps[[:space:]]*=[[:space:]]*[1-9]' "$root/examples/$example.params" && echo 1 || echo 0
}

# A case is one line, "ID EXAMPLE SCENE SIZE FRAMES FPS BACKGROUND ROW SETS": "-" for the
# program's default; SETS a comma-separated list of --set KEY=VALUE (no spaces).
fixed_cases() {
  local example scene size
  if [ "$mode" = quick ]; then
    for example in "$root"/examples/*.params; do
      example=$(basename "$example" .params)
      echo "$example-quad-64x48 $example quad 64x48 3 - - - -"
    done
    echo "mipmapped-tunnel-64x48 mipmapped tunnel 64x48 3 - - - -"
    echo "ghost-cube-64x48 ghost cube 64x48 3 - - - -"
    return
  fi
  for example in "$root"/examples/*.params; do
    example=$(basename "$example" .params)
    for scene in quad cube tunnel; do
      for size in 64x48 320x240; do echo "$example-$scene-$size $example $scene $size 4 - - - -"; done
    done
  done
}

# The sweep: a 31-bit linear congruential generator of our own, so that a seed gives the same
# cases on every machine and shell.
rng=0
draw() {
  rng=$(((rng * 1103515245 + 12345) % 2147483648))
  r=$(((rng >> 8) % $1))
}
pick() {
  local list=("$@")
  draw ${#list[@]}
  picked=${list[r]}
}
sweep_cases() {
  local n=$1 i example scene size frames fps background row w h extra
  local examples=(fire ghost mipmapped ocean plasma)
  local sizes=(64x48 320x240 640x480 1280x720 333x77 77x333 17x13 3x3 2x2 1x1 1x480 640x1 160x120 100x100)
  local sides=(2 4 8 16 32 64 128 256 512 1024 2048)
  rng=$((seed % 2147483648))
  for ((i = 1; i <= n; ++i)); do
    pick "${examples[@]}"; example=$picked
    pick quad cube tunnel; scene=$picked
    draw 2
    if [ $r -eq 0 ]; then
      pick "${sizes[@]}"; size=$picked
    else
      draw 400; w=$((r + 1)); draw 300; h=$((r + 1)); size=${w}x$h
    fi
    w=${size%x*}; h=${size#*x}
    # Long runs at small sizes only, to bound the time; the quick slice keeps to what takes a
    # second, the same draws scaled down.
    if [ "$mode" = quick ]; then
      size=$(((w + 3) / 4))x$(((h + 3) / 4))
      pick 1 2 3 4
    elif [ $((w * h)) -le 76800 ]; then
      pick 1 2 3 4 7 20 200
    else
      pick 1 2 3 4 7
    fi
    frames=$picked
    pick - - 2 7 30 1000; fps=$picked
    draw 3
    case $r in
      0) background=- ;;
      1) background=black ;;
      *) draw 16777216; background=$(printf '#%06x' "$r") ;;
    esac
    draw "$(palette_rows "$example")"; row=$((r + 1))
    extra=()
    draw 10
    if [ $r -lt 2 ]; then
      pick 512x8 8x512; extra+=("width=${picked%x*}" "height=${picked#*x}")
    elif [ $r -lt 6 ]; then
      pick "${sides[@]}"; extra+=("width=$picked")
      pick "${sides[@]}"; extra+=("height=$picked")
    fi
    draw 3
    [ $r -eq 0 ] && extra+=(mipmaps=0)
    [ $r -eq 1 ] && extra+=(mipmaps=1)
    local joined=-
    [ ${#extra[@]} -eq 0 ] || joined=$(IFS=,; echo "${extra[*]}")
    echo "sweep$seed-$i $example $scene $size $frames $fps $background $row $joined"
  done
}

cases() {
  if [ ${#given[@]} -gt 0 ]; then
    printf '%s\n' "${given[@]}"
    return
  fi
  if [ "$mode" != all ] || [ "$sweep" -eq 0 ]; then fixed_cases; fi
  [ "$sweep" -eq 0 ] || sweep_cases "$sweep"
}

# The vexhost options of a case.
case_options() {
  local example=$1 scene=$2 size=$3 frames=$4 fps=$5 background=$6 row=$7 sets=$8 kv
  options=(-q -n "$frames" -s "$size" --scene "$scene")
  [ "$fps" = - ] || options+=(--fps "$fps")
  [ "$background" = - ] || options+=(--background "$background")
  [ "$row" = - ] || options+=(--set "PaletteFromFile=$(palette_file "$example") $row")
  if [ "$sets" != - ]; then
    IFS=, read -r -a kv <<<"$sets"
    for s in "${kv[@]}"; do options+=(--set "$s"); done
  fi
}

# REUSE=1 keeps the results of an earlier run in OUT and runs only the cases without one.
[ -n "${REUSE:-}" ] || rm -rf "$OUT/cases"
rm -rf "$OUT/exe"
mkdir -p "$OUT/cases" "$OUT/exe"
cp "$win_bin/vexhost.exe" "$win_bin/effPlasma.dll" "$win_bin"/hx*.dll "$OUT/exe/"
# Our device's threads: the machine is shared, and JOBS cases run at once.
export HX_RASTER_THREADS=${HX_RASTER_THREADS:-2}

# The section "Fixes to our device" of docs/CONFORMANCE.md as it stands (it is written by
# hand), or a placeholder on a first run.
fixes_section() {
  local doc=$root/docs/CONFORMANCE.md
  if [ -f "$doc" ] && grep -q '^## Fixes to our device' "$doc"; then
    sed '1,/^## Fixes to our device/d' "$doc" | sed '1{/^$/d}'
  else
    echo "(To be written: each fix made to engine/hxDevice because of this comparison, with the"
    echo "Direct3D 8 rule it follows and the figures before and after.)"
  fi
}

# Renders one case on both devices into DIR/ours and DIR/real with the same options, and on
# ours once more under each perturbation into DIR/NAME. Prints why when a program fails.
render() {
  local dir=$1 example=$2 mips=$3 rc=0 name assignment
  local params=$root/examples/$example.params
  shift 3
  mkdir -p "$dir"
  timeout 300 "$vexhost" "$params" "$@" -o "$dir/ours/frame-%03d.png" \
    --dump-texture "$dir/ours/dump" >"$dir/ours.log" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { echo "vexhost exited $rc: $(head -c 300 "$dir/ours.log")"; return 1; }
  local attempt
  for attempt in 1 2 3; do
    rc=0
    (cd "$OUT/exe" && timeout 300 wine vexhost.exe "$(winpath "$params")" "$@" \
      -o "$(winpath "$dir/real")\\frame-%03d.png" --dump-texture "$(winpath "$dir/real/dump")") \
      >"$dir/real.log" 2>&1 || rc=$?
    # Under load Wine sometimes fails to start the program at all; it then never ran, and is
    # started again.
    [ $rc -ne 0 ] && [ $attempt -lt 3 ] && grep -q "Application could not be started" "$dir/real.log" ||
      break
  done
  [ $rc -eq 0 ] || { echo "vexhost.exe exited $rc: $(head -c 300 "$dir/real.log")"; return 1; }
  while read -r name assignment; do
    # shellcheck disable=SC2086
    env $assignment timeout 300 "$vexhost" "$params" "$@" -o "$dir/$name/frame-%03d.png" \
      >"$dir/$name.log" 2>&1 || rc=$?
    [ $rc -eq 0 ] || { echo "vexhost ($assignment) exited $rc: $(head -c 300 "$dir/$name.log")"; return 1; }
  done < <(perturbations "$mips")
}

# A key=value field of a vexconform line.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
percent() { awk -v b="$1" -v p="$2" 'BEGIN { printf "%.2f", 100 * b / p }'; }

# Renders and judges one case; OUT/cases/ID.result gets vexconform's line, or "FAIL: why".
run_case() {
  local id=$1 example=$2 scene=$3 size=$4 frames=$5 fps=$6 background=$7 row=$8 sets=$9
  local dir=$OUT/cases/$id mips line why name
  local perturbed=()
  mips=$(has_mips "$example" "$sets")
  case_options "$example" "$scene" "$size" "$frames" "$fps" "$background" "$row" "$sets"
  while read -r name _; do perturbed+=("$dir/$name"); done < <(perturbations "$mips")
  if ! why=$(render "$dir" "$example" "$mips" "${options[@]}"); then
    echo "FAIL: $why" >"$dir.result"
  elif ! line=$("$vexconform" bound "$dir/ours" "$dir/real" "$(slack "$example" "$scene")" "${perturbed[@]}" 2>&1); then
    echo "FAIL: $line" >"$dir.result"
  else
    echo "$line" >"$dir.result"
  fi
}

start=$(date +%s)
# JOBS cases at a time.
jobs_max=${JOBS:-3}
while read -r -a c; do
  if [ -n "${REUSE:-}" ] && [ -f "$OUT/cases/${c[0]}.result" ]; then continue; fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  run_case "${c[@]}" &
done < <(cases)
wait
status=0
rows=()
worst=()
fmt='%-18s %-9s %-6s %-9s %4s %4s %-7s %3s %-22s %5s %4s %6s %6s %7s  %-7s %s\n'
# shellcheck disable=SC2059
printf "$fmt" case example scene size n fps bg row sets mips max margin beyond sensit dumps verdict
while read -r id example scene size frames fps background row sets; do
  dir=$OUT/cases/$id
  mips=$(has_mips "$example" "$sets")
  verdict=pass
  line=$(cat "$dir.result" 2>/dev/null || echo "FAIL: no result")
  if [[ $line == FAIL:* ]]; then
    verdict=$line
    line=
  fi
  desc=("$id" "$example" "$scene" "$size" "$frames" "$fps" "$background" "$row" "$sets" "$mips")
  if [ -n "$line" ]; then
    max=$(field max "$line")
    pixels=$(field pixels "$line")
    beyond=$(field beyond "$line")
    margin=$(field margin "$line")
    share=$(percent "$beyond" "$pixels")
    sensitive=$(percent "$(field sensitive "$line")" "$pixels")
    dumps=$(field dumps "$line")
    differ=$(($(field dumps_differ "$line") + $(field dumps_missing "$line")))
    identical=$([ "$differ" -eq 0 ] && [ "$dumps" -gt 0 ] && echo y || echo n)
    why=()
    [ "$dumps" -gt 0 ] || why+=("no texture dumps")
    [ "$differ" -eq 0 ] || why+=("$differ of $dumps dumps differ (first $(field first_differ "$line"))")
    [ "$beyond" -eq 0 ] || why+=("$beyond pixels ($share%) beyond their allowance, worst by $margin at $(field margin_at "$line")")
    if [ ${#why[@]} -gt 0 ]; then
      verdict=$(printf '; %s' "${why[@]}")
      verdict="FAIL: ${verdict#; }"
    fi
    # shellcheck disable=SC2059
    printf "$fmt" "${desc[@]}" "$max" "$margin" "$share" "$sensitive" "$identical($dumps)" "$verdict"
    rows+=("| $(IFS='|'; echo "${desc[*]}" | sed 's/|/ | /g') | $max | $margin | $share | $sensitive | $identical ($dumps) | ${verdict/FAIL/**FAIL**} |")
    # For the table of the worst: margin first, so that a numeric sort ranks them.
    worst+=("$margin $(field margin_difference "$line") $(field margin_allowance "$line") $(field margin_at "$line") $max ${desc[*]}")
  else
    # shellcheck disable=SC2059
    printf "$fmt" "${desc[@]}" - - - - - "$verdict"
    rows+=("| $(IFS='|'; echo "${desc[*]}" | sed 's/|/ | /g') | - | - | - | - | n | ${verdict/FAIL/**FAIL**} |")
  fi
  if [ "$verdict" = pass ]; then
    [ -n "${KEEP:-}" ] || rm -rf "$dir"
  else
    status=1
  fi
done < <(cases)
elapsed=$(($(date +%s) - start))
echo "conformance.sh: ${#rows[@]} cases (seed $seed), $([ $status -eq 0 ] && echo "every pixel within its allowance" || echo FAILED) in $elapsed s"
echo "the worst by margin (difference - allowance at the pixel; negative: room left):"
printf '%s\n' "${worst[@]}" | sort -k1,1nr | sed -n '1,10s/^/  /p'

[ "$mode" = full ] || exit $status

# The side-by-side pictures: the last of 4 frames at 160 x 120, ours | real | difference x 8.
pictures=("mipmapped tunnel" "plasma tunnel" "ghost cube" "mipmapped quad")
mkdir -p "$root/docs/conformance"
rm -f "$root/docs/conformance/"*.png
for p in "${pictures[@]}"; do
  read -r example scene <<<"$p"
  dir=$OUT/pictures/$example-$scene
  rm -rf "$dir"
  render "$dir" "$example" - -q -n 4 -s 160x120 --scene "$scene" >/dev/null ||
    fail "could not render $example on $scene for the pictures"
  "$vexconform" picture "$dir/ours/frame-004.png" "$dir/real/frame-004.png" \
    "$root/docs/conformance/$example-$scene.png" 8
done

wine_version=$(wine --version | sed 's/^wine-//')
mesa_version=$(dpkg-query -W -f='${Version}\n' libgl1-mesa-dri 2>/dev/null | head -n 1)
fixes=$(fixes_section)
doc=$root/docs/CONFORMANCE.md
failed=$(printf '%s\n' "${rows[@]}" | grep -c '\*\*FAIL\*\*' || true)
fixed_count=$(fixed_cases | wc -l)
{
  cat <<EOF
# Conformance: our reference device against a real Direct3D 8 device

\`scripts/conformance.sh --full\` writes this page (all but the last section, "Fixes to our
device", which is kept as written). It renders each case with \`vexhost\` (our reference
device, engine/hxDevice) and with \`vexhost.exe\` (x86_64, a real \`IDirect3DDevice8\`: Wine
$wine_version drawing through OpenGL on Mesa $mesa_version llvmpipe, under Xvfb), with the
same options, \`-q -n FRAMES -s WxH --scene SCENE [--fps N] [--background C] [--set KEY=VALUE]
-o frame-%03d.png --dump-texture dump\`, and compares every frame and every texture dump.

- **Texture dumps** (every image update, every mip level) must be the same bit for bit, alpha
  included: both devices get the same texels from the same module, and the module builds its
  mip chain with its own box filter, so any difference is a fault in a host.
- **Frames** are judged pixel by pixel, each channel against its own *allowance*: how much
  two devices that both follow the rules may differ there. A single channel of a single pixel
  beyond its allowance fails the case.

## The allowance of a pixel

Direct3D 8 fixes the pixel and texel centres, the top-left fill rule, the texels each filter
reads, wrap addressing and the blend equations; it leaves to the device the precision of
vertex positions, the order and precision of the perspective division, the estimate of the
derivatives and the formula of the level of detail, and the rounding of filters and blends.
Our device renders every case again once for each of these freedoms (through debugging knobs
of the device, each an environment variable read in one place), and the allowance of a
channel is the largest change any of those renders makes to it, plus a slack of $SLACK:

| perturbation | knob | size | why, and where the figure comes from |
|---|---|---|---|
| the whole scene moved by one subpixel step along each of the four diagonals | \`HX_RASTER_NUDGE=±DX,±DY\` (hxReferenceDevice.cpp) | $NUDGE pixel (1/256) | Position precision. Ours snaps vertices to 1/256 pixel for coverage (8 bits of subpixel precision, what Direct3D 10 and later require; Direct3D 8 requires none). A diagonal step moves every edge by at least 1/256 pixel, so a pixel centre that close to an edge is drawn both covered and not covered; the texture coordinates move by one step of position precision, more than the 24 bits of a float's perspective division move them. Measured on the real device: coverage differs from exact arithmetic on pixels 1e-5 to 5e-4 pixel from an edge of triangles reaching outside the target. |
| the edges alone moved by the same steps, the attributes left where they are | \`HX_RASTER_NUDGE_EDGES=±DX,±DY\` (hxRasterTriangle.cpp) | $NUDGE pixel (1/256) | The same freedom as a device whose snap falls the other way draws it: a pixel centre that close to an edge, covered on one device and not on the other, shows the texture the surface has at that very centre. On a surface seen edge on that is far from what it has one step away, which moving the whole scene shows. |
| the level of detail moved by ±$LOD_BIAS of a level | \`HX_RASTER_LOD_BIAS=±$LOD_BIAS\` (hxRasterSampler.cpp) | $LOD_BIAS level | The formula of the level. llvmpipe's is 0.5 x a piecewise-linear log2 of rho squared, the fraction between levels cut to 8 bits: measured up to 0.044 of a level from the exact value, which ours computes. Textures with a mip chain only. |
| derivatives from finite differences over aligned 2 x 2 blocks, alone and with the level moved by ±$LOD_BIAS | \`HX_RASTER_LOD_QUADS=1\` (hxRasterPipeline.cpp) | per pixel | The estimate of the derivatives. Ours takes the exact derivatives at each pixel centre; a GPU takes differences between the pixels of the aligned 2 x 2 block the pixel belongs to (llvmpipe, measured: one level per aligned block on 86.7 % of the tunnel's blocks, 4.5 % of odd-aligned ones). Textures with a mip chain only; on an affine quad the two are the same. |
| (none: the slack) | | $SLACK | Rounding that no perturbation of ours shows: the bilinear weights (ours weights four texels and rounds once, llvmpipe lerps in two rounded passes: up to 1), the mix of two mip levels (ours rounds to nearest, llvmpipe down: up to 1), the SRCALPHA / INVSRCALPHA blend (ours within 0.5 of the exact value, llvmpipe rounds the two products apart: up to 1). Two can stack on one pixel. On the translucent ghost example, $((SLACK + 1)): the rounding of the filtered alpha goes through the blend too (and on a 3-D scene, where the cube's back face shows through its front, the back face's rounding goes through the front face's blend). |

Where the image is smooth the allowance is the slack; it grows where the image is sensitive to
the freedoms: at edges (coverage), where neighbouring texels differ strongly, and where the
level of detail changes fast (a tunnel seen from inside, a texture shrunk many times). A
difference beyond the allowance shows a fault on one side (or a freedom the table misses).

## The cases

- *Fixed* ($fixed_count): every bundled example on every scene at 64 x 48 and 320 x 240, 4 frames.
- *Sweep*: \`scripts/conformance.sh --sweep N --seed S\` draws N cases from a linear
  congruential generator of the script's own (the same cases on every machine): example and
  scene; the target size (half from a list, 1 x 1 to 1280 x 720 with the thin 1 x 480,
  640 x 1, 333 x 77 and 77 x 333, half any W x H up to 400 x 300); 1 to 200 frames (200 only
  up to 76800 pixels); --fps 2, 7, 30, 1000 or the default; the checker, black or a random
  background; any palette row of the example's palette file; a tenth of the cases on a
  512 x 8 or 8 x 512 texture, four tenths on a power-of-two shape from 2 x 2 to
  2048 x 2048; a third with mipmaps=0 and a third with mipmaps=1 set.
- \`make test\` runs \`scripts/conformance.sh --quick\` (windows/test.sh): every example on the
  quad and the mipmapped tunnel and the ghost cube at 64 x 48, 3 frames, and 12 sweep cases
  (seed 1) drawn the same way but a quarter the size on each side and 1 to 4 frames, with the
  same allowances.
- \`scripts/conformance.sh --case "ID EXAMPLE SCENE SIZE FRAMES FPS BACKGROUND ROW SETS"\` runs
  one case as the tables below give it (KEEP=1 keeps its files).

This run: ${#rows[@]} cases (the fixed ones and a sweep of $sweep, seed $seed) in $elapsed s;
$failed beyond their allowance.

## The worst cases, by margin

*margin*: the largest (difference - allowance) over every channel of every pixel of every
frame of the case (0: some channel exactly at its allowance; negative: room left everywhere);
*difference*, *allowance*: at that channel; *max*: the largest difference anywhere in the case.

| margin | difference | allowance | at (frame: x, y) | max | case | example | scene | size | frames | fps | background | row | sets | mips |
|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|
EOF
  printf '%s\n' "${worst[@]}" | sort -k1,1nr -k5,5nr | sed -n '1,20p' | awk '{ line = "|"; for (i = 1; i <= NF; ++i) line = line " " $i " |"; print line }'
  cat <<EOF

## Every case

*max*: the largest channel difference; *margin*: as above; *beyond*: the share of pixels with
a channel beyond its allowance, in percent; *sensitive*: the share of pixels whose allowance
is above the slack; *dumps*: the texture dumps identical (and how many); *mips*: whether the
texture has a mip chain; "-": the program's default.

| case | example | scene | size | frames | fps | background | row | sets | mips | max | margin | beyond % | sensitive % | dumps identical | verdict |
|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|
EOF
  printf '%s\n' "${rows[@]}"
  cat <<EOF

## Side by side

The last of 4 frames at 160 x 120: ours, real, and the difference of each channel times 8.

EOF
  for p in "${pictures[@]}"; do
    read -r example scene <<<"$p"
    echo "$example on the $scene:"
    echo
    echo "![$example on the $scene: ours, real, difference x 8](conformance/$example-$scene.png)"
    echo
  done
  echo "## Fixes to our device"
  echo
  printf '%s\n' "$fixes"
} >"$doc.new"
mv "$doc.new" "$doc"
echo "conformance.sh: wrote docs/CONFORMANCE.md and docs/conformance/"
exit $status
