#!/usr/bin/env bash
# Renders the bundled example's loop (make run's: --loop, 256 frames at the texture's 256x256),
# the default run and the tunnel scene as PNG frames, as GIF (default and --quality 100), WebP
# (lossless and --quality 90), MP4 and WebM, makes GIFs of the same PNG frames with ffmpeg's
# per-frame palettes, and prints for each file its size, the time vexhost took to write it, and
# its error per channel against the PNG frames: the frame each animation shows at every frame's
# start time, compared pixel by pixel (a video decoded by ffmpeg to RGB first; its PSNR, which
# ffmpeg measures in the video's yuv420p, follows the table).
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
// animation shows at k's start, round(100 k / fps) cs (GIF) or round(1000 k / fps) ms (WebP);
// an ANIMATION with a %d is a video's frames decoded to PNG, one per frame.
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
    if (sAnimation.find('%') != std::string::npos) {
      nUnit = 1000;
      for (int k = 0; k < nFrames; ++k) {
        char aName[4096];
        std::snprintf(aName, sizeof aName, sAnimation.c_str(), k + 1);
        aShown.push_back(vexPng_Read(aName));
        aStarts.push_back(std::lround(1000.0 * k / fFps));
      }
      nEnd = std::lround(1000.0 * nFrames / fFps);
    } else if (sAnimation.size() > 4 &&
               sAnimation.compare(sAnimation.size() - 4, 4, ".gif") == 0) {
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
c++ -O2 -std=c++17 -I"$ROOT/tools/vexhost/outputs" -I"$ROOT/tools/vexhost/outputs/gif" "$OUT/anim-error.cpp" \
  "$BUILD/tools/vexhost/libvexhostImage.a" -lpng -lgif \
  $(pkg-config --libs libwebpdemux libwebpmux libwebp) -o "$OUT/anim-error"

FPS=50
# Runs vexhost with the case's arguments into one file, and notes the wall time it took.
declare -A SECONDS_FOR
render() {
  local file=$1
  shift
  local start end
  start=$(date +%s.%N)
  "$VEXHOST" "${ARGS[@]}" "$@" -o "$DIR/$file"
  end=$(date +%s.%N)
  SECONDS_FOR[$file]=$(awk "BEGIN { print $end - $start }")
}
printf '%-34s %11s %6s %7s %10s %4s %7s\n' file bytes images seconds mean-error max time
for NAME in ${CASES:-loop default tunnel}; do
  case $NAME in
    loop) FRAMES=256; ARGS=(-q --loop --fps "$FPS" "$ROOT/examples/plasma.params") ;;
    default) FRAMES=150; ARGS=(-q -n 150 --fps "$FPS" --scene quad) ;;
    tunnel) FRAMES=150; ARGS=(-q -n 150 --fps "$FPS" --scene tunnel) ;;
    *) echo "gif-compare: no run called '$NAME'" >&2; exit 2 ;;
  esac
  DIR=$OUT/$NAME
  mkdir -p "$DIR"
  SECONDS_FOR=()
  render frame-%04d.png
  render vexhost.gif
  render vexhost-q100.gif --quality 100
  render vexhost-lossless.webp
  render vexhost-q90.webp --quality 90
  render vexhost.mp4
  render vexhost.webm
  for VIDEO in mp4 webm; do
    rm -rf "$DIR/decoded-$VIDEO"
    mkdir -p "$DIR/decoded-$VIDEO"
    ffmpeg -v error -y -i "$DIR/vexhost.$VIDEO" -pix_fmt rgb24 "$DIR/decoded-$VIDEO/%04d.png"
  done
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
              vexhost-lossless.webp vexhost-q90.webp vexhost.mp4 vexhost.webm; do
    printf '%-34s %11s ' "$NAME/$FILE" "$(stat -c %s "$DIR/$FILE")"
    case $FILE in
      *.mp4 | *.webm) SHOWN="$DIR/decoded-${FILE##*.}/%04d.png" ;;
      *) SHOWN=$DIR/$FILE ;;
    esac
    printf '%s %7s\n' "$("$OUT/anim-error" "$SHOWN" "$DIR/frame-%04d.png" "$FRAMES" "$FPS")" \
      "$(printf '%.2f' "${SECONDS_FOR[$FILE]:-0}")"
  done
  # PSNR the way ffmpeg measures a video: against the PNG frames converted to its yuv420p.
  for VIDEO in mp4 webm; do
    PSNR=$(ffmpeg -v info -i "$DIR/vexhost.$VIDEO" -framerate "$FPS" -i "$DIR/frame-%04d.png" -lavfi \
      "[0:v]settb=1,setpts=N[a];[1:v]settb=1,setpts=N,scale=out_color_matrix=bt601:out_range=tv,format=yuv420p[b];[a][b]psnr" \
      -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1)
    echo "$NAME/vexhost.$VIDEO: PSNR ${PSNR:-?} dB (yuv420p)"
  done
done
