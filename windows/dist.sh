#!/usr/bin/env bash
# `make windows`: what an engine developer takes away. Lays out dist/windows/ from the four
# Windows builds in build-win/ (or $VEX_WIN_BUILD), then packs it as
# dist/vexplasma-VERSION-windows.zip, whose one top folder vexplasma-VERSION-windows/ holds:
#   README.md (windows/dist-README.md), include/, examples/, docs/, lib/cmake/vexPlasma/
#   i686/ and x86_64/: gnu/effPlasma.dll, msvc/effPlasma.dll, host/ (the host DLLs), lib/ (their
#   import libraries for both toolchains and .def files), bin/ (vexhost.exe and vexpal.exe with
#   everything they load beside them)
# $VEX_DIST_DIR puts both elsewhere than dist/; VEX_DIST_NO_BUILD=1 packs the builds as they
# are instead of bringing them up to date first.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${VEX_WIN_BUILD:-build-win}
dist_root=${VEX_DIST_DIR:-dist}
dist=$dist_root/windows

fail() {
  echo "windows/dist.sh: $*" >&2
  exit 1
}

version=$(sed -n 's/^set(VEX_VERSION \([0-9][0-9.]*\))$/\1/p' cmake/vexVersion.cmake)
[ -n "$version" ] || fail "cmake/vexVersion.cmake has no set(VEX_VERSION x.y.z) line"
name=vexplasma-$version-windows
zip_file=$dist_root/$name.zip

if [ "${VEX_DIST_NO_BUILD:-0}" != 1 ]; then
  VEX_WIN_BUILD=$out windows/build.sh
fi

rm -rf "$dist"
mkdir -p "$dist/include" "$dist/examples" "$dist/docs"
cp effects/vexaBaseEffect.h effects/vexEffectExport.h host/vexHostApi.h host/hxKernel.h \
   host/hxFileIO.h host/hxMemLeak.h host/hxHostControl.h "$dist/include/"
cp windows/dist-README.md "$dist/README.md"

cp examples/*.params examples/*.bmp examples/*.tga "$dist/examples/"
if [ -d examples/minimal-host ]; then
  cp -r examples/minimal-host "$dist/examples/"
fi

# A document and the pictures under docs/ that it shows, with their links made relative to
# docs/ in the archive. Links to anything else are left as they are.
copy_doc() {
  local source=$1 target=$dist/docs/$2 from link path
  from=$(dirname "$source")
  sed 's#\](docs/#](#g' "$source" >"$target"
  { grep -o '!\[[^]]*\]([^)]*)' "$source" || true; } | sed 's/.*](\(.*\))/\1/' | while read -r link; do
    path=$(realpath -m --relative-to=. "$from/$link")
    case $path in
      docs/*)
        [ -f "$path" ] || fail "$source shows $link, which is missing"
        mkdir -p "$(dirname "$dist/$path")"
        cp "$path" "$dist/$path"
        ;;
    esac
  done
}
copy_doc README.md vexPlasma.md
copy_doc docs/CONFORMANCE.md CONFORMANCE.md
if [ -f docs/RELIABILITY.md ]; then
  copy_doc docs/RELIABILITY.md RELIABILITY.md
fi

# The CMake package a host's find_package(vexPlasma) reads: the Linux install's config file,
# which finds the files by the layout made here.
cmake -DOUT="$dist/lib/cmake/vexPlasma" -P cmake/vexWriteSdkPackage.cmake

for arch in i686 x86_64; do
  gnu=$out/mingw-$arch
  mkdir -p "$dist/$arch/gnu" "$dist/$arch/msvc" "$dist/$arch/host" "$dist/$arch/lib" "$dist/$arch/bin"
  cp "$gnu/bin/effPlasma.dll" "$dist/$arch/gnu/"
  cp "$out/msvc-$arch/bin/effPlasma.dll" "$dist/$arch/msvc/"
  for dll in hxKernel hxFileIO hxMemLeak; do
    cp "$gnu/bin/$dll.dll" "$dist/$arch/host/"
    cp "$gnu/lib/lib$dll.dll.a" "$out/msvc-$arch/lib/$dll.lib" "$dist/$arch/lib/"
    cp "$out/msvc-$arch/defs/$dll.def" "$dist/$arch/lib/"
  done
  # vexhost.exe loads effPlasma.dll (GNU ABI, as vexhost.exe is) from its own folder.
  cp "$gnu/bin/vexhost.exe" "$gnu/bin/vexpal.exe" "$gnu/bin/effPlasma.dll" "$gnu/bin/"hx*.dll \
     "$dist/$arch/bin/"
  # Everything in bin/ must run from there: what it imports is either a system DLL or beside it.
  for file in "$dist/$arch/bin/"*; do
    for imp in $(llvm-readobj-14 --coff-imports "$file" | sed -n 's/^  Name: \(..*\)$/\1/p' | sort -u); do
      case ${imp,,} in
        kernel32.dll | msvcrt.dll | user32.dll | d3d8.dll) ;;
        *) [ -f "$dist/$arch/bin/$imp" ] || fail "$file imports $imp, which is not a system DLL and not beside it" ;;
      esac
    done
  done
done

# The archive from a staging folder of its top folder's name, so that it unpacks into one folder.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -r "$dist" "$stage/$name"
rm -f "$zip_file"
zip_path=$(realpath "$zip_file")
(cd "$stage" && zip -q -r -X "$zip_path" "$name")
echo "dist: $(find "$dist" -type f | wc -l) files in $dist, $zip_file ($(du -k "$zip_file" | cut -f1) KiB)"
