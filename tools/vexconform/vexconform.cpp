// vexconform: the figures of one conformance case (frames and texture dumps of our device
// against the real one) and the side-by-side pictures of docs/CONFORMANCE.md.
//
//   vexconform bound OURS REAL SLACK PERTURBED...   each pixel against its own allowance;
//                                     folders of frame-*.png (and dump/*.png for OURS, REAL)
//   vexconform picture OURS.png REAL.png OUT.png GAIN
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexPng.h"

namespace fs = std::filesystem;

namespace {

int Channel(std::uint32_t nPixel, int nShift) {
  return static_cast<int>((nPixel >> nShift) & 0xFFu);
}

// The PNG file names in a folder, sorted; none when the folder does not exist.
std::set<std::string> PngNames(const fs::path& dir, const std::string& sPrefix) {
  std::set<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string sName = entry.path().filename().string();
    if (entry.is_regular_file() && sName.rfind(sPrefix, 0) == 0 &&
        entry.path().extension() == ".png")
      names.insert(sName);
  }
  return names;
}

// Names present on one side only, as "a, b" (at most a few, then "...").
std::string OneSided(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::string sList;
  int nShown = 0;
  for (const std::string& sName : a) {
    if (b.count(sName)) continue;
    if (nShown++ == 3) return sList + ", ...";
    sList += (sList.empty() ? "" : ", ") + sName;
  }
  return sList;
}

// The texture dumps of both sides: a dump is identical when its size and every channel of
// every texel (alpha too) are the same.
struct DumpFigures {
  std::size_t nOurs = 0, nReal = 0;
  int nDiffer = 0, nMissing = 0;
  std::string sFirstDiffer;
};

DumpFigures CompareDumps(const fs::path& ours, const fs::path& real) {
  const std::set<std::string> ourDumps = PngNames(ours / "dump", "update-");
  const std::set<std::string> realDumps = PngNames(real / "dump", "update-");
  DumpFigures figures;
  figures.nOurs = ourDumps.size();
  figures.nReal = realDumps.size();
  std::set<std::string> allDumps = ourDumps;
  allDumps.insert(realDumps.begin(), realDumps.end());
  for (const std::string& sName : allDumps) {
    if (!ourDumps.count(sName) || !realDumps.count(sName)) {
      ++figures.nMissing;
      continue;
    }
    const vexImage a = vexPng_Read((ours / "dump" / sName).string());
    const vexImage b = vexPng_Read((real / "dump" / sName).string());
    if (a.nWidth != b.nWidth || a.nHeight != b.nHeight || a.aPixels != b.aPixels) {
      if (figures.nDiffer++ == 0) figures.sFirstDiffer = sName;
    }
  }
  return figures;
}

// The frame names of both sides, which must be the same and not none.
std::set<std::string> FrameNames(const fs::path& ours, const fs::path& real) {
  const std::set<std::string> ourFrames = PngNames(ours, "frame-");
  const std::set<std::string> realFrames = PngNames(real, "frame-");
  if (ourFrames.empty()) throw std::runtime_error("no frames in " + ours.string());
  if (ourFrames != realFrames)
    throw std::runtime_error("the frames differ in number: only ours " +
                             OneSided(ourFrames, realFrames) + "; only real " +
                             OneSided(realFrames, ourFrames));
  return ourFrames;
}

vexImage ReadSameSize(const fs::path& file, const vexImage& like) {
  vexImage image = vexPng_Read(file.string());
  if (image.nWidth != like.nWidth || image.nHeight != like.nHeight)
    throw std::runtime_error(file.string() + " differs in size: " + std::to_string(image.nWidth) +
                             "x" + std::to_string(image.nHeight) + ", not " +
                             std::to_string(like.nWidth) + "x" + std::to_string(like.nHeight));
  return image;
}

// Judges each pixel against its own allowance: what the rules let two correct devices differ
// by there. Our device rendered the case again under each permitted perturbation (folders
// PERTURBED..., the same frame names); the allowance of a channel is the largest change any
// perturbation makes to it, plus nSlack for the rounding of filters and blends, which no
// perturbation of ours shows. Prints key=value figures: beyond counts the pixels with a channel
// over its allowance; margin is the largest (difference - allowance) over all channels, where
// (frame, x, y) is; sensitive counts the pixels whose allowance is above the slack.
int BoundCase(const fs::path& ours, const fs::path& real, int nSlack,
              const std::vector<fs::path>& perturbed) {
  const std::set<std::string> frames = FrameNames(ours, real);
  int nWorst = 0;
  int nMargin = -1000;
  int nMarginDifference = 0;
  int nMarginAllowance = 0;
  std::string sMarginFrame = "-";
  unsigned nMarginX = 0, nMarginY = 0;
  std::uint64_t nBeyond = 0, nSensitive = 0, nPixels = 0;
  double fSum = 0, fAllowanceSum = 0;
  for (const std::string& sName : frames) {
    const vexImage a = vexPng_Read((ours / sName).string());
    const vexImage b = ReadSameSize(real / sName, a);
    std::vector<vexImage> others;
    for (const fs::path& dir : perturbed) others.push_back(ReadSameSize(dir / sName, a));
    for (std::size_t i = 0; i < a.aPixels.size(); ++i) {
      int nPixelWorst = 0;
      int nPixelMargin = -1000;
      int nPixelAllowance = nSlack;
      int nAtDifference = 0, nAtAllowance = 0;
      for (int nShift = 0; nShift < 32; nShift += 8) {
        const int nOurs = Channel(a.aPixels[i], nShift);
        const int nDifference = std::abs(nOurs - Channel(b.aPixels[i], nShift));
        int nAllowance = 0;
        for (const vexImage& other : others)
          nAllowance = std::max(nAllowance, std::abs(nOurs - Channel(other.aPixels[i], nShift)));
        nAllowance += nSlack;
        nPixelWorst = std::max(nPixelWorst, nDifference);
        nPixelAllowance = std::max(nPixelAllowance, nAllowance);
        if (nDifference - nAllowance > nPixelMargin) {
          nPixelMargin = nDifference - nAllowance;
          nAtDifference = nDifference;
          nAtAllowance = nAllowance;
        }
      }
      nWorst = std::max(nWorst, nPixelWorst);
      fSum += nPixelWorst;
      fAllowanceSum += nPixelAllowance;
      nBeyond += nPixelMargin > 0;
      nSensitive += nPixelAllowance > nSlack;
      if (nPixelMargin > nMargin) {
        nMargin = nPixelMargin;
        nMarginDifference = nAtDifference;
        nMarginAllowance = nAtAllowance;
        sMarginFrame = sName;
        nMarginX = static_cast<unsigned>(i % a.nWidth);
        nMarginY = static_cast<unsigned>(i / a.nWidth);
      }
    }
    nPixels += a.aPixels.size();
  }
  const DumpFigures dumps = CompareDumps(ours, real);
  std::printf(
      "frames=%zu pixels=%llu max=%d beyond=%llu margin=%d margin_difference=%d "
      "margin_allowance=%d margin_at=%s:%u,%u sensitive=%llu mean=%.4f mean_allowance=%.4f "
      "dumps=%zu dumps_real=%zu dumps_differ=%d dumps_missing=%d first_differ=%s\n",
      frames.size(), static_cast<unsigned long long>(nPixels), nWorst,
      static_cast<unsigned long long>(nBeyond), nMargin, nMarginDifference, nMarginAllowance,
      sMarginFrame.c_str(), nMarginX, nMarginY, static_cast<unsigned long long>(nSensitive),
      fSum / static_cast<double>(nPixels), fAllowanceSum / static_cast<double>(nPixels),
      dumps.nOurs, dumps.nReal, dumps.nDiffer, dumps.nMissing,
      dumps.sFirstDiffer.empty() ? "-" : dumps.sFirstDiffer.c_str());
  return 0;
}

// Ours, real and their difference times nGain (each channel, clamped), side by side with a
// 2-pixel white gap.
int WritePicture(const std::string& sOurs, const std::string& sReal, const std::string& sOut,
                 int nGain) {
  const vexImage a = vexPng_Read(sOurs);
  const vexImage b = vexPng_Read(sReal);
  if (a.nWidth != b.nWidth || a.nHeight != b.nHeight)
    throw std::runtime_error("the two frames differ in size");
  const unsigned nGap = 2;
  const unsigned nWidth = 3 * a.nWidth + 2 * nGap;
  std::vector<std::uint32_t> aOut(static_cast<std::size_t>(nWidth) * a.nHeight, 0xFFFFFFFFu);
  for (unsigned y = 0; y < a.nHeight; ++y) {
    std::uint32_t* pRow = &aOut[static_cast<std::size_t>(y) * nWidth];
    for (unsigned x = 0; x < a.nWidth; ++x) {
      const std::uint32_t nOurs = a.At(x, y);
      const std::uint32_t nReal = b.At(x, y);
      std::uint32_t nDiff = 0xFF000000u;
      for (int nShift = 0; nShift < 24; nShift += 8) {
        const int nValue =
            std::min(255, nGain * std::abs(Channel(nOurs, nShift) - Channel(nReal, nShift)));
        nDiff |= static_cast<std::uint32_t>(nValue) << nShift;
      }
      pRow[x] = nOurs | 0xFF000000u;
      pRow[a.nWidth + nGap + x] = nReal | 0xFF000000u;
      pRow[2 * (a.nWidth + nGap) + x] = nDiff;
    }
  }
  vexPng_Write(sOut, aOut.data(), nWidth, a.nHeight, false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string sCommand = argc > 1 ? argv[1] : "";
    if (sCommand == "bound" && argc >= 5) {
      std::vector<fs::path> perturbed(argv + 5, argv + argc);
      return BoundCase(argv[2], argv[3], std::atoi(argv[4]), perturbed);
    }
    if (sCommand == "picture" && argc == 6)
      return WritePicture(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    std::fprintf(stderr,
                 "usage: vexconform bound OURS_DIR REAL_DIR SLACK [PERTURBED_DIR...]\n"
                 "       vexconform picture OURS.png REAL.png OUT.png GAIN\n");
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vexconform: %s\n", error.what());
    return 1;
  }
}
