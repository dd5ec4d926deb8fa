#!/usr/bin/env bash
# Renders the bundled example's loop (examples/plasma.params, 256 frames at 256x256), the
# default run and the tunnel scene as PNG frames, as GIF and as WebP (lossless and
# --quality 90), makes GIFs of the same PNG frames with ffmpeg's per-frame palettes, and prints
# for each file its size and its error per channel against the PNG frames: the frame each
# animation shows at every frame's start time, compared pixel by pixel.
#
#   scripts/gif-compare.sh            build folder: build (BUILD=... for another)
#   OUT=/tmp/cmp scripts/gif-compare.sh   keeps the files there (default: a temporary folder)
#   CASES="loop" scripts/gif-compare.sh    only some of the runs (default: loop default tunnel)
# Needs ffmpeg (apt-get install ffmpeg) and a C++ compiler.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
if [[ -n ${OUT:-} ]]; then
  mkdir -p "$OUT"
else
  OUT=$(mktemp -d)
  trap 'rm -rf "$OUT"' EXIT
fi
command -v ffmpeg >/dev/null || { echo "gif-compare: needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }

[[ -f $BUILD/build.ninja ]] ||
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target vexhost effPlasma vexhostImage -j "${JOBS:-4}" >/dev/null
VEXHOST=$BUILD/bin/vexhost

# The comparer: reads GIF and WebP with vexhost's own readers (vexGif_Read, vexWebp_Read).
cat >"$OUT/anim-error.cpp" <<'CPP'
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexGif.h"
#include "vexPng.h"
#include "vexWebp.h"

// anim-error ANIMATION PNG-PATTERN FRAMES FPS: frame k (from 0) is compared with what the
// animation shows at k's start, round(100 k / fps) cs (GIF) or round(1000 k / fps) ms (WebP).
int main(int argc, char** argv) {
  if (argc != 5) return 2;
  try {
    const std::string sAnimation = argv[1];
    const int nFrames = std::atoi(argv[3]);
    const double fFps = std::atof(argv[4]);
    std::vector<vexImage> aShown;
    std::vector<long> aStarts;
    long nUnit = 100;
    long nEnd = 0;
    if (sAnimation.size() > 4 && sAnimation.compare(sAnimation.size() - 4, 4, ".gif") == 0) {
      vexGifAnimation gif = vexGif_Read(sAnimation);
      for (std::size_t i = 0; i < gif.aFrames.size(); ++i) {
        aStarts.push_back(nEnd);
        nEnd += gif.aDelaysCs[i];
      }
      aShown = std::move(gif.aFrames);
    } else {
      vexWebpAnimation webp = vexWebp_Read(sAnimation);
      nUnit = 1000;
      for (std::size_t i = 0; i < webp.aFrames.size(); ++i) {
        aStarts.push_back(webp.aTimestampsMs[i]);
        nEnd = webp.aTimestampsMs[i] + webp.aDurationsMs[i];
      }
      aShown = std::move(webp.aFrames);
    }
    if (aShown.empty()) throw std::runtime_error("no frames in " + sAnimation);
    double fSum = 0;
    double fCount = 0;
    int nWorst = 0;
    std::size_t nImage = 0;
    for (int k = 0; k < nFrames; ++k) {
      char aName[4096];
      std::snprintf(aName, sizeof aName, argv[2], k + 1);
      const vexImage png = vexPng_Read(aName);
      const long nStart = std::lround(static_cast<double>(nUnit) * k / fFps);
      while (nImage + 1 < aStarts.size() && aStarts[nImage + 1] <= nStart) ++nImage;
      const vexImage& shown = aShown[nImage];
      if (shown.aPixels.size() != png.aPixels.size()) throw std::runtime_error("sizes differ");
      for (std::size_t i = 0; i < png.aPixels.size(); ++i) {
        for (int nShift = 0; nShift < 24; nShift += 8) {
          const int nError = std::abs(static_cast<int>((png.aPixels[i] >> nShift) & 0xFFu) -
                                      static_cast<int>((shown.aPixels[i] >> nShift) & 0xFFu));
          fSum += nError;
          if (nError > nWorst) nWorst = nError;
        }
      }
      fCount += 3.0 * static_cast<double>(png.aPixels.size());
    }
    std::printf("%6zu %7.2f %10.3f %4d\n", aShown.size(), static_cast<double>(nEnd) / nUnit,
                fSum / fCount, nWorst);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "anim-error: %s\n", error.what());
    return 1;
  }
  return 0;
}
CPP
# shellcheck disable=SC2046
c++ -O2 -std=c++17 -I"$ROOT/tools/vexhost" "$OUT/anim-error.cpp" \
  "$BUILD/tools/vexhost/libvexhostImage.a" -lpng -lgif \
  $(pkg-config --libs libwebpdemux libwebpmux libwebp) -o "$OUT/anim-error"

FPS=50
printf '%-34s %11s %6s %7s %10s %4s\n' file bytes images seconds mean-error max
for NAME in ${CASES:-loop default tunnel}; do
  case $NAME in
    loop) FRAMES=256; ARGS=(-q -s 256x256 -n 256 --fps "$FPS" "$ROOT/examples/plasma.params") ;;
    default) FRAMES=150; ARGS=(-q -n 150 --fps "$FPS" --scene quad) ;;
    tunnel) FRAMES=150; ARGS=(-q -n 150 --fps "$FPS" --scene tunnel) ;;
    *) echo "gif-compare: no run called '$NAME'" >&2; exit 2 ;;
  esac
  DIR=$OUT/$NAME
  mkdir -p "$DIR"
  "$VEXHOST" "${ARGS[@]}" -o "$DIR/frame-%04d.png"
  "$VEXHOST" "${ARGS[@]}" -o "$DIR/vexhost.gif"
  "$VEXHOST" "${ARGS[@]}" --quality 100 -o "$DIR/vexhost-q100.gif"
  "$VEXHOST" "${ARGS[@]}" -o "$DIR/vexhost-lossless.webp"
  "$VEXHOST" "${ARGS[@]}" --quality 90 -o "$DIR/vexhost-q90.webp"
  # ffmpeg with a palette of each frame's own: without dithering, as vexhost, and with its
  # default dithering.
  for DITHER in none sierra2_4a; do
    ffmpeg -v error -y -framerate "$FPS" -i "$DIR/frame-%04d.png" -lavfi \
      "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1:dither=$DITHER" \
      "$DIR/ffmpeg-single-$DITHER.gif"
  done
  # Fewer colours for ffmpeg, so that one of its files has about vexhost's mean error: the
  # sizes at equal quality lie between these.
  for COLOURS in 240 224; do
    ffmpeg -v error -y -framerate "$FPS" -i "$DIR/frame-%04d.png" -lavfi \
      "split[a][b];[a]palettegen=stats_mode=single:max_colors=$COLOURS[p];[b][p]paletteuse=new=1:dither=none" \
      "$DIR/ffmpeg-single-none-$COLOURS.gif"
  done
  for FILE in vexhost.gif vexhost-q100.gif ffmpeg-single-none.gif ffmpeg-single-none-240.gif \
              ffmpeg-single-none-224.gif ffmpeg-single-sierra2_4a.gif \
              vexhost-lossless.webp vexhost-q90.webp; do
    printf '%-34s %11s ' "$NAME/$FILE" "$(stat -c %s "$DIR/$FILE")"
    "$OUT/anim-error" "$DIR/$FILE" "$DIR/frame-%04d.png" "$FRAMES" "$FPS"
  done
done
