#!/usr/bin/env bash
# examples/minimal-host as an engine developer builds it on Windows: from the unpacked Windows
# archive alone (build-win/dist/vexplasma-VERSION-windows.zip, made here by windows/dist.sh from
# the builds in build-win/), for both arches in both C++ ABIs (MinGW-w64; clang
# and lld-link standing in for Microsoft's compiler, windows/toolchains/msvc-app-*.cmake), each
# run under Wine on a real Direct3D 8 device in a virtual display. VEX_WIN_DIST=FOLDER takes an
# unpacked archive from there instead.
#   windows/test-minimal-host.sh [EXPECTED.png]
# With EXPECTED.png (the Linux minimal host's texture after 20 frames of examples/plasma.params)
# every build's texture must be the same pixels.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win_build=$(realpath -m "${VEX_WIN_BUILD:-build-win}")
out=$win_build/minimal-host
expected=${1:+$(realpath "$1")}
frames=20

winpath() { printf 'Z:%s' "$(realpath "$1" | tr / '\\')"; }
rgba() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgba - | md5sum | cut -d' ' -f1; }

if [ -n "${VEX_WIN_DIST:-}" ]; then
  dist=$(realpath "$VEX_WIN_DIST")
else
  version=$(sed -n 's/^set(VEX_VERSION \([0-9.]*\))$/\1/p' cmake/vexVersion.cmake)
  zip_file=$win_build/dist/vexplasma-$version-windows.zip
  # Made afresh from the builds (brought up to date first), so it is never an older one.
  VEX_WIN_BUILD=$win_build VEX_DIST_DIR=$win_build/dist windows/dist.sh >/dev/null
  rm -rf "$out/archive"
  mkdir -p "$out/archive"
  unzip -q "$zip_file" -d "$out/archive"
  dist=$out/archive/vexplasma-$version-windows
fi

if [ "${VEX_INSIDE_DISPLAY:-}" = 1 ]; then
  wineboot --init >/dev/null 2>&1 || { echo "wineboot could not set up $WINEPREFIX" >&2; exit 1; }
  status=0
  for leg in "$@"; do
    dir=$out/$leg
    rm -f "$dir/texture.png"
    if ! (cd "$dir" && timeout 120 wine minimal-host.exe effPlasma.dll \
            "$(winpath "$dist/examples/plasma.params")" texture.png $frames); then
      echo "FAILED: $leg: minimal-host.exe" >&2
      status=1
      continue
    fi
    if ! "$root/scripts/png-verify.py" "$dir/texture.png"; then
      echo "FAILED: $leg: minimal-host.exe wrote a broken PNG" >&2
      status=1
      continue
    fi
    if [ -n "${VEX_EXPECTED:-}" ] && [ "$(rgba "$dir/texture.png")" != "$(rgba "$VEX_EXPECTED")" ]; then
      echo "FAILED: $leg: the texture differs from the Linux minimal host's" >&2
      status=1
      continue
    fi
    echo "== $leg: ran under Wine${VEX_EXPECTED:+, texture as on Linux}"
  done
  wineserver -w
  exit $status
fi

# The example is built from the archive's copy, with nothing of this tree on its paths but the
# toolchain files.
mkdir -p "$out"
legs=()
for arch in i686 x86_64; do
  for abi in gnu msvc; do
    leg=$abi-$arch
    case $abi in
      gnu) toolchain=mingw-$arch ;;
      msvc) toolchain=msvc-app-$arch ;;
    esac
    rm -rf "${out:?}/$leg"
    if ! cmake -S "$dist/examples/minimal-host" -B "$out/$leg" -G Ninja \
           --toolchain "$root/windows/toolchains/$toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_PREFIX_PATH="$dist" >"$out/$leg.log" 2>&1 ||
       ! cmake --build "$out/$leg" >>"$out/$leg.log" 2>&1; then
      cat "$out/$leg.log" >&2
      echo "FAILED: $leg: minimal-host does not build against $dist" >&2
      exit 1
    fi
    # It takes the module of its own ABI, and imports only system DLLs and the host's.
    cmp -s "$out/$leg/effPlasma.dll" "$dist/$arch/$abi/effPlasma.dll" ||
      { echo "FAILED: $leg: the package gave another module than $arch/$abi/effPlasma.dll" >&2; exit 1; }
    imports=$(llvm-readobj-14 --coff-imports "$out/$leg/minimal-host.exe" |
              sed -n 's/^ *Name: \(.*\.dll\)$/\1/Ip' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
    for dll in $imports; do
      case $dll in
        msvcrt.dll | kernel32.dll | user32.dll | hxkernel.dll | hxfileio.dll | hxmemleak.dll) ;;
        *) echo "FAILED: $leg: minimal-host.exe imports $dll" >&2; exit 1 ;;
      esac
    done
    legs+=("$leg")
  done
done
echo "== minimal-host built against $dist: ${legs[*]}"

export WINEPREFIX=$out/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export VEX_INSIDE_DISPLAY=1
export VEX_WIN_DIST=$dist
export VEX_EXPECTED=$expected
rm -rf "$WINEPREFIX"
xvfb-run -a -s "-screen 0 1024x768x24" "$root/windows/test-minimal-host.sh" "${legs[@]}"
