#!/usr/bin/env bash
# `make test-install`: what an engine developer downloads works from where it lands.
#   1. `cmake --install` into a temporary prefix, which is then moved: vexhost renders the
#      examples from there, the man pages and the version are right, and no installed file
#      points back into the build.
#   2. examples/minimal-host builds against the moved prefix, through find_package(vexPlasma)
#      and through pkg-config, and its texture is the one vexhost dumps for the same frames.
#   3. With the Windows builds present, the same minimal host builds against dist/windows/ alone
#      in both C++ ABIs and both arches, and runs under Wine (windows/test-minimal-host.sh).
#   scripts/test-install.sh BUILD_DIR [--no-windows]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:?usage: test-install.sh BUILD_DIR [--no-windows]}" && pwd)
windows=1
[ "${2:-}" = "--no-windows" ] && windows=0
version=$(sed -n 's/^set(VEX_VERSION \([0-9.]*\))$/\1/p' cmake/vexVersion.cmake)

fail() { echo "test-install: FAIL: $*" >&2; exit 1; }
pass() { echo "test-install: ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1. Install, move, run.
cmake --install "$build" --prefix "$work/first" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }
mv "$work/first" "$work/moved"
prefix=$work/moved
for f in bin/vexhost bin/vexpal lib/libhxBase.so lib/libhxDevice.so lib/libhxKernel.so \
         lib/libhxFileIO.so lib/libhxMemLeak.so lib/libvexWin32.so lib/vexPlasma/effPlasma.so include/vexPlasma/vexaBaseEffect.h \
         include/vexPlasma/hxHostControl.h include/vexPlasma/hxReferenceDevice.h \
         include/vexPlasma/hxTracedDevice.h include/vexPlasma/platform/d3d8.h \
         lib/cmake/vexPlasma/vexPlasmaConfig.cmake lib/cmake/vexPlasma/vexPlasmaConfigVersion.cmake \
         lib/pkgconfig/vexPlasma.pc share/vexPlasma/examples/plasma.params \
         share/vexPlasma/examples/minimal-host/minimal-host.cpp \
         share/man/man1/vexhost.1 share/man/man1/vexpal.1; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
grep -q '^\.TH VEXHOST "1"' "$prefix/share/man/man1/vexhost.1" || fail "vexhost.1 is not a man page"
grep -qF -- '\-\-frames' "$prefix/share/man/man1/vexhost.1" || fail "vexhost.1 does not list --frames"
grep -qF -- '\-\-stops' "$prefix/share/man/man1/vexpal.1" || fail "vexpal.1 does not list --stops"

# No installed file may find anything through the build tree, the source tree or the first
# prefix, all of which still exist here: neither a binary's RUNPATH nor a text file.
while IFS= read -r elf; do
  paths=$(readelf -d "$elf" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  case "$paths" in
    *"$build"* | *"$work/first"* | *"$root"*) fail "$elf has RUNPATH $paths" ;;
  esac
done < <(find "$prefix/bin" "$prefix/lib" -type f \( -name '*.so' -o -perm -u+x \))
if grep -rlF -e "$build" -e "$root" -e "$work/first" "$prefix/lib/cmake" "$prefix/lib/pkgconfig" \
     "$prefix/share" >"$work/mentions"; then
  fail "installed files name the build, the source or the first prefix: $(tr '\n' ' ' <"$work/mentions")"
fi

"$prefix/bin/vexhost" --version | grep -qx "vexhost $version\( (git .*)\)\?" ||
  fail "vexhost --version says '$("$prefix/bin/vexhost" --version)', not $version"
"$prefix/bin/vexpal" --version | grep -q "vexpal $version" || fail "vexpal --version"
# From a folder of its own, with the default parameter file and module found in the prefix.
mkdir "$work/cwd"
(cd "$work/cwd" && "$prefix/bin/vexhost" -q -n 10 -o default.png) ||
  fail "the moved prefix's vexhost on its default example"
(cd "$work/cwd" && "$prefix/bin/vexhost" -q -n 10 --strict \
   "$prefix/share/vexPlasma/examples/fire.params" -o fire.gif) ||
  fail "the moved prefix's vexhost on examples/fire.params"
[ -s "$work/cwd/default.png" ] && [ -s "$work/cwd/fire.gif" ] || fail "vexhost wrote nothing"
pass "installed, moved, vexhost $version renders from $prefix"

# 2. The minimal host against the moved prefix.
params=$prefix/share/vexPlasma/examples/plasma.params
frames=20
cmake -S "$prefix/share/vexPlasma/examples/minimal-host" -B "$work/host" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/host.log" 2>&1 &&
  cmake --build "$work/host" >>"$work/host.log" 2>&1 ||
  { cat "$work/host.log" >&2; fail "minimal-host does not build against the prefix"; }
"$work/host/minimal-host" "$prefix/lib/vexPlasma/effPlasma.so" "$params" "$work/host.png" $frames ||
  fail "minimal-host did not run"

# Built the pkg-config way, the same source gives the same picture.
# shellcheck disable=SC2046
g++ -std=c++11 -o "$work/host-pc" "$prefix/share/vexPlasma/examples/minimal-host/minimal-host.cpp" \
  $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs vexPlasma) -ldl ||
  fail "minimal-host does not build with pkg-config --cflags --libs vexPlasma"
"$work/host-pc" "$prefix/lib/vexPlasma/effPlasma.so" "$params" "$work/host-pc.png" $frames >/dev/null ||
  fail "the pkg-config build of minimal-host did not run"

# The example updates its texture every frame from the first, so after N frames the texture is
# vexhost's N-th dumped update.
"$prefix/bin/vexhost" -q -n $frames "$params" -o "$work/unused.png" --dump-texture "$work/dump" ||
  fail "vexhost --dump-texture"
rgba() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgba - | md5sum | cut -d' ' -f1; }
expected=$(rgba "$work/dump/update-$(printf %04d $frames).png")
[ "$(rgba "$work/host.png")" = "$expected" ] ||
  fail "minimal-host's texture after $frames frames differs from vexhost's dump"
[ "$(rgba "$work/host-pc.png")" = "$expected" ] || fail "the pkg-config build's texture differs"
# ffmpeg reads past a bad CRC or a short stream; a browser does not.
scripts/png-verify.py "$work/host.png" "$work/host-pc.png" || fail "minimal-host wrote a broken PNG"
pass "minimal-host builds against the moved prefix (CMake and pkg-config) and matches vexhost"

# 3. The Windows archive's SDK.
if [ $windows -eq 1 ]; then
  windows/test-minimal-host.sh "$work/host.png"
fi
