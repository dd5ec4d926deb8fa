#!/usr/bin/env bash
# Configures and builds the four Windows builds into build-win/ (or $VEX_WIN_BUILD):
# mingw-i686, mingw-x86_64 (GNU C++ ABI, with the host DLLs), msvc-i686 and msvc-x86_64.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${VEX_WIN_BUILD:-build-win}
jobs=${JOBS:-$(nproc)}
for c in mingw-i686 mingw-x86_64 msvc-i686 msvc-x86_64; do
  cmake -S windows -B "$out/$c" -G Ninja --toolchain "$PWD/windows/toolchains/$c.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$out/$c" -j "$jobs"
done
