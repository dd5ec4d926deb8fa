#!/usr/bin/env bash
# `make windows`: what an engine developer takes away, in dist/windows/: the four effPlasma.dll
# builds, the host DLLs with their import libraries for both toolchains, and the headers.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${VEX_WIN_BUILD:-build-win}
dist=dist/windows
windows/build.sh
rm -rf "$dist"
mkdir -p "$dist/include"
cp effects/vexaBaseEffect.h effects/vexEffectExport.h host/vexHostApi.h host/hxKernel.h \
   host/hxFileIO.h host/hxMemLeak.h host/hxHostControl.h "$dist/include/"
for arch in i686 x86_64; do
  mkdir -p "$dist/$arch/gnu" "$dist/$arch/msvc" "$dist/$arch/host" "$dist/$arch/lib"
  cp "$out/mingw-$arch/bin/effPlasma.dll" "$dist/$arch/gnu/"
  cp "$out/msvc-$arch/bin/effPlasma.dll" "$dist/$arch/msvc/"
  for dll in hxKernel hxFileIO hxMemLeak; do
    cp "$out/mingw-$arch/bin/$dll.dll" "$dist/$arch/host/"
    cp "$out/mingw-$arch/lib/lib$dll.dll.a" "$out/msvc-$arch/lib/$dll.lib" "$dist/$arch/lib/"
    cp "$out/msvc-$arch/defs/$dll.def" "$dist/$arch/lib/"
  done
done
cp windows/dist-README.md "$dist/README.md"
echo "dist: $(find "$dist" -type f | wc -l) files in $dist"
