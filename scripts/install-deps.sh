#!/usr/bin/env bash
# Installs the Debian packages of the named groups, when they are missing:
#   scripts/install-deps.sh GROUP...
#   run      configure and build the module, the engine, vexhost and vexpal, and render
#            (`make run`)
#   viewer   SDL2, for vexhost's live viewer (--window; `make viewer`)
#   video    FFmpeg's libraries, for vexhost's .mp4 and .webm outputs
#   install  make the man pages at install time (`make install`)
#   test     the tests, the sanitizer and fuzz builds, valgrind, the benchmarks (`make test`)
#   windows  the Windows builds and their test under Wine (`make windows`, `make test-windows`)
# Only the named groups are checked. As root it runs apt-get; otherwise, when something is
# missing, it names the commands to run and fails; with nothing missing it does nothing.
# VEX_DEPS_EXTRA="pkg..." adds packages to the check (to try the refusal without removing any).
set -euo pipefail

usage() {
  sed -n '2,10p' "$0" >&2
  exit 2
}

group_packages() {
  case "$1" in
    run)
      # CMake finds libpng, giflib, libwebp (with its mux and demux parts, through pkg-config)
      # and CLI11. SDL2 is the viewer group's: rendering does without it.
      echo cmake ninja-build g++ make pkg-config libpng-dev libgif-dev libwebp-dev libcli11-dev
      ;;
    viewer)
      # SDL2 gives vexhost its live viewer (--window); a build configured without it has none,
      # and the next configure finds it once it is there.
      echo libsdl2-dev
      ;;
    video)
      # libavformat, libavcodec (with libx264 and libvpx) and libavutil write vexhost's .mp4
      # and .webm; a build configured without them refuses those outputs, and the next
      # configure finds them once they are there. The RGB to Y'CbCr conversion is vexhost's
      # own, so libswscale is not needed.
      echo libavformat-dev libavcodec-dev libavutil-dev
      ;;
    install)
      # The man pages of vexhost and vexpal are made from their --help.
      echo help2man
      ;;
    test)
      # GoogleTest and Google Benchmark; clang-14 with its libFuzzer and sanitizer runtimes
      # (fuzz/run.sh); the lint (cppcheck, clang-format-14); valgrind
      # (scripts/valgrind-vexhost.sh); the viewer's tests type
      # keys into it with xdotool under Xvfb; the output tests and scripts/gif-compare.sh hand
      # vexhost's video stream and frames to ffmpeg; bench/run.sh tabulates with python3; the
      # install test makes the man pages; the viewer's tests need the viewer.
      echo libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev cppcheck clang-format-14 \
           valgrind xvfb xauth xdotool ffmpeg python3 help2man libsdl2-dev
      ;;
    windows)
      # MinGW-w64 for the GNU C++ ABI; clang-14, lld and the LLVM tools for the MSVC ABI over
      # Wine's headers; stb_image_write for vexhost.exe's PNG; Wine itself in 64 and 32 bits,
      # whose Direct3D draws through Mesa's OpenGL in the virtual display; zip and unzip for the
      # release archive.
      echo g++-mingw-w64-i686 g++-mingw-w64-x86-64 clang-14 lld-14 llvm-14 libwine-dev libstb-dev \
           zip unzip wine wine64 wine32:i386
      # What Wine's X11 and OpenGL drivers load at run time, in both architectures; Wine only
      # recommends these, and the packages here are installed without recommendations.
      local arch lib
      for arch in amd64 i386; do
        for lib in libgl1 libglx-mesa0 libgl1-mesa-dri libxcomposite1 libxcursor1 libxi6 \
                   libxinerama1 libxrandr2 libxrender1 libxxf86vm1; do
          echo "$lib:$arch"
        done
      done
      ;;
  esac
}

[ $# -gt 0 ] || usage
for group in "$@"; do
  case "$group" in
    run | viewer | video | install | test | windows) ;;
    *) echo "install-deps.sh: unknown group '$group' (run, viewer, video, install, test, windows)" >&2; exit 2 ;;
  esac
done
packages=()
need_i386=0
for group in "$@"; do
  mapfile -t words < <(group_packages "$group" | tr -s ' ' '\n' | sed '/^$/d')
  packages+=("${words[@]}")
  # wine32 is an i386 package, so the machine must take that architecture first.
  [ "$group" = windows ] && need_i386=1
done
if [ -n "${VEX_DEPS_EXTRA:-}" ]; then
  read -r -a words <<<"$VEX_DEPS_EXTRA"
  packages+=("${words[@]}")
fi
if [ $need_i386 -eq 1 ] && dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=0
fi

missing=()
for p in "${packages[@]}"; do
  case " ${missing[*]} " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: for $*, these Debian packages are missing: ${missing[*]}" >&2
  echo "install them with:" >&2
  [ $need_i386 -eq 1 ] && echo "  sudo dpkg --add-architecture i386" >&2
  echo "  sudo apt-get update" >&2
  echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "install-deps.sh: installing for $*: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
[ $need_i386 -eq 1 ] && dpkg --add-architecture i386
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "install-deps.sh: apt-get failed" >&2
  exit 1
fi
# apt's own account of what it did: packages, download and installed size.
grep -E '^[0-9]+ upgraded|^Need to get|^After this operation' "$log" | sed 's/^/install-deps.sh: /' >&2 || true
