#!/usr/bin/env bash
# Our reference device against a real Direct3D 8 device: every bundled example on every scene
# at two sizes, rendered by vexhost (Linux, the reference device) and by vexhost.exe (x86_64,
# under Wine, whose Direct3D 8 draws through OpenGL on Mesa's llvmpipe) with the same options,
# as PNG frames and texture dumps. The dumps must be the same bit for bit; the frames must stay
# within the tolerance of their kind (see tolerance() below). Any case beyond it fails.
#
#   scripts/conformance.sh           every case; prints the table
#   scripts/conformance.sh --full    the same, and rewrites docs/CONFORMANCE.md and the
#                                    side-by-side pictures in docs/conformance/
#   scripts/conformance.sh --quick   the reduced set `make test` runs (windows/test.sh)
#
# BUILD (default build/) is the Linux build, which must hold bin/vexhost, bin/effPlasma.so and
# bin/vexconform; WIN_BUILD (default build-win/) holds mingw-x86_64/bin/vexhost.exe and its DLLs
# (windows/build.sh). Files go to OUT (default WIN_BUILD/conformance). The script starts its
# own virtual display (xvfb-run) and uses the Wine prefix WINEPREFIX, by default OUT/wineprefix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
abs() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s' "$root/$1" ;; esac; }
BUILD=$(abs "${BUILD:-build}")
WIN_BUILD=$(abs "${WIN_BUILD:-build-win}")
OUT=$(abs "${OUT:-$WIN_BUILD/conformance}")

mode=all
inside=0
for arg in "$@"; do
  case $arg in
    --full) mode=full ;;
    --quick) mode=quick ;;
    # Already inside a virtual display, with WINEPREFIX set (windows/test.sh, or the re-run below).
    --inside-display) inside=1 ;;
    -h | --help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "conformance.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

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

# The kind of a case: the 2-D quad; a 3-D scene (cube, tunnel) on a texture with mip levels; a
# 3-D scene on a texture of one level. Each kind has its own tolerance.
kind() {
  local scene=$1 example=$2
  if [ "$scene" = quad ]; then
    echo quad
  elif grep -Eq '^[[:space:]]*mipmaps[[:space:]]*=[[:space:]]*[1-9]' "$root/examples/$example.params"; then
    echo 3d-mip
  else
    echo 3d-one
  fi
}

# The tolerance of a kind, as "T S T2 S2": a pixel is beyond T when one of its channels differs
# by more than T. A case passes when, over all its frames, at most S percent of its pixels are
# beyond T and at most S2 percent beyond T2 (S2 = 0: T2 is the largest difference allowed).
# Set from the full run's figures (every case, 4 frames) with a little room; the reasons are
# in tolerance_reason.
tolerance() {
  case $1 in
    quad) echo "1 2 2 0" ;;
    3d-mip) echo "2 16 20 0" ;;
    3d-one) echo "1 1 3 0" ;;
  esac
}

kind_title() {
  case $1 in
    quad) echo "quad (2-D)" ;;
    3d-mip) echo "cube, tunnel: texture with mip levels" ;;
    3d-one) echo "cube, tunnel: texture of one level" ;;
  esac
}

# Why each tolerance is what it is, for docs/CONFORMANCE.md.
tolerance_reason() {
  case $1 in
    quad) echo "An affine mapping with the same pixel centres, texel addressing and rasterization rule" \
      "on both devices. What may differ is the precision of the bilinear weights (and of the mix of two" \
      "mip levels where a mipmapped texture is shrunk to the target) and the rounding of the" \
      "SRCALPHA / INVSRCALPHA blend over the background: at most 1 each, and seldom both at once." ;;
    3d-mip) echo "Perspective-correct interpolation and the level of detail are the device's to compute:" \
      "Direct3D 8 fixes neither the derivative estimate (ours: exact, per pixel; a GPU-style device" \
      "may share one over a 2 x 2 quad and approximate the scale factor) nor the precision of the" \
      "mix between levels. Where the texture shrinks, another LOD mixes two box-filtered levels in" \
      "other shares, so many pixels differ a little, bounded by the contrast between neighbouring" \
      "levels; plus the rounding of the quad. The 64 x 48 tunnel, minified nearly everywhere, sets S." ;;
    3d-one) echo "As on the quad, filter precision and blend rounding, now under a perspective mapping:" \
      "the order and precision of the perspective division (Direct3D 8 leaves both to the device) move" \
      "u and v by a tiny fraction of a texel, which changes a bilinear weight by at most one step and" \
      "so, where neighbouring texels differ strongly, the result by 1 more. Measured: at most 3, on a" \
      "handful of pixels (translucent ghost cube), and at most 0.51 % beyond 1." ;;
  esac
}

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

# The cases: "EXAMPLE SCENE SIZE" lines.
cases() {
  local example scene size
  if [ "$mode" = quick ]; then
    for example in "$root"/examples/*.params; do echo "$(basename "$example" .params) quad 64x48"; done
    echo "mipmapped tunnel 64x48"
    echo "ghost cube 64x48"
    return
  fi
  for example in "$root"/examples/*.params; do
    for scene in quad cube tunnel; do
      for size in 64x48 320x240; do echo "$(basename "$example" .params) $scene $size"; done
    done
  done
}
frames=$([ "$mode" = quick ] && echo 3 || echo 4)

rm -rf "$OUT/cases" "$OUT/exe"
mkdir -p "$OUT/cases" "$OUT/exe"
cp "$win_bin/vexhost.exe" "$win_bin/effPlasma.dll" "$win_bin"/hx*.dll "$OUT/exe/"

# Renders one case on both devices into DIR/ours and DIR/real, with the same options. Prints
# why when either program fails.
render() {
  local example=$1 scene=$2 size=$3 n=$4 dir=$5 rc=0
  local params=$root/examples/$example.params
  local opts=(-q -n "$n" -s "$size" --scene "$scene")
  mkdir -p "$dir"
  timeout 120 "$vexhost" "$params" "${opts[@]}" -o "$dir/ours/frame-%02d.png" \
    --dump-texture "$dir/ours/dump" >"$dir/ours.log" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { echo "vexhost exited $rc: $(head -c 300 "$dir/ours.log")"; return 1; }
  (cd "$OUT/exe" && timeout 120 wine vexhost.exe "$(winpath "$params")" "${opts[@]}" \
    -o "$(winpath "$dir/real")\\frame-%02d.png" --dump-texture "$(winpath "$dir/real/dump")") \
    >"$dir/real.log" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { echo "vexhost.exe exited $rc: $(head -c 300 "$dir/real.log")"; return 1; }
}

# A key=value field of a vexconform line.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
percent() { awk -v b="$1" -v p="$2" 'BEGIN { printf "%.2f", 100 * b / p }'; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

start=$(date +%s)
status=0
rows=()
fmt='%-10s %-6s %-7s %-6s %6s %4s %8s %9s %6s  %-7s %s\n'
# shellcheck disable=SC2059
printf "$fmt" example scene size kind frames max beyond-T beyond-T2 mean dumps verdict
while read -r example scene size; do
  dir=$OUT/cases/$example-$scene-$size
  k=$(kind "$scene" "$example")
  read -r T S T2 S2 <<<"$(tolerance "$k")"
  verdict=pass
  line=
  if ! why=$(render "$example" "$scene" "$size" "$frames" "$dir"); then
    verdict="FAIL: $why"
  elif ! line=$("$vexconform" case "$dir/ours" "$dir/real" "$T" "$T2" 2>&1); then
    verdict="FAIL: $line"
    line=
  fi
  if [ -n "$line" ]; then
    max=$(field max "$line")
    pixels=$(field pixels "$line")
    beyond2=$(field beyond2 "$line")
    share=$(percent "$(field beyond "$line")" "$pixels")
    share2=$(percent "$beyond2" "$pixels")
    dumps=$(field dumps "$line")
    differ=$(($(field dumps_differ "$line") + $(field dumps_missing "$line")))
    identical=$([ "$differ" -eq 0 ] && [ "$dumps" -gt 0 ] && echo y || echo n)
    why=()
    [ "$dumps" -gt 0 ] || why+=("no texture dumps")
    [ "$differ" -eq 0 ] || why+=("$differ of $dumps dumps differ (first $(field first_differ "$line"))")
    if above "$share" "$S"; then why+=("$share% beyond $T > $S%"); fi
    if [ "$S2" = 0 ] && [ "$beyond2" -gt 0 ]; then
      why+=("max $max > $T2")
    elif [ "$S2" != 0 ] && above "$(awk -v b="$beyond2" -v p="$pixels" 'BEGIN { print 100 * b / p }')" "$S2"; then
      why+=("$share2% beyond $T2 > $S2%")
    fi
    if [ ${#why[@]} -gt 0 ]; then
      verdict=$(printf '; %s' "${why[@]}")
      verdict="FAIL: ${verdict#; }"
    fi
    frames_done=$(field frames "$line")
    mean=$(field mean "$line")
    # shellcheck disable=SC2059
    printf "$fmt" "$example" "$scene" "$size" "$k" "$frames_done" "$max" "$share" "$share2" "$mean" \
      "$identical ($dumps)" "$verdict"
    rows+=("| $example | $scene | $size | $k | $frames_done | $max | $share | $share2 | $mean | $identical ($dumps) | ${verdict/FAIL/**FAIL**} |")
  else
    # shellcheck disable=SC2059
    printf "$fmt" "$example" "$scene" "$size" "$k" - - - - - - "$verdict"
    rows+=("| $example | $scene | $size | $k | - | - | - | - | - | n | ${verdict/FAIL/**FAIL**} |")
  fi
  [ "$verdict" = pass ] || status=1
done < <(cases)
elapsed=$(($(date +%s) - start))
echo "conformance.sh: ${#rows[@]} cases, $([ $status -eq 0 ] && echo "all within tolerance" || echo FAILED) in $elapsed s"

[ "$mode" = full ] || exit $status

# The side-by-side pictures: the last of 4 frames at 160 x 120, ours | real | difference x 8.
pictures=("mipmapped tunnel" "plasma tunnel" "ghost cube" "mipmapped quad")
mkdir -p "$root/docs/conformance"
rm -f "$root/docs/conformance/"*.png
for p in "${pictures[@]}"; do
  read -r example scene <<<"$p"
  dir=$OUT/pictures/$example-$scene
  rm -rf "$dir"
  render "$example" "$scene" 160x120 4 "$dir" >/dev/null || fail "could not render $example on $scene for the pictures"
  "$vexconform" picture "$dir/ours/frame-04.png" "$dir/real/frame-04.png" \
    "$root/docs/conformance/$example-$scene.png" 8
done

wine_version=$(wine --version | sed 's/^wine-//')
mesa_version=$(dpkg-query -W -f='${Version}\n' libgl1-mesa-dri 2>/dev/null | head -n 1)
fixes=$(fixes_section)
doc=$root/docs/CONFORMANCE.md
{
  cat <<EOF
# Conformance: our reference device against a real Direct3D 8 device

\`scripts/conformance.sh --full\` writes this page (all but the last section, "Fixes to our
device", which is kept as written). It renders every bundled example on every scene at two
sizes with \`vexhost\` (our reference device, engine/hxDevice) and with \`vexhost.exe\` (x86_64, a
real \`IDirect3DDevice8\`: Wine $wine_version drawing through OpenGL on Mesa $mesa_version
llvmpipe, under Xvfb), with the same options,
\`-q -n $frames -s WxH --scene SCENE -o frame-%02d.png --dump-texture dump\`, and compares them.

- **Texture dumps** (every image update, every mip level) must be the same bit for bit, alpha
  included: both devices get the same texels from the same module, and the module builds its
  mip chain with its own box filter, so any difference is a fault in a host.
- **Frames** are compared channel by channel. A pixel is *beyond* T when one of its channels
  differs by more than T. A case passes when, over all its frames, at most S percent of its
  pixels are beyond T and at most S2 percent beyond T2; S2 = 0 makes T2 the largest
  difference allowed anywhere. Each kind of case has its own T, S, T2 and S2.

\`make test\` runs a reduced set (\`scripts/conformance.sh --quick\`, from windows/test.sh): every
example on the quad at 64 x 48 and the mipmapped tunnel and the ghost cube at 64 x 48, 3 frames
each, with the same tolerances.

## Tolerances

| kind | T | S | T2 | S2 | why |
|---|---|---|---|---|---|
EOF
  for k in quad 3d-mip 3d-one; do
    read -r T S T2 S2 <<<"$(tolerance "$k")"
    echo "| $(kind_title "$k") (\`$k\`) | $T | $S % | $T2 | $S2 % | $(tolerance_reason "$k") |"
  done
  cat <<EOF

## Every case

${#rows[@]} cases in $elapsed s. *max*: the largest channel difference; *beyond T*, *beyond T2*: the
share of pixels beyond T and beyond T2 of the case's kind, in percent; *mean*: the mean of each
pixel's largest channel difference; *dumps*: the texture dumps identical (and how many).

| example | scene | size | kind | frames | max | beyond T % | beyond T2 % | mean | dumps identical | verdict |
|---|---|---|---|---|---|---|---|---|---|---|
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
