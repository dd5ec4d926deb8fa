// vexhost's output path and whole runs. The GIF encoding of one 512 x 512 plasma frame (and its
// two halves, the palette and the LZW, the LZW also against giflib's) against a memcpy of the
// frame; then `make run` itself, vexhost as a child process, against the 0.3 s it should take
// and against the same run writing only its last frame, as PNG.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "vexBenchSideBySide.h"
#include "vexGifFrameEncoder.h"
#include "vexGifLzw.h"
#include "vexPng.h"
#include "vexQuantize.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalSeconds = 0.3;
const std::string kParams = VEX_SOURCE_DIR "/examples/plasma.params";

// Runs vexhost with these arguments, its output thrown away. Returns the wall time in seconds,
// or a negative number when it could not run or failed.
double RunVexhost(const std::vector<std::string>& aArgs) {
  std::vector<std::string> aAll = {VEX_VEXHOST_PATH};
  aAll.insert(aAll.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> aArgv;
  for (std::string& s : aAll) aArgv.push_back(s.data());
  aArgv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t nPid = 0;
  const int nSpawn = posix_spawn(&nPid, aArgv[0], &actions, nullptr, aArgv.data(), environ);
  int nStatus = 0;
  const bool bRan = nSpawn == 0 && waitpid(nPid, &nStatus, 0) == nPid;
  const double fSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return bRan && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0 ? fSeconds : -1.0;
}

// A frame of the default run as vexhost draws it: frame 30 of examples/plasma.params.
const vexImage& PlasmaFrame() {
  static const vexImage frame = [] {
    const std::string sPath = (std::filesystem::temp_directory_path() /
                               ("bench_vexhost_" + std::to_string(getpid()) + ".png"))
                                  .string();
    vexImage image;
    try {
      if (RunVexhost({kParams, "-q", "-n", "30", "-o", sPath}) >= 0) image = vexPng_Read(sPath);
    } catch (const std::exception&) {
      // No frame: the cases that need one say so.
    }
    std::filesystem::remove(sPath);
    return image;
  }();
  return frame;
}

// Each case against the floor and a memcpy of the frame's bytes, timed in shuffled turns
// (vexBenchSideBySide.h). The baselines write a frame-sized buffer of the case's own, from
// the frame the case reads.
template <class TWork>
void SideBySide(benchmark::State& state, const vexImage& frame, TWork work) {
  vexBenchBuffer copy(frame.aPixels.size() * sizeof(std::uint32_t));
  vexBenchSides sides;
  sides.pDest = copy.Bytes();
  sides.pSource = reinterpret_cast<const unsigned char*>(frame.aPixels.data());
  sides.nBytes = frame.aPixels.size() * sizeof(std::uint32_t);
  vexBenchSideBySide(state, sides, work);
}

bool HaveFrame(benchmark::State& state) {
  if (!PlasmaFrame().aPixels.empty()) return true;
  state.SkipWithError("vexhost could not draw the frame (" VEX_VEXHOST_PATH ")");
  return false;
}

// The method itself: the baseline's own memcpy, same source and destination, as the case
// should come out at 1.
void BM_MemcpyFrame(benchmark::State& state) {
  if (!HaveFrame(state)) return;
  const vexImage& frame = PlasmaFrame();
  vexBenchBuffer to(frame.aPixels.size() * sizeof(std::uint32_t));
  vexBenchSides sides;
  sides.pDest = to.Bytes();
  sides.pSource = reinterpret_cast<const unsigned char*>(frame.aPixels.data());
  sides.nBytes = frame.aPixels.size() * sizeof(std::uint32_t);
  vexBenchSideBySide(state, sides, [&] {
    std::memcpy(sides.pDest, sides.pSource, sides.nBytes);
    benchmark::DoNotOptimize(sides.pDest);
  });
}
BENCHMARK(BM_MemcpyFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One frame as a worker encodes it: palette, indices, LZW and the blocks around them.
void BM_GifEncodeFrame(benchmark::State& state) {
  if (!HaveFrame(state)) return;
  const vexImage& frame = PlasmaFrame();
  vexGifFrameEncoder encoder;
  std::vector<std::uint8_t> aBytes;
  SideBySide(state, frame, [&] {
    aBytes.clear();
    encoder.Encode(frame.aPixels.data(), frame.nWidth, frame.nHeight, 2, &aBytes);
  });
  state.counters["kib"] = static_cast<double>(aBytes.size()) / 1024.0;
}
BENCHMARK(BM_GifEncodeFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The palette half: histogram, median cut, nearest colours, indices.
void BM_Quantize(benchmark::State& state) {
  if (!HaveFrame(state)) return;
  const vexImage& frame = PlasmaFrame();
  vexQuantizer quantizer;
  std::vector<std::uint32_t> aPalette;
  std::vector<std::uint8_t> aIndices;
  SideBySide(state, frame, [&] {
    quantizer.Quantize(frame.aPixels.data(), frame.aPixels.size(), &aPalette, &aIndices);
  });
  state.counters["colours"] = static_cast<double>(aPalette.size());
}
BENCHMARK(BM_Quantize)->UseManualTime()->Unit(benchmark::kMicrosecond);

struct Indexed {
  std::vector<std::uint8_t> aIndices;
  int nBits = 1;
};

const Indexed& PlasmaIndices() {
  static const Indexed indexed = [] {
    Indexed result;
    std::vector<std::uint32_t> aPalette;
    const vexImage& frame = PlasmaFrame();
    vexQuantize(frame.aPixels.data(), frame.aPixels.size(), &aPalette, &result.aIndices);
    while ((std::size_t{1} << result.nBits) < aPalette.size()) ++result.nBits;
    return result;
  }();
  return indexed;
}

// The LZW half, ours.
void BM_Lzw(benchmark::State& state) {
  if (!HaveFrame(state)) return;
  const Indexed& indexed = PlasmaIndices();
  vexGifLzw lzw;
  std::vector<std::uint8_t> aBytes;
  SideBySide(state, PlasmaFrame(), [&] {
    aBytes.clear();
    lzw.Encode(indexed.aIndices.data(), indexed.aIndices.size(), indexed.nBits, &aBytes);
  });
}
BENCHMARK(BM_Lzw)->UseManualTime()->Unit(benchmark::kMicrosecond);

int DiscardOutput(GifFileType*, const GifByteType*, int nBytes) { return nBytes; }

// The LZW half as giflib does it, which vexhost used before: the same indices, the same bytes.
void BM_LzwGiflib(benchmark::State& state) {
  if (!HaveFrame(state)) return;
  const Indexed& indexed = PlasmaIndices();
  const vexImage& frame = PlasmaFrame();
  std::vector<GifColorType> aColours(std::size_t{1} << indexed.nBits, GifColorType{0, 0, 0});
  std::vector<std::uint8_t> aLine(frame.nWidth);
  bool bOk = true;
  SideBySide(state, frame, [&] {
    int nError = 0;
    GifFileType* pGif = EGifOpen(nullptr, DiscardOutput, &nError);
    if (pGif == nullptr) {
      bOk = false;
      return;
    }
    ColorMapObject* pMap = GifMakeMapObject(1 << indexed.nBits, aColours.data());
    const int nWidth = static_cast<int>(frame.nWidth);
    const int nHeight = static_cast<int>(frame.nHeight);
    bOk &= EGifPutScreenDesc(pGif, nWidth, nHeight, 8, 0, nullptr) != GIF_ERROR &&
           EGifPutImageDesc(pGif, 0, 0, nWidth, nHeight, false, pMap) != GIF_ERROR;
    for (unsigned y = 0; bOk && y < frame.nHeight; ++y) {
      // giflib masks the line it is given, so it gets a copy.
      std::memcpy(aLine.data(), indexed.aIndices.data() + std::size_t{y} * frame.nWidth,
                  frame.nWidth);
      bOk &= EGifPutLine(pGif, aLine.data(), nWidth) != GIF_ERROR;
    }
    GifFreeMapObject(pMap);
    bOk &= EGifCloseFile(pGif, &nError) != GIF_ERROR;
  });
  if (!bOk) state.SkipWithError("giflib failed");
}
BENCHMARK(BM_LzwGiflib)->UseManualTime()->Unit(benchmark::kMicrosecond);

// `make run`: the default example, 150 frames at 512 x 512 into an animated GIF. Each
// iteration also runs it writing only the last frame as PNG, which is the drawing and one PNG:
// x_last_png compares the two side by side. x_goal is the GIF run over 0.3 s.
void BM_DefaultRun(benchmark::State& state) {
  const std::string sFolder =
      (std::filesystem::temp_directory_path() / ("bench_vexhost_run_" + std::to_string(getpid())))
          .string();
  double fGif = 0;
  double fLastPng = 0;
  for (auto _ : state) {
    const double fThis = RunVexhost({kParams, "-q", "-o", sFolder + "/plasma.gif"});
    const double fPng = RunVexhost({kParams, "-q", "-o", sFolder + "/plasma.png"});
    if (fThis < 0 || fPng < 0) {
      state.SkipWithError("vexhost failed (" VEX_VEXHOST_PATH ")");
      break;
    }
    fGif += fThis;
    fLastPng += fPng;
    state.SetIterationTime(fThis);
  }
  std::filesystem::remove_all(sFolder);
  if (state.iterations() == 0 || fGif <= 0) return;
  const double fMean = fGif / static_cast<double>(state.iterations());
  state.counters["seconds"] = fMean;
  state.counters["x_goal"] = fMean / kGoalSeconds;
  state.counters["last_png_seconds"] = fLastPng / static_cast<double>(state.iterations());
  state.counters["x_last_png"] = fLastPng > 0 ? fGif / fLastPng : 0.0;
}
BENCHMARK(BM_DefaultRun)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
