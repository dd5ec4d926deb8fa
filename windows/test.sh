#!/usr/bin/env bash
# The Windows leg of `make test`. Builds effPlasma.dll four ways (i686 and x86_64, each in the
# GNU and the MSVC C++ ABI), the host DLLs and the test hosts; checks what every DLL exports and
# imports; then runs each test host under Wine, on Wine's real Direct3D 8 in a virtual X
# display, against reference hashes that the Linux build writes.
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

# A fresh Wine prefix each run, so no state of an earlier run (or of the user's) takes part.
export WINEPREFIX=$root/$out/wineprefix
export WINEDEBUG=-all
# No prompts to install Wine's .NET and HTML engines into the new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
status=0
xvfb-run -a -s "-screen 0 1024x768x24" "$root/windows/test.sh" --inside-display "${legs[@]}" || status=$?

echo "windows/test.sh: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - start)) s"
exit $status
