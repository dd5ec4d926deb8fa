#!/usr/bin/env bash
# `make dist`: the release archives, named with the version of cmake/vexVersion.cmake:
#   dist/vexplasma-VERSION-linux-x86_64.tar.gz  an installed prefix (bin, lib, include, share),
#                                               stripped; unpack it anywhere
#   dist/vexplasma-VERSION-windows.zip          the Windows DLLs, programs and SDK (windows/dist.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^set(VEX_VERSION \([0-9.]*\))$/\1/p' cmake/vexVersion.cmake)
[ -n "$version" ] || { echo "dist: no VEX_VERSION in cmake/vexVersion.cmake" >&2; exit 1; }
build=${VEX_DIST_BUILD:-build-dist}
jobs=${JOBS:-$(nproc)}

# A release build of its own, without tests, so that the archive does not depend on how build/
# was last configured.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEX_BUILD_TESTS=OFF \
  -DVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

name=vexplasma-$version-linux-$(uname -m)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/$name" --strip >/dev/null
mkdir -p dist
tar -C "$stage" -czf "dist/$name.tar.gz" "$name"
echo "dist: dist/$name.tar.gz ($(du -h "dist/$name.tar.gz" | cut -f1), $(find "$stage/$name" -type f | wc -l) files)"

windows/dist.sh
