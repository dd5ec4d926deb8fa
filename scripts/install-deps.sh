#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# As root it runs apt-get; otherwise it names what to install and fails.
set -euo pipefail

packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libpng-dev libgif-dev libwebp-dev libcli11-dev libsdl2-dev clang-14 libclang-rt-14-dev
          xvfb xauth cppcheck valgrind)
# The viewer's tests type keys into it with xdotool under Xvfb; the output tests and
# scripts/gif-compare.sh hand vexhost's video stream and frames to ffmpeg.
packages+=(xdotool ffmpeg)
# vexhost.exe writes PNG through stb_image_write, header only, from the cross compiler.
packages+=(libstb-dev)
# The Windows builds and their test under Wine: MinGW-w64 for the GNU C++ ABI, lld and the LLVM
# tools for the MSVC ABI over Wine's headers, and Wine itself in 64 and 32 bits, whose
# Direct3D draws through Mesa's OpenGL in the virtual display.
packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 lld-14 llvm-14 libwine-dev
           wine wine64 wine32:i386)
# What Wine's X11 and OpenGL drivers load at run time, in both architectures; Wine only
# recommends these, and the packages here are installed without recommendations.
for arch in amd64 i386; do
  for lib in libgl1 libglx-mesa0 libgl1-mesa-dri libxcomposite1 libxcursor1 libxi6 libxinerama1 \
             libxrandr2 libxrender1 libxxf86vm1; do
    packages+=("$lib:$arch")
  done
done

# wine32 is an i386 package, so the machine must take that architecture first.
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  [ $need_i386 -eq 1 ] && dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  [ $need_i386 -eq 1 ] && echo "the i386 architecture is needed: sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
