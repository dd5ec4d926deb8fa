#!/usr/bin/env bash
# The Windows leg of `make test`. Builds effPlasma.dll four ways (i686 and x86_64, each in the
# GNU and the MSVC C++ ABI), the host DLLs and the test hosts; checks what every DLL exports and
# imports; then runs each test host under Wine, on Wine's real Direct3D 8 in a virtual X
# display, against reference hashes that the Linux build writes; and vexhost.exe (GNU ABI, both
# architectures) renders every example once, as a smoke test of the program.
#   windows/test.sh [LINUX_BUILD_DIR]     (default build/, which must hold bin/vex_winref)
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

# The reduced comparison of our reference device with the real one (scripts/conformance.sh
# --quick): every example on the quad and the mipmapped tunnel and ghost cube at 64 x 48, 3
# frames, on vexhost and vexhost.exe (x86_64); fails when a case is beyond its tolerance or a
# texture dump differs. Bounded in time, in this display and Wine prefix.
conformance_leg() {
  BUILD=$VEX_CONFORMANCE_BUILD WIN_BUILD=$out OUT=$out/run/conformance \
    timeout 60 "$root/scripts/conformance.sh" --quick --inside-display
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

VEX_WIN_BUILD=$out JOBS=$jobs windows/build.sh

# What the DLLs export and import, by name.
exports() { llvm-readobj-14 --coff-exports "$1" | sed -n 's/^ *Name: \(..*\)$/\1/p' | sort; }
imports() { llvm-readobj-14 --coff-imports "$1" | sed -n 's/^  Name: \(..*\)$/\1/p' | sort -u; }
def_exports() { sed -n '/^EXPORTS/,$p' "$1" | sed '1d; s/[;@].*//; s/[[:space:]]//g; /^$/d' | sort; }

allowed_imports="msvcrt.dll kernel32.dll hxkernel.dll hxfileio.dll hxmemleak.dll"
for c in "${configs[@]}"; do
  dll=$out/$c/bin/effPlasma.dll
  # The two entry points every host needs, and the three optional ones hosts may ask for.
  for entry in CreateEffect ValidateDevice DescribeParameters GetLastFailure SetD3DXTraceHooks; do
    exports "$dll" | grep -qx "$entry" || fail "$dll does not export $entry by plain name"
  done
  for imp in $(imports "$dll"); do
    case " $allowed_imports " in
      *" ${imp,,} "*) ;;
      *) fail "$dll imports $imp; only the C runtime, KERNEL32 and the host DLLs are allowed" ;;
    esac
  done
  echo "$c: effPlasma.dll exports CreateEffect, ValidateDevice and the optional DescribeParameters, GetLastFailure, SetD3DXTraceHooks; imports $(imports "$dll" | tr '\n' ' ')"
done
for arch in i686 x86_64; do
  for dll in hxKernel hxFileIO hxMemLeak; do
    diff <(def_exports "windows/defs/$dll.def") <(exports "$out/mingw-$arch/bin/$dll.dll") >/dev/null ||
      fail "$out/mingw-$arch/bin/$dll.dll does not export exactly what windows/defs/$dll.def lists"
  done
done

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
# The Linux build the conformance leg compares with, for the run inside the display.
export VEX_CONFORMANCE_BUILD=$linux_build
status=0
xvfb-run -a -s "-screen 0 1024x768x24" "$root/windows/test.sh" --inside-display "${legs[@]}" || status=$?

echo "windows/test.sh: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - start)) s"
exit $status
