#!/usr/bin/env bash
# The Windows leg of `make test`. Builds effPlasma.dll four ways (i686 and x86_64, each in the
# GNU and the MSVC C++ ABI), the host DLLs and the test hosts; checks what every DLL exports and
# imports, and that every DLL and EXE carries the version of cmake/vexVersion.cmake; then runs
# each test host under Wine, on Wine's real Direct3D 8 in a virtual X display, against
# reference hashes that the Linux build writes; vexhost.exe (GNU ABI, both architectures)
# renders every example once, as a smoke test of the program; vexpal.exe makes a palette and a
# preview as the Linux vexpal does; and the release archive (windows/dist.sh, made into
# $VEX_WIN_BUILD/dist) is unpacked, checked for its layout and run from its own bin/ folders.
#   windows/test.sh [LINUX_BUILD_DIR]     (default build/, which must hold bin/vex_winref and
#                                          bin/vexpal)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux_build=${1:-build}
out=${VEX_WIN_BUILD:-build-win}
jobs=${JOBS:-$(nproc)}
configs=(mingw-i686 mingw-x86_64 msvc-i686 msvc-x86_64)

fail() {
  echo "windows/test.sh: $*" >&2
  exit 1
}

# A path as Wine's programs see it: Wine maps the Unix root to drive Z:.
winpath() { printf 'Z:%s' "$(realpath "$1" | tr / '\\')"; }

# The width and height a PNG file's header gives, as "W H".
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }

# A picture's pixels as raw RGB, so that two PNG encoders' files can be compared.
png_rgb() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgb24 -; }

# The one version number, as the shell scripts read it.
version=$(sed -n 's/^set(VEX_VERSION \([0-9][0-9.]*\))$/\1/p' cmake/vexVersion.cmake)
[ -n "$version" ] || fail "cmake/vexVersion.cmake has no set(VEX_VERSION x.y.z) line"

# vexhost.exe of one architecture: every example on the quad at 64 x 64 for 3 frames, the last
# frame, a frame sequence and the texture dumps as PNG of the right sizes, and the exit codes
# of a missing parameter file and module. Bounded in time: a hung device fails the leg.
smoke_vexhost() {
  local dir=$out/run/$1-vexhost status=0 rc
  local files=$dir/out
  rm -rf "$files"
  say_fail() { echo "FAILED: $1-vexhost: $2" >&2; status=1; }
  for params in "$root"/examples/*.params; do
    local name
    name=$(basename "$params" .params)
    rc=0
    (cd "$dir" && timeout 120 wine vexhost.exe "$(winpath "$params")" -q -n 3 -s 64x64 --scene quad \
      -o "out/$name.png" --dump-texture "out/dump-$name") || rc=$?
    [ "$rc" -eq 0 ] || { say_fail "$1" "$name exited $rc"; continue; }
    [ "$(png_size "$files/$name.png")" = "64 64" ] || say_fail "$1" "$name.png is not a 64 x 64 PNG"
    [ -f "$files/dump-$name/update-0001.png" ] || say_fail "$1" "$name made no texture dump"
  done
  rc=0
  (cd "$dir" && timeout 120 wine vexhost.exe "$(winpath "$root/examples/mipmapped.params")" -q -n 3 \
    -s 48x32 --scene tunnel -o "out/seq-%02d.png") || rc=$?
  [ "$rc" -eq 0 ] || say_fail "$1" "the tunnel sequence exited $rc"
  for n in 01 02 03; do
    [ "$(png_size "$files/seq-$n.png")" = "48 32" ] || say_fail "$1" "seq-$n.png is not a 48 x 32 PNG"
  done
  [ ! -e "$files/seq-04.png" ] || say_fail "$1" "the sequence has more than 3 frames"
  # Mip levels are dumped halving down to 1 x 1.
  [ "$(png_size "$files/dump-mipmapped/update-0001-mip1.png")" = "$(png_size "$files/dump-mipmapped/update-0001.png" | awk '{print int($1/2), int($2/2)}')" ] ||
    say_fail "$1" "the first mip level dumped is not half the texture's size"
  rc=0
  (cd "$dir" && timeout 60 wine vexhost.exe no-such.params -q -n 1 -o out/x.png 2>/dev/null) || rc=$?
  [ "$rc" -eq 2 ] || say_fail "$1" "a missing parameter file exited $rc, not 2"
  rc=0
  (cd "$dir" && timeout 60 wine vexhost.exe "$(winpath "$root/examples/plasma.params")" -q -n 1 \
    -m no-such.dll -o out/x.png 2>/dev/null) || rc=$?
  [ "$rc" -eq 3 ] || say_fail "$1" "a missing module exited $rc, not 3"
  [ $status -eq 0 ] && echo "== $1-vexhost: every example rendered, sizes and exit codes right"
  return $status
}

# vexhost.exe of one architecture against the Linux vexhost: the cube and the tunnel at two
# sizes and frame rates, several frames each, must give the same vertex stream bit for bit
# (--dump-geometry's hash per frame), so that the conformance comparison sees only what the
# devices do with the same input.
geometry_leg() {
  local dir=$out/run/$1-vexhost status=0 rc scene size fps name
  say_fail() { echo "FAILED: $1-geometry: $2" >&2; status=1; }
  mkdir -p "$dir/geometry"
  for scene in cube tunnel; do
    for size in 64x48 333x200; do
      for fps in 50 29.97; do
        name=$scene-$size-$fps
        "$VEX_LINUX_BUILD/bin/vexhost" "$root/examples/plasma.params" -q -n 6 -s "$size" --fps "$fps" \
          --scene "$scene" -o "$dir/geometry/$name-linux.png" --dump-geometry "$dir/geometry/$name-linux.txt" ||
          { say_fail "$1" "the Linux vexhost failed on $name"; continue; }
        rc=0
        (cd "$dir" && timeout 120 wine vexhost.exe "$(winpath "$root/examples/plasma.params")" -q -n 6 -s "$size" \
          --fps "$fps" --scene "$scene" -o "geometry/$name-win.png" --dump-geometry "geometry/$name-win.txt") || rc=$?
        [ "$rc" -eq 0 ] || { say_fail "$1" "$name exited $rc"; continue; }
        [ "$(wc -l <"$dir/geometry/$name-linux.txt")" -eq 6 ] || say_fail "$1" "$name: the Linux dump has no 6 frames"
        cmp -s "$dir/geometry/$name-win.txt" "$dir/geometry/$name-linux.txt" ||
          say_fail "$1" "$name: the vertex stream differs from the Linux vexhost's: $(diff "$dir/geometry/$name-linux.txt" "$dir/geometry/$name-win.txt" | grep -c '^>') of 6 frames"
      done
    done
  done
  [ $status -eq 0 ] && echo "== $1-geometry: cube and tunnel, 2 sizes x 2 frame rates x 6 frames, the Linux vexhost's vertex stream bit for bit"
  return $status
}

# vexpal.exe of one architecture, with the command the Linux vexpal runs beside it: four rows,
# two with alpha, and their preview. The palettes must be the same bytes and the previews the
# same pixels (the PNG encoders differ: stb_image_write there, libpng here); then vexpal.exe
# draws the palette file it made, which must give the same picture again.
vexpal_leg() {
  local dir=$out/run/$1-vexpal rc=0 status=0
  local args=(--stops "0:#000000,96:#c02000,200:#ffc040,255:#ffffff"
              --stops "0:#00000000,128:#2040c080,255:#ffffffff" --rows 4 --vary hue
              -o flames.tga --preview flames.png)
  say_fail() { echo "FAILED: $1-vexpal: $2" >&2; status=1; }
  rm -rf "$dir"
  mkdir -p "$dir/win" "$dir/linux"
  (cd "$dir/linux" && "$VEX_LINUX_BUILD/bin/vexpal" "${args[@]}" >/dev/null) ||
    { say_fail "$1" "the Linux vexpal failed"; return 1; }
  (cd "$dir/win" && timeout 60 wine "$root/$out/mingw-$1/bin/vexpal.exe" "${args[@]}" >/dev/null) || rc=$?
  [ "$rc" -eq 0 ] || { say_fail "$1" "vexpal.exe exited $rc"; return 1; }
  cmp -s "$dir/win/flames.tga" "$dir/linux/flames.tga" ||
    say_fail "$1" "the palette differs from the Linux vexpal's"
  [ "$(png_size "$dir/win/flames.png")" = "256 134" ] || say_fail "$1" "the preview is not a 256 x 134 PNG"
  # Whole, well-formed files, so that the pixel comparisons below never compare two failed decodes.
  "$root/scripts/png-verify.py" "$dir/win/flames.png" "$dir/linux/flames.png" ||
    say_fail "$1" "a preview is not a well-formed PNG"
  cmp -s <(png_rgb "$dir/win/flames.png") <(png_rgb "$dir/linux/flames.png") ||
    say_fail "$1" "the preview's pixels differ from the Linux vexpal's"
  rc=0
  (cd "$dir/win" && timeout 60 wine "$root/$out/mingw-$1/bin/vexpal.exe" --preview again.png flames.tga >/dev/null) || rc=$?
  [ "$rc" -eq 0 ] || say_fail "$1" "vexpal.exe --preview of its own palette exited $rc"
  "$root/scripts/png-verify.py" "$dir/win/again.png" || say_fail "$1" "again.png is not a well-formed PNG"
  cmp -s <(png_rgb "$dir/win/again.png") <(png_rgb "$dir/linux/flames.png") ||
    say_fail "$1" "the preview of the palette file differs from the Linux vexpal's"
  [ $status -eq 0 ] && echo "== $1-vexpal: palette and preview as the Linux vexpal makes them"
  return $status
}

# The unpacked archive's bin/ of one architecture, run from a folder of its own so that only
# what lies beside the programs can take part: vexhost.exe renders an example of the archive's
# examples/, and both programs give the archive's version.
dist_leg() {
  local bin=$VEX_DIST_UNPACKED/$1/bin dir=$out/run/$1-dist rc=0 status=0 said
  say_fail() { echo "FAILED: $1-dist: $2" >&2; status=1; }
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && timeout 120 wine "$bin/vexhost.exe" "$(winpath "$VEX_DIST_UNPACKED/examples/fire.params")" \
    -q -n 10 -s 128x128 -o fire.png) || rc=$?
  [ "$rc" -eq 0 ] || say_fail "$1" "bin/vexhost.exe on examples/fire.params exited $rc"
  [ "$(png_size "$dir/fire.png" 2>/dev/null)" = "128 128" ] || say_fail "$1" "fire.png is not a 128 x 128 PNG"
  for program in vexhost vexpal; do
    said=$(cd "$dir" && timeout 60 wine "$bin/$program.exe" --version 2>&1 | tr -d '\r') || true
    [[ $said == "$program $version" || $said == "$program $version (git "*")" ]] ||
      say_fail "$1" "bin/$program.exe --version said '$said', not version $version"
  done
  [ $status -eq 0 ] && echo "== $1-dist: the archive's vexhost.exe renders from its bin/; both programs say $version"
  return $status
}

# The slice of the comparison of our reference device with the real one (scripts/conformance.sh
# --quick): every example on the quad and the mipmapped tunnel and ghost cube at 64 x 48, 3
# frames, and 12 small sweep cases, on vexhost and vexhost.exe (x86_64); fails when a pixel is
# beyond its allowance or a texture dump differs. Bounded in time, in this display and Wine
# prefix.
conformance_leg() {
  BUILD=$VEX_CONFORMANCE_BUILD WIN_BUILD=$out OUT=$out/run/conformance JOBS=3 \
    timeout 300 "$root/scripts/conformance.sh" --quick --inside-display
}

# Runs inside the virtual display, with WINEPREFIX set: every leg, then waits for Wine to end.
run_legs() {
  local status=0
  local examples reference
  examples=$(winpath "$root/examples")
  reference=$(winpath "$root/$out/reference.txt")
  wineboot --init >/dev/null 2>&1 || fail "wineboot could not set up $WINEPREFIX"
  for leg in "${@}"; do
    echo "== $leg"
    # The host DLLs sit beside the module and the test host, where Windows looks for them.
    if ! (cd "$out/run/$leg" && wine vexWinTestHost.exe effPlasma.dll "$examples" "$reference"); then
      echo "FAILED: $leg" >&2
      status=1
    fi
  done
  for arch in i686 x86_64; do
    echo "== $arch-vexhost"
    smoke_vexhost "$arch" || status=1
    echo "== $arch-geometry"
    geometry_leg "$arch" || status=1
    echo "== $arch-vexpal"
    vexpal_leg "$arch" || status=1
    echo "== $arch-dist"
    dist_leg "$arch" || status=1
  done
  echo "== conformance"
  conformance_leg || { echo "FAILED: conformance" >&2; status=1; }
  wineserver -w
  return $status
}

if [ "${1:-}" = "--inside-display" ]; then
  shift
  run_legs "$@"
  exit $?
fi

start=$(date +%s)

[ -x "$linux_build/bin/vex_winref" ] || fail "$linux_build/bin/vex_winref is missing; build the Linux tree first"
[ -x "$linux_build/bin/vexpal" ] || fail "$linux_build/bin/vexpal is missing; build the Linux tree first"
command -v ffmpeg >/dev/null || fail "ffmpeg is missing (scripts/install-deps.sh test)"
command -v unzip >/dev/null || fail "unzip is missing (scripts/install-deps.sh windows)"

VEX_WIN_BUILD=$out JOBS=$jobs windows/build.sh

# What the DLLs export and import, by name.
exports() { llvm-readobj-14 --coff-exports "$1" | sed -n 's/^ *Name: \(..*\)$/\1/p' | sort; }
imports() { llvm-readobj-14 --coff-imports "$1" | sed -n 's/^  Name: \(..*\)$/\1/p' | sort -u; }
def_exports() { sed -n '/^EXPORTS/,$p' "$1" | sed '1d; s/[;@].*//; s/[[:space:]]//g; /^$/d' | sort; }

allowed_imports="msvcrt.dll kernel32.dll hxkernel.dll hxfileio.dll hxmemleak.dll"
for c in "${configs[@]}"; do
  dll=$out/$c/bin/effPlasma.dll
  # The two entry points every host needs, and the four optional ones hosts may ask for.
  for entry in CreateEffect ValidateDevice DescribeParameters GetLastFailure SetD3DXTraceHooks GetAnimationPeriod; do
    exports "$dll" | grep -qx "$entry" || fail "$dll does not export $entry by plain name"
  done
  for imp in $(imports "$dll"); do
    case " $allowed_imports " in
      *" ${imp,,} "*) ;;
      *) fail "$dll imports $imp; only the C runtime, KERNEL32 and the host DLLs are allowed" ;;
    esac
  done
  echo "$c: effPlasma.dll exports CreateEffect, ValidateDevice and the optional DescribeParameters, GetLastFailure, SetD3DXTraceHooks, GetAnimationPeriod; imports $(imports "$dll" | tr '\n' ' ')"
done
for arch in i686 x86_64; do
  for dll in hxKernel hxFileIO hxMemLeak; do
    diff <(def_exports "windows/defs/$dll.def") <(exports "$out/mingw-$arch/bin/$dll.dll") >/dev/null ||
      fail "$out/mingw-$arch/bin/$dll.dll does not export exactly what windows/defs/$dll.def lists"
  done
done

# A binary's version resource as llvm-readobj dumps its bytes, read back: a line "FIXED FILEVERSION
# PRODUCTVERSION" from its fixed part, then every run of printable UTF-16 characters on a line
# of its own, so that a string's value is the line after its key's.
version_resource() {
  llvm-readobj-14 --coff-resources "$1" | awk '
    function byte(h) { return (index("0123456789ABCDEF", substr(h, 1, 1)) - 1) * 16 + index("0123456789ABCDEF", substr(h, 2, 1)) - 1 }
    function word(q) { return b[q] + 256 * b[q + 1] }
    /Type: VERSIONINFO/ { inside = 1 }
    inside && /Data \(/ { data = 1; next }
    data && /^ *\)/ { data = 0; inside = 0 }
    data {
      line = toupper($0)
      sub(/^ *[0-9A-F]+: /, "", line); sub(/ *\|.*$/, "", line); gsub(/ /, "", line)
      for (i = 1; i < length(line); i += 2) b[n++] = byte(substr(line, i, 2))
    }
    END {
      for (p = 0; p + 24 <= n; p += 4)
        if (b[p] == 189 && b[p + 1] == 4 && b[p + 2] == 239 && b[p + 3] == 254) {
          printf "FIXED %d.%d.%d.%d %d.%d.%d.%d\n", word(p + 10), word(p + 8), word(p + 14), word(p + 12),
                 word(p + 18), word(p + 16), word(p + 22), word(p + 20)
          break
        }
      s = ""
      for (p = 0; p + 1 < n; p += 2) {
        if (b[p + 1] == 0 && b[p] >= 32 && b[p] < 127) { s = s sprintf("%c", b[p]); continue }
        if (s != "") print s
        s = ""
      }
      if (s != "") print s
    }'
}
check_version_resource() {
  local file=$1 fields key value
  fields=$(version_resource "$file")
  grep -q '^FIXED ' <<<"$fields" || fail "$file has no version resource"
  field() { awk -v key="$1" 'found { print; exit } $0 == key { found = 1 }' <<<"$fields"; }
  grep -qx "FIXED $version.0 $version.0" <<<"$fields" ||
    fail "$file: the version resource's fixed versions are '$(grep '^FIXED ' <<<"$fields")', not $version.0"
  for key in FileVersion ProductVersion; do
    value=$(field "$key")
    [[ $value == "$version" || $value == "$version (git "*")" ]] ||
      fail "$file: the version resource's $key is '$value', not version $version"
  done
  [ "$(field ProductName)" = vexPlasma ] || fail "$file: the version resource's ProductName is not vexPlasma"
  [ "$(field OriginalFilename)" = "$(basename "$file")" ] ||
    fail "$file: the version resource's OriginalFilename is '$(field OriginalFilename)'"
  [ -n "$(field FileDescription)" ] || fail "$file: the version resource has no FileDescription"
  # One build of the tree, one version: a binary left from another commit is stale.
  value=$(field FileVersion)
  [ -n "$first_version" ] || first_version=$value
  [ "$value" = "$first_version" ] ||
    fail "$file: the version resource's FileVersion is '$value', where other binaries have '$first_version'"
}

# Every DLL and EXE of every build carries a version resource with the project's version, in
# its fixed part and its strings, and names itself.
first_version=
for c in "${configs[@]}"; do
  expected_binaries=(effPlasma.dll vexWinTestHost.exe)
  [[ $c == mingw-* ]] && expected_binaries+=(hxKernel.dll hxFileIO.dll hxMemLeak.dll vexhost.exe vexpal.exe)
  for file in "${expected_binaries[@]}"; do
    [ -f "$out/$c/bin/$file" ] || fail "$out/$c/bin/$file is missing"
  done
  # Whatever else a build makes is checked too.
  binaries=()
  for file in "$out/$c/bin/"*.dll "$out/$c/bin/"*.exe; do
    check_version_resource "$file"
    binaries+=("$(basename "$file")")
  done
  echo "$c: ${binaries[*]} carry version $first_version"
done

# The release archive, made from these builds into $out/dist, must unpack into one folder of
# its name, in the layout the README describes, holding what the builds made.
dist_dir=$out/dist
name=vexplasma-$version-windows
VEX_WIN_BUILD=$out VEX_DIST_DIR=$dist_dir VEX_DIST_NO_BUILD=1 windows/dist.sh
[ -f "$dist_dir/$name.zip" ] || fail "windows/dist.sh made no $dist_dir/$name.zip"
unpacked=$out/run/zip
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$dist_dir/$name.zip" -d "$unpacked"
[ "$(ls -A "$unpacked")" = "$name" ] || fail "$name.zip does not unpack into the one folder $name/"
top=$unpacked/$name
expected() {
  echo README.md
  for f in vexaBaseEffect.h vexEffectExport.h vexHostApi.h hxKernel.h hxFileIO.h hxMemLeak.h \
           hxHostControl.h; do
    echo "include/$f"
  done
  ls examples/*.params examples/*.bmp examples/*.tga
  [ ! -d examples/minimal-host ] || find examples/minimal-host -type f
  echo docs/vexPlasma.md
  echo docs/CONFORMANCE.md
  [ ! -f docs/RELIABILITY.md ] || echo docs/RELIABILITY.md
  echo lib/cmake/vexPlasma/vexPlasmaConfig.cmake
  echo lib/cmake/vexPlasma/vexPlasmaConfigVersion.cmake
  for arch in i686 x86_64; do
    echo "$arch/gnu/effPlasma.dll"
    echo "$arch/msvc/effPlasma.dll"
    for dll in hxKernel hxFileIO hxMemLeak; do
      echo "$arch/host/$dll.dll"
      echo "$arch/lib/lib$dll.dll.a"
      echo "$arch/lib/$dll.lib"
      echo "$arch/lib/$dll.def"
      echo "$arch/bin/$dll.dll"
    done
    echo "$arch/bin/effPlasma.dll"
    echo "$arch/bin/vexhost.exe"
    echo "$arch/bin/vexpal.exe"
  done
}
actual=$(cd "$top" && find . -type f | sed 's#^\./##' | sort)
missing=$(comm -23 <(expected | sort) <(echo "$actual"))
[ -z "$missing" ] || fail "$name.zip lacks $(echo $missing)"
# Beyond the list, only the pictures the documents show, and every picture they show is there.
for extra in $(comm -13 <(expected | sort) <(echo "$actual")); do
  [[ $extra == docs/* ]] && grep -qF "]($(realpath -m --relative-to="$top/docs" "$top/$extra"))" "$top"/docs/*.md ||
    fail "$name.zip holds $extra, which is not in its layout"
done
for doc in "$top"/docs/*.md; do
  { grep -o '!\[[^]]*\]([^)]*)' "$doc" || true; } | sed 's/.*](\(.*\))/\1/' | while read -r link; do
    [[ $link == *://* ]] || [ -f "$top/docs/$link" ] || fail "$name.zip: docs/$(basename "$doc") shows $link, which is missing"
  done
done
for arch in i686 x86_64; do
  for pair in "gnu/effPlasma.dll mingw-$arch/bin/effPlasma.dll" "msvc/effPlasma.dll msvc-$arch/bin/effPlasma.dll" \
              "bin/effPlasma.dll mingw-$arch/bin/effPlasma.dll" "bin/vexhost.exe mingw-$arch/bin/vexhost.exe" \
              "bin/vexpal.exe mingw-$arch/bin/vexpal.exe" "lib/hxKernel.lib msvc-$arch/lib/hxKernel.lib" \
              "lib/libhxKernel.dll.a mingw-$arch/lib/libhxKernel.dll.a"; do
    read -r inside built <<<"$pair"
    cmp -s "$top/$arch/$inside" "$out/$built" || fail "$name.zip: $arch/$inside is not the build's $built"
  done
  for dll in hxKernel hxFileIO hxMemLeak; do
    for place in host bin; do
      cmp -s "$top/$arch/$place/$dll.dll" "$out/mingw-$arch/bin/$dll.dll" ||
        fail "$name.zip: $arch/$place/$dll.dll is not the build's"
    done
  done
done
cmp -s "$top/README.md" windows/dist-README.md || fail "$name.zip: README.md is not windows/dist-README.md"
echo "$name.zip: $(echo "$actual" | wc -l) files in the layout, the builds' binaries, $(du -k "$dist_dir/$name.zip" | cut -f1) KiB"

"$linux_build/bin/vex_winref" examples "$out/reference.txt"

# One folder per leg: the module and test host of that ABI, the host DLLs of that architecture.
legs=()
for c in "${configs[@]}"; do
  arch=${c#*-}
  leg=$arch-${c%%-*}
  rm -rf "$out/run/$leg"
  mkdir -p "$out/run/$leg"
  cp "$out/$c/bin/effPlasma.dll" "$out/$c/bin/vexWinTestHost.exe" "$out/run/$leg/"
  cp "$out/mingw-$arch/bin/"hx*.dll "$out/run/$leg/"
  legs+=("$leg")
done
for arch in i686 x86_64; do
  rm -rf "$out/run/$arch-vexhost"
  mkdir -p "$out/run/$arch-vexhost"
  cp "$out/mingw-$arch/bin/vexhost.exe" "$out/mingw-$arch/bin/effPlasma.dll" \
    "$out/mingw-$arch/bin/"hx*.dll "$out/run/$arch-vexhost/"
done

# A fresh Wine prefix each run, so no state of an earlier run (or of the user's) takes part.
export WINEPREFIX=$root/$out/wineprefix
export WINEDEBUG=-all
# No prompts to install Wine's .NET and HTML engines into the new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
# The Linux build the conformance and vexpal legs compare with, and the unpacked archive, for
# the run inside the display.
export VEX_CONFORMANCE_BUILD=$linux_build
VEX_LINUX_BUILD=$(realpath "$linux_build")
VEX_DIST_UNPACKED=$(realpath "$top")
export VEX_LINUX_BUILD VEX_DIST_UNPACKED
status=0
xvfb-run -a -s "-screen 0 1024x768x24" "$root/windows/test.sh" --inside-display "${legs[@]}" || status=$?

echo "windows/test.sh: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - start)) s"
exit $status
