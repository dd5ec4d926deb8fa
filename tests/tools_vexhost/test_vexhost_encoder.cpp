// vexhost's GIF encoder and the frame pipeline around it: the LZW stream against giflib's own
// encoder, the lossy stream against the plain choices, the reused quantizer against a fresh
// one, rare colours, each pixel's nearest colour, the GIF's timing (repeats merged into delays,
// remainders carried), frames encoded on workers against frames encoded on the spot, the WebP
// and Y4M outputs, and a write that fails on a worker.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexColourMatch.h"
#include "vexFrameOutput.h"
#include "vexGif.h"
#include "vexGifLzw.h"
#include "vexOutputTarget.h"
#include "vexOutputTemp.h"
#include "vexPng.h"
#include "vexQuantize.h"
#include "vexTestFiles.h"
#include "vexWebp.h"
#include "vexWorkers.h"
#include "vexY4m.h"

namespace {

std::vector<std::uint8_t> ReadBytes(const std::string& sPath) {
  std::ifstream file(sPath, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

int AppendOutput(GifFileType* pGif, const GifByteType* pBytes, int nBytes) {
  auto* pOut = static_cast<std::vector<std::uint8_t>*>(pGif->UserData);
  pOut->insert(pOut->end(), pBytes, pBytes + nBytes);
  return nBytes;
}

// What giflib itself writes as the image data of one nWidth x nHeight image with a local
// colour table of 1 << nBits entries: everything after that table, but the trailer.
std::vector<std::uint8_t> GiflibImageData(std::vector<std::uint8_t> aIndices, int nWidth,
                                          int nHeight, int nBits) {
  std::vector<std::uint8_t> aFile;
  int nError = 0;
  GifFileType* pGif = EGifOpen(&aFile, AppendOutput, &nError);
  if (pGif == nullptr) throw std::runtime_error("EGifOpen failed");
  std::vector<GifColorType> aColours(std::size_t{1} << nBits, GifColorType{0, 0, 0});
  ColorMapObject* pMap = GifMakeMapObject(1 << nBits, aColours.data());
  bool bOk = EGifPutScreenDesc(pGif, nWidth, nHeight, 8, 0, nullptr) != GIF_ERROR &&
             EGifPutImageDesc(pGif, 0, 0, nWidth, nHeight, false, pMap) != GIF_ERROR;
  for (int y = 0; bOk && y < nHeight; ++y) {
    bOk = EGifPutLine(pGif, aIndices.data() + std::size_t{static_cast<unsigned>(y)} * nWidth,
                      nWidth) != GIF_ERROR;
  }
  GifFreeMapObject(pMap);
  if (EGifCloseFile(pGif, &nError) == GIF_ERROR || !bOk) {
    throw std::runtime_error("giflib could not encode the image");
  }
  // Header 6, screen descriptor 7, image descriptor 10, the table, and ';' at the end.
  const std::size_t nSkip = 6 + 7 + 10 + 3 * (std::size_t{1} << nBits);
  return std::vector<std::uint8_t>(aFile.begin() + static_cast<std::ptrdiff_t>(nSkip),
                                   aFile.end() - 1);
}

std::vector<std::uint32_t> Gradient(unsigned nWidth, unsigned nHeight, unsigned nShift) {
  std::vector<std::uint32_t> aPixels;
  for (unsigned y = 0; y < nHeight; ++y) {
    for (unsigned x = 0; x < nWidth; ++x) {
      aPixels.push_back(0xFF000000u | ((x * 5 + nShift) & 0xFFu) << 16 |
                        ((y * 7 + nShift * 3) & 0xFFu) << 8 | ((x + y + nShift) & 0xFFu));
    }
  }
  return aPixels;
}

std::uint64_t StartCs(std::size_t k, double fFps) {
  return static_cast<std::uint64_t>(std::llround(100.0 * static_cast<double>(k) / fFps));
}

// The image a GIF shows at time nCs from its start.
const vexImage& ShownAt(const vexGifAnimation& gif, std::uint64_t nCs) {
  std::uint64_t nStart = 0;
  for (std::size_t i = 0; i + 1 < gif.aFrames.size(); ++i) {
    nStart += gif.aDelaysCs[i];
    if (nStart > nCs) return gif.aFrames[i];
  }
  return gif.aFrames.back();
}

// Checks a GIF made of aFrames at fFps: every delay 1 cs or more, the whole as long as the
// frames (round(100 N / fps) cs), and each frame with any time of its own shown at its start.
// Frames with more than 256 colours are compared within nTolerance levels per channel.
void ExpectTimedFrames(const vexGifAnimation& gif,
                       const std::vector<std::vector<std::uint32_t>>& aFrames, double fFps,
                       const std::string& sWhat, int nTolerance = 0) {
  ASSERT_FALSE(gif.aFrames.empty()) << sWhat;
  std::uint64_t nTotal = 0;
  for (unsigned nDelay : gif.aDelaysCs) {
    EXPECT_GE(nDelay, 1u) << sWhat << ": 0 lets viewers choose";
    nTotal += nDelay;
  }
  EXPECT_EQ(nTotal, StartCs(aFrames.size(), fFps)) << sWhat << ": the length";
  for (std::size_t k = 0; k < aFrames.size(); ++k) {
    if (StartCs(k + 1, fFps) == StartCs(k, fFps)) continue;  // on screen for 0 cs
    const std::vector<std::uint32_t>& aShown = ShownAt(gif, StartCs(k, fFps)).aPixels;
    ASSERT_EQ(aShown.size(), aFrames[k].size()) << sWhat;
    EXPECT_LE(vextest::CompareColours(aShown, aFrames[k]).nWorst, nTolerance)
        << sWhat << ": frame " << k << " is not what is shown at " << StartCs(k, fFps) << " cs";
  }
}

// The colours a palette and its indices stand for.
std::vector<std::uint32_t> PaletteColours(const std::vector<std::uint32_t>& aPalette,
                                          const std::vector<std::uint8_t>& aIndices) {
  std::vector<std::uint32_t> aColours;
  for (std::uint8_t nIndex : aIndices) aColours.push_back(aPalette.at(nIndex));
  return aColours;
}

}  // namespace

TEST(VexhostEncoder, LzwWritesTheBytesGiflibWrites) {
  std::mt19937 random(11);
  struct Case {
    const char* pName;
    int nWidth;
    int nHeight;
    int nBits;
    std::vector<std::uint8_t> aIndices;
  };
  std::vector<Case> aCases;
  for (int nBits = 1; nBits <= 8; ++nBits) {
    Case c{"random", 97, 61, nBits, {}};
    for (int i = 0; i < c.nWidth * c.nHeight; ++i) {
      c.aIndices.push_back(static_cast<std::uint8_t>(random() % (1u << nBits)));
    }
    aCases.push_back(c);
  }
  // Noise over 8 bits fills the code table again and again: clear codes at 12 bits.
  Case noise{"noise", 512, 300, 8, {}};
  for (int i = 0; i < noise.nWidth * noise.nHeight; ++i) {
    noise.aIndices.push_back(static_cast<std::uint8_t>(random()));
  }
  aCases.push_back(noise);
  // One colour: ever longer strings, few codes, every width change on the way up.
  aCases.push_back({"constant", 1000, 700, 2, std::vector<std::uint8_t>(700000, 3)});
  Case ramp{"ramp", 640, 400, 8, {}};
  for (int y = 0; y < ramp.nHeight; ++y) {
    for (int x = 0; x < ramp.nWidth; ++x) {
      ramp.aIndices.push_back(static_cast<std::uint8_t>((x / 3 + y / 5) & 0xFF));
    }
  }
  aCases.push_back(ramp);
  aCases.push_back({"one pixel", 1, 1, 1, {1}});
  aCases.push_back({"two pixels", 1, 2, 3, {5, 5}});
  aCases.push_back({"a row", 3, 1, 2, {0, 3, 1}});

  // One encoder for all of them, as a worker keeps one: what a case leaves in its table must
  // not show in the next.
  vexGifLzw lzw;
  for (const Case& c : aCases) {
    std::vector<std::uint8_t> aOurs;
    lzw.Encode(c.aIndices.data(), c.aIndices.size(), c.nBits, &aOurs);
    const std::vector<std::uint8_t> aTheirs =
        GiflibImageData(c.aIndices, c.nWidth, c.nHeight, c.nBits);
    ASSERT_EQ(aOurs.size(), aTheirs.size()) << c.pName << ", " << c.nBits << " bits";
    EXPECT_TRUE(aOurs == aTheirs) << c.pName << ", " << c.nBits << " bits: the streams differ";
  }
}

TEST(VexhostEncoder, AReusedQuantizerChoosesWhatAFreshOneChooses) {
  std::mt19937 random(5);
  const std::vector<std::uint32_t> aSmooth = Gradient(120, 90, 0);
  std::vector<std::uint32_t> aFew;
  for (int i = 0; i < 9000; ++i) aFew.push_back(0xFF000000u | (i % 7) * 0x102030u);
  std::vector<std::uint32_t> aNoise(20000);
  for (std::uint32_t& c : aNoise) c = static_cast<std::uint32_t>(random());

  vexQuantizer quantizer;
  const std::vector<const std::vector<std::uint32_t>*> aOrder = {&aSmooth, &aNoise, &aFew,
                                                                 &aSmooth, &aNoise, &aSmooth};
  for (std::size_t n = 0; n < aOrder.size(); ++n) {
    const std::vector<std::uint32_t>& aPixels = *aOrder[n];
    std::vector<std::uint32_t> aPalette;
    std::vector<std::uint8_t> aIndices;
    quantizer.Quantize(aPixels.data(), aPixels.size(), &aPalette, &aIndices);
    std::vector<std::uint32_t> aFreshPalette;
    std::vector<std::uint8_t> aFreshIndices;
    vexQuantize(aPixels.data(), aPixels.size(), &aFreshPalette, &aFreshIndices);
    EXPECT_EQ(aPalette, aFreshPalette) << "picture " << n;
    EXPECT_TRUE(aIndices == aFreshIndices) << "picture " << n;
  }
}

TEST(VexhostEncoder, FramesEncodedOnWorkersMakeTheFileEncodingOnTheSpotMakes) {
  const vextest::TempFolder folder;
  constexpr unsigned kWidth = 61;
  constexpr unsigned kHeight = 37;
  const std::vector<std::uint32_t> aCanvas(kWidth * kHeight, 0xFF9C9C9Cu);
  // A few colours first, then moving gradients, with runs of repeated frames among them and
  // frames that differ from the one before in a single pixel only, the first or the last.
  std::vector<std::vector<std::uint32_t>> aFrames = {aCanvas, aCanvas};
  for (unsigned k = 0; k < 22; ++k) aFrames.push_back(Gradient(kWidth, kHeight, k / 3 * 9));
  for (std::size_t nPixel : {std::size_t{0}, aCanvas.size() / 2, aCanvas.size() - 1}) {
    aFrames.push_back(aFrames.back());
    aFrames.back()[nPixel] ^= 0x00FFFFFFu;
  }

  const auto write = [&](const std::string& sName, unsigned nThreads) {
    vexOutputTarget target;
    std::string sError;
    EXPECT_TRUE(vexOutputTarget_Parse(folder.Path() + "/" + sName, &target, &sError)) << sError;
    vexFrameOutput output(target, kWidth, kHeight, 25.0, nThreads);
    output.SetCanvas(aCanvas);
    for (std::size_t k = 0; k < aFrames.size(); ++k) {
      std::vector<std::uint32_t> aBuffer = aFrames[k];
      output.Frame(&aBuffer, static_cast<int>(k + 1));
      EXPECT_TRUE(aBuffer == aCanvas)
          << sName << ": frame " << k + 1 << " did not come back as the canvas";
    }
    output.Finish();
  };
  write("spot.gif", 0);
  write("workers.gif", 3);
  write("spot-%02d.png", 0);
  write("workers-%02d.png", 4);
  write("last.png", 2);

  const std::vector<std::uint8_t> aSpot = ReadBytes(folder.Path() + "/spot.gif");
  ASSERT_FALSE(aSpot.empty());
  EXPECT_TRUE(ReadBytes(folder.Path() + "/workers.gif") == aSpot);
  // Repeated frames are merged into the delay of the one before: 2 canvases, then 8 gradients
  // in threes, then 3 single-pixel changes.
  const vexGifAnimation gif = vexGif_Read(folder.Path() + "/workers.gif");
  EXPECT_EQ(gif.aFrames.size(), 1u + 8u + 3u);
  ExpectTimedFrames(gif, aFrames, 25.0, "workers.gif", 20);
  for (std::size_t k = 1; k <= aFrames.size(); ++k) {
    char aName[32];
    std::snprintf(aName, sizeof aName, "-%02zu.png", k);
    const std::vector<std::uint8_t> aPng = ReadBytes(folder.Path() + "/spot" + aName);
    ASSERT_FALSE(aPng.empty()) << aName;
    EXPECT_TRUE(ReadBytes(folder.Path() + "/workers" + aName) == aPng) << aName;
    EXPECT_EQ(vexPng_Read(folder.Path() + "/workers" + aName).aPixels, aFrames[k - 1]) << aName;
  }
  EXPECT_EQ(vexPng_Read(folder.Path() + "/last.png").aPixels, aFrames.back());
}

TEST(VexhostEncoder, RareColoursKeepAColourOfTheirOwn) {
  struct Case {
    const char* pName;
    std::vector<std::uint32_t> aPixels;
    std::size_t nRare;
  };
  // Large and rich enough that every box of the cut is crowded.
  constexpr unsigned kSide = 256;
  std::vector<Case> aCases;
  // One colour with one pixel far from it: the exact palette.
  aCases.push_back({"flat", std::vector<std::uint32_t>(kSide * kSide, 0xFF204060u), 77});
  aCases.back().aPixels[77] = 0xFFF0E0D0u;
  // A smooth picture of thousands of colours with one pixel 50 levels off its neighbours, as
  // a tunnel's far background with a speck in it: the cut alone gives that pixel no colour.
  std::vector<std::uint32_t> aSmooth;
  for (unsigned y = 0; y < kSide; ++y) {
    for (unsigned x = 0; x < kSide; ++x) {
      aSmooth.push_back(0xFF000000u | (x * 3 / 4) << 16 | (y * 3 / 4) << 8 | (60 + (x + y) / 8));
    }
  }
  aCases.push_back({"smooth, 50 off", aSmooth, 50 * kSide + 30});
  aCases.back().aPixels[50 * kSide + 30] += 50u << 16 | 50u << 8;
  aCases.push_back({"smooth, far", aSmooth, 5});
  aCases.back().aPixels[5] = 0xFFFF0000u;
  // Twenty specks of different far colours, more than the colours held back for them (the
  // cut alone leaves some of them over 100 levels off).
  aCases.push_back({"smooth, 20 specks", aSmooth, 0});
  for (unsigned n = 0; n < 20; ++n) {
    aCases.back().aPixels[(n * 4 + 3) * kSide + n * 3 + 7] =
        0xFF000000u | (n * 0x3B1F07u + 0x808080u);
  }
  aCases.back().nRare = 3 * kSide + 7;
  vexQuantizer quantizer;
  for (const Case& c : aCases) {
    std::vector<std::uint32_t> aPalette;
    std::vector<std::uint8_t> aIndices;
    quantizer.Quantize(c.aPixels.data(), c.aPixels.size(), &aPalette, &aIndices);
    ASSERT_LE(aPalette.size(), 256u) << c.pName;
    ASSERT_EQ(aIndices.size(), c.aPixels.size()) << c.pName;
    EXPECT_LE(vextest::ColourError(aPalette.at(aIndices[c.nRare]), c.aPixels[c.nRare]), 20)
        << c.pName << ": the rare pixel";
    const vextest::ColourErrors errors =
        vextest::CompareColours(PaletteColours(aPalette, aIndices), c.aPixels);
    // The mean depends on how rich the picture is; the bound for plasma frames is measured by
    // scripts/gif-compare.sh.
    EXPECT_LE(errors.nWorst, 20) << c.pName << ": pixel " << errors.nWorstAt;
  }
}

TEST(VexhostEncoder, EveryPixelTakesThePaletteColourNearestItsOwn) {
  struct Case {
    const char* pName;
    std::vector<std::uint32_t> aPixels;
  };
  std::mt19937 random(11);
  std::vector<Case> aCases;
  aCases.push_back({"gradient", Gradient(200, 150, 0)});
  // Pixels of one cell of the histogram differ by a few levels, so that the colours nearest
  // them differ within the cell.
  std::vector<std::uint32_t> aDithered = Gradient(160, 120, 40);
  for (std::uint32_t& c : aDithered) c ^= static_cast<std::uint32_t>(random()) & 0x070707u;
  aCases.push_back({"gradient with a low-bit noise", aDithered});
  std::vector<std::uint32_t> aNoise(30000);
  for (std::uint32_t& c : aNoise) c = static_cast<std::uint32_t>(random());
  aCases.push_back({"noise", aNoise});
  std::vector<std::uint32_t> aSpecks = Gradient(128, 128, 9);
  for (std::size_t i = 17; i < aSpecks.size(); i += 997) aSpecks[i] ^= 0x00A05FC3u;
  aCases.push_back({"gradient with specks", aSpecks});
  const auto distance = [](std::uint32_t a, std::uint32_t b) {
    int nSum = 0;
    for (int nShift = 0; nShift < 24; nShift += 8) {
      const int d =
          static_cast<int>((a >> nShift) & 0xFFu) - static_cast<int>((b >> nShift) & 0xFFu);
      nSum += d * d;
    }
    return nSum;
  };
  vexQuantizer quantizer;
  for (const Case& c : aCases) {
    std::vector<std::uint32_t> aPalette;
    std::vector<std::uint8_t> aIndices;
    quantizer.Quantize(c.aPixels.data(), c.aPixels.size(), &aPalette, &aIndices);
    ASSERT_EQ(aPalette.size(), 256u) << c.pName;
    ASSERT_EQ(aIndices.size(), c.aPixels.size()) << c.pName;
    std::size_t nWrong = 0;
    std::size_t nFirstWrong = 0;
    for (std::size_t i = 0; i < c.aPixels.size(); ++i) {
      int nNearest = 1 << 30;
      for (std::uint32_t colour : aPalette) {
        nNearest = std::min(nNearest, distance(c.aPixels[i], colour));
      }
      if (distance(c.aPixels[i], aPalette[aIndices[i]]) != nNearest && nWrong++ == 0) {
        nFirstWrong = i;
      }
    }
    EXPECT_EQ(nWrong, 0u) << c.pName << ": the first is pixel " << nFirstWrong;
  }
}

TEST(VexhostEncoder, GifMergesRepeatsIntoDelaysAndCarriesRemainders) {
  const vextest::TempFolder folder;
  constexpr unsigned kWidth = 8;
  constexpr unsigned kHeight = 6;
  // Few colours, so that every frame is kept exactly; frame k shows picture aPictures[k].
  const auto picture = [&](unsigned nId) {
    std::vector<std::uint32_t> aPixels(kWidth * kHeight, 0xFF000000u | nId * 0x0B1705u);
    aPixels[nId % aPixels.size()] = 0xFFFFFFFFu;
    return aPixels;
  };
  const std::vector<unsigned> aIds = {0, 0, 0,  1,  2,  2,  3,  4,  4,  4,  4,  5,  6,  7,  7,
                                      8, 9, 10, 11, 12, 12, 13, 14, 15, 16, 17, 17, 17, 18, 19};
  std::vector<std::vector<std::uint32_t>> aFrames;
  for (unsigned nId : aIds) aFrames.push_back(picture(nId));
  const std::size_t nRuns = 20;

  for (const double fFps : {50.0, 49.0, 30.0, 7.3, 100.0, 144.0, 1000.0}) {
    const std::string sFps = std::to_string(fFps) + " fps";
    const std::string sSpot = folder.Path() + "/spot.gif";
    {
      vexGifWriter writer(sSpot, kWidth, kHeight, vexGifFrameRate{fFps});
      for (const auto& aFrame : aFrames) writer.AddFrame(aFrame.data());
      writer.Close();
      EXPECT_EQ(writer.Frames(), aFrames.size()) << sFps;
      EXPECT_EQ(writer.Images() + writer.Skipped() + writer.Repeats(), aFrames.size()) << sFps;
    }
    const vexGifAnimation gif = vexGif_Read(sSpot);
    ExpectTimedFrames(gif, aFrames, fFps, sFps);
    // Up to 100 fps every frame has a centisecond of its own: one image per run.
    if (fFps <= 100.0) {
      EXPECT_EQ(gif.aFrames.size(), nRuns) << sFps;
    }

    // The same file from the workers.
    vexOutputTarget target;
    std::string sError;
    ASSERT_TRUE(vexOutputTarget_Parse(folder.Path() + "/workers.gif", &target, &sError));
    target.nQuality = 100;  // exact, as the writer's own frames
    vexFrameOutput output(target, kWidth, kHeight, fFps, 3);
    for (std::size_t k = 0; k < aFrames.size(); ++k) {
      std::vector<std::uint32_t> aBuffer = aFrames[k];
      output.Frame(&aBuffer, static_cast<int>(k + 1));
    }
    output.Finish();
    EXPECT_TRUE(ReadBytes(folder.Path() + "/workers.gif") == ReadBytes(sSpot)) << sFps;
    if (fFps == 50.0) {
      EXPECT_NE(output.Detail().find("30 frames as 20 images, the rest merged into delays"),
                std::string::npos)
          << output.Detail();
      // The three identical frames at the start: one image, three frames long.
      EXPECT_EQ(gif.aDelaysCs[0], 6u);
    }
  }

  // 49 fps: delays of 2 and 3 cs carry the remainder, and 150 frames last 3.06 s, not 3.00 s.
  {
    const std::string sPath = folder.Path() + "/49.gif";
    vexGifWriter writer(sPath, kWidth, kHeight, vexGifFrameRate{49.0});
    for (unsigned k = 0; k < 150; ++k) writer.AddFrame(picture(k).data());
    writer.Close();
    const vexGifAnimation gif = vexGif_Read(sPath);
    ASSERT_EQ(gif.aDelaysCs.size(), 150u);
    unsigned nTotal = 0;
    for (std::size_t k = 0; k < 150; ++k) {
      EXPECT_EQ(gif.aDelaysCs[k], StartCs(k + 1, 49.0) - StartCs(k, 49.0)) << "image " << k;
      nTotal += gif.aDelaysCs[k];
    }
    EXPECT_EQ(nTotal, 306u);
  }

  // A writer given up without Close (a run that failed) leaves no part of a GIF: the name
  // keeps the file it had, and the temporary one is gone. Close puts the whole file in place,
  // the image it held back included.
  {
    const std::string sPath = folder.Path() + "/stopped.gif";
    const std::vector<std::uint8_t> aEarlier = {'G', 'I', 'F', ' ', 'o', 'f', ' ', 'o', 'l', 'd'};
    folder.Write("stopped.gif", aEarlier);
    {
      vexGifWriter writer(sPath, kWidth, kHeight, vexGifFrameRate{50.0});
      writer.AddFrame(picture(1).data());
      writer.AddFrame(picture(2).data());
      EXPECT_EQ(vexhosttest::TemporaryOutputs(folder.Path()).size(), 1u);
    }
    EXPECT_EQ(ReadBytes(sPath), aEarlier);
    EXPECT_TRUE(vexhosttest::TemporaryOutputs(folder.Path()).empty());
    {
      vexGifWriter writer(sPath, kWidth, kHeight, vexGifFrameRate{50.0});
      writer.AddFrame(picture(1).data());
      writer.AddFrame(picture(2).data());
      writer.AddFrame(picture(2).data());
      writer.Close();
    }
    const vexGifAnimation gif = vexGif_Read(sPath);
    ASSERT_EQ(gif.aFrames.size(), 2u);
    EXPECT_EQ(gif.aDelaysCs[0], 2u);
    EXPECT_EQ(gif.aDelaysCs[1], 4u);
    EXPECT_EQ(gif.aFrames[1].aPixels, picture(2));
    EXPECT_TRUE(vexhosttest::TemporaryOutputs(folder.Path()).empty());
  }
}

TEST(VexhostEncoder, GifWarnsOfDelaysBrowsersSlowDown) {
  struct Case {
    double fFps;
    const char* pExpected;  // in the warning, or nullptr for none
  };
  const Case aCases[] = {{25.0, nullptr},    {50.0, nullptr},    {49.0, nullptr},
                         {60.0, "some GIF"}, {75.0, "most GIF"}, {100.0, "all GIF"},
                         {240.0, "all GIF"}};
  for (const Case& c : aCases) {
    const std::string sWarning = vexGif_DelayWarning(c.fFps);
    if (c.pExpected == nullptr) {
      EXPECT_EQ(sWarning, "") << c.fFps << " fps";
      continue;
    }
    EXPECT_NE(sWarning.find(c.pExpected), std::string::npos) << c.fFps << " fps: " << sWarning;
    EXPECT_NE(sWarning.find("1 cs"), std::string::npos) << sWarning;
    EXPECT_NE(sWarning.find("--fps 50"), std::string::npos) << sWarning;
  }
  EXPECT_NE(vexGif_DelayWarning(100.0).find("at 100 fps"), std::string::npos);
}

// Every format, scaled: the workers resample and encode where the frame is written on the spot
// otherwise (the last PNG only at the end), and the files, names and summaries come out the same.
TEST(VexhostEncoder, ScaledOutputsFromWorkersAreTheOnesMadeOnTheSpot) {
  const vextest::TempFolder folder;
  constexpr unsigned kWidth = 23;
  constexpr unsigned kHeight = 11;
  std::vector<std::vector<std::uint32_t>> aFrames;
  // Pairs of the same frame, so that a GIF merges repeats.
  for (unsigned k = 0; k < 10; ++k) aFrames.push_back(Gradient(kWidth, kHeight, k / 2 * 7));
  // Not MP4 or WebM: their encoders' own threads do not always make the same bytes of
  // frames that come at other moments.
  const std::vector<std::string> aNames = {"a.gif", "a.webp", "a.y4m", "a-%02d.png", "a.png"};

  struct Made {
    std::string sDescribe, sDetail;
  };
  const auto write = [&](const std::string& sFolder, const std::string& sName, unsigned nThreads) {
    vexOutputTarget target;
    std::string sError;
    EXPECT_TRUE(vexOutputTarget_Parse(sFolder + "/" + sName, &target, &sError)) << sError;
    target.nScaleWidth = 16;
    target.nScaleHeight = 10;
    vexFrameOutput output(target, kWidth, kHeight, 20.0, nThreads);
    for (std::size_t k = 0; k < aFrames.size(); ++k) {
      std::vector<std::uint32_t> aBuffer = aFrames[k];
      output.Frame(&aBuffer, static_cast<int>(k + 3));
    }
    output.Finish();
    std::string sDescribe = output.Describe();
    for (std::size_t n; (n = sDescribe.find(sFolder)) != std::string::npos;) {
      sDescribe.replace(n, sFolder.size(), "FOLDER");
    }
    return Made{sDescribe, output.Detail()};
  };
  const std::string sSpot = folder.Path() + "/spot";
  const std::string sWorkers = folder.Path() + "/workers";
  for (const std::string& sName : aNames) {
    const Made spot = write(sSpot, sName, 0);
    const Made workers = write(sWorkers, sName, 3);
    EXPECT_EQ(workers.sDescribe, spot.sDescribe) << sName;
    EXPECT_EQ(workers.sDetail, spot.sDetail) << sName;
    const bool bSequence = sName.find('%') != std::string::npos;
    for (std::size_t k = 0; k < (bSequence ? aFrames.size() : 1); ++k) {
      std::string sFile = sName;
      if (bSequence) sFile = "a-" + std::to_string(k + 3 + 100).substr(1) + ".png";
      const std::vector<std::uint8_t> aSpot = ReadBytes(sSpot + "/" + sFile);
      ASSERT_FALSE(aSpot.empty()) << sFile;
      EXPECT_TRUE(ReadBytes(sWorkers + "/" + sFile) == aSpot) << sFile;
    }
  }
  EXPECT_EQ(vexPng_Read(sWorkers + "/a.png").nWidth, 16u);
  EXPECT_EQ(vexGif_Read(sWorkers + "/a.gif").aFrames.size(), aFrames.size() / 2);
}

TEST(VexhostEncoder, WebpAndY4mFramesGoOutInOrderAndOnTime) {
  const vextest::TempFolder folder;
  constexpr unsigned kWidth = 23;
  constexpr unsigned kHeight = 11;
  constexpr double kFps = 30.0;
  std::vector<std::vector<std::uint32_t>> aFrames;
  for (unsigned k = 0; k < 12; ++k) aFrames.push_back(Gradient(kWidth, kHeight, k * 5));
  for (const unsigned nThreads : {0u, 2u}) {
    const std::string sThreads = std::to_string(nThreads) + " threads";
    for (const char* pName : {"a.webp", "a.y4m"}) {
      vexOutputTarget target;
      std::string sError;
      ASSERT_TRUE(vexOutputTarget_Parse(folder.Path() + "/" + pName, &target, &sError)) << sError;
      vexFrameOutput output(target, kWidth, kHeight, kFps, nThreads);
      for (std::size_t k = 0; k < aFrames.size(); ++k) {
        std::vector<std::uint32_t> aBuffer = aFrames[k];
        output.Frame(&aBuffer, static_cast<int>(k + 1));
      }
      output.Finish();
      const std::vector<std::uint8_t> aBytes = ReadBytes(folder.Path() + "/" + pName);
      if (target.nKind == vexOutputTarget::kWebp) {
        EXPECT_EQ(output.Detail().empty(), false) << sThreads;
        const vexWebpAnimation webp = vexWebp_Read(folder.Path() + "/" + pName);
        ASSERT_EQ(webp.aFrames.size(), aFrames.size()) << sThreads;
        for (std::size_t k = 0; k < aFrames.size(); ++k) {
          EXPECT_EQ(webp.aTimestampsMs[k], std::lround(1000.0 * static_cast<double>(k) / kFps))
              << sThreads << ", frame " << k;
          EXPECT_TRUE(webp.aFrames[k].aPixels == aFrames[k])
              << sThreads << ", frame " << k << ": lossless by default";
        }
        EXPECT_EQ(webp.aTimestampsMs.back() + webp.aDurationsMs.back(), 400) << sThreads;
      } else {
        EXPECT_EQ(output.Detail(), "") << sThreads;
        // The header line, then each frame as "FRAME\n" and three full planes.
        const auto nHeader = std::find(aBytes.begin(), aBytes.end(), '\n') - aBytes.begin() + 1;
        const std::size_t nFrame = 6 + 3 * std::size_t{kWidth} * kHeight;
        ASSERT_EQ(aBytes.size(), static_cast<std::size_t>(nHeader) + aFrames.size() * nFrame)
            << sThreads;
        for (std::size_t k = 0; k < aFrames.size(); ++k) {
          const std::size_t nAt = static_cast<std::size_t>(nHeader) + k * nFrame;
          EXPECT_EQ(std::string(aBytes.begin() + nAt, aBytes.begin() + nAt + 6), "FRAME\n");
          // The Y plane's first sample follows the first pixel of that frame.
          std::uint8_t nY = 0, nCb = 0, nCr = 0;
          vexY4mWriter::ToYCbCr(aFrames[k][0], &nY, &nCb, &nCr);
          EXPECT_EQ(aBytes[nAt + 6], nY) << sThreads << ", frame " << k;
        }
      }
    }
  }
}

TEST(VexhostEncoder, AWriteThatFailsOnAWorkerEndsTheOutputWithItsError) {
  const vextest::TempFolder folder;
  const std::string sPath = folder.Path() + "/limited.gif";
  vexOutputTarget target;
  std::string sError;
  ASSERT_TRUE(vexOutputTarget_Parse(sPath, &target, &sError)) << sError;
  std::mt19937 random(3);

  // Files of this process may grow to 64 KiB; past that a write fails with EFBIG instead of
  // raising SIGXFSZ.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit limit = old;
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  std::string sCaught;
  int nFrames = 0;
  try {
    vexFrameOutput output(target, 160, 120, 50.0, 3);
    // Noise compresses badly: each frame is some 20 KiB.
    for (nFrames = 1; nFrames <= 60; ++nFrames) {
      std::vector<std::uint32_t> aFrame(160 * 120);
      for (std::uint32_t& c : aFrame) c = static_cast<std::uint32_t>(random());
      output.Frame(&aFrame, nFrames);
    }
    output.Finish();
  } catch (const std::runtime_error& error) {
    sCaught = error.what();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_FALSE(sCaught.empty()) << "60 frames of noise fitted in 64 KiB";
  EXPECT_NE(sCaught.find("cannot write '" + sPath + "'"), std::string::npos) << sCaught;
  EXPECT_LE(nFrames, 60) << "the failure was only seen by Finish";
}

TEST(VexhostEncoder, WorkersRunEveryPostedJobBeforeTheyStop) {
  std::atomic<int> nRun{0};
  {
    vexWorkers workers(4);
    EXPECT_EQ(workers.Threads(), 4u);
    for (int i = 0; i < 2000; ++i) workers.Post([&nRun] { nRun.fetch_add(1); });
  }
  EXPECT_EQ(nRun.load(), 2000);
  const unsigned nSuggested = vexWorkers::Suggested(3);
  EXPECT_GE(nSuggested, 1u);
  EXPECT_LE(nSuggested, 3u);
}

// The lossy GIF: every pixel within the tolerance of its true colour (or, where the frame has
// more colours than a palette holds, no further than the exact encoding has it), on a smooth
// plasma-like frame and on adversarial ones; at --quality 100 the encoding is the exact one,
// and on smooth frames the lossy one is smaller.
TEST(VexhostEncoder, LossyGifPixelsStayWithinTheToleranceOfTheirTrueColour) {
  const vextest::TempFolder folder;
  constexpr unsigned kW = 96, kH = 64;
  std::mt19937 random(23);
  struct Case {
    const char* pName;
    std::vector<std::uint32_t> aPixels;
    bool bSmooth;
  };
  std::vector<Case> aCases;
  Case plasma{"plasma", {}, true};
  for (unsigned y = 0; y < kH; ++y) {
    for (unsigned x = 0; x < kW; ++x) {
      const double v =
          std::sin(x * 0.11) + std::sin(y * 0.07 + x * 0.03) + std::sin((x + y) * 0.05);
      const unsigned n = static_cast<unsigned>((v + 3.0) / 6.0 * 200.0);  // 200 colours
      plasma.aPixels.push_back(0xFF000000u | (n & 0xFFu) << 16 | ((255 - n) & 0xFFu) << 8 |
                               ((n * 3 / 4) & 0xFFu));
    }
  }
  aCases.push_back(plasma);
  Case noise{"noise", std::vector<std::uint32_t>(kW * kH), false};
  for (std::uint32_t& c : noise.aPixels) c = static_cast<std::uint32_t>(random());
  aCases.push_back(noise);
  Case few{"few colours", {}, false};
  for (unsigned i = 0; i < kW * kH; ++i)
    few.aPixels.push_back(0xFF000000u | (random() % 5) * 0x0A0B0Cu);
  aCases.push_back(few);
  aCases.push_back({"many colours", Gradient(kW, kH, 3), true});

  const auto encode = [&](const std::vector<std::uint32_t>& aPixels, int nQuality) {
    vexOutputTarget target;
    std::string sError;
    EXPECT_TRUE(vexOutputTarget_Parse(folder.Path() + "/q.gif", &target, &sError)) << sError;
    target.nQuality = nQuality;
    vexFrameOutput output(target, kW, kH, 25.0, 2);
    std::vector<std::uint32_t> aBuffer = aPixels;
    output.Frame(&aBuffer, 1);
    output.Finish();
    std::pair<std::vector<std::uint8_t>, vexGifAnimation> result{
        ReadBytes(folder.Path() + "/q.gif"), vexGif_Read(folder.Path() + "/q.gif")};
    return result;
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pName);
    // The exact encoding: what the writer makes without a tolerance, which --quality 100 is.
    const std::string sWriter = folder.Path() + "/writer.gif";
    {
      vexGifWriter writer(sWriter, kW, kH, vexGifFrameRate{25.0});
      writer.AddFrame(c.aPixels.data());
      writer.Close();
    }
    const auto exact = encode(c.aPixels, 100);
    EXPECT_TRUE(exact.first == ReadBytes(sWriter)) << "--quality 100 is the exact encoding";
    ASSERT_EQ(exact.second.aFrames.size(), 1u);
    const std::vector<std::uint32_t>& aExact = exact.second.aFrames[0].aPixels;
    for (const int nQuality : {90, kGifDefaultQuality, 50, 0}) {
      const int nTolerance = vexGif_ToleranceFor(nQuality);
      const auto lossy = encode(c.aPixels, nQuality);
      ASSERT_EQ(lossy.second.aFrames.size(), 1u);
      const std::vector<std::uint32_t>& aLossy = lossy.second.aFrames[0].aPixels;
      for (std::size_t i = 0; i < c.aPixels.size(); ++i) {
        const int nAllowed = std::max(nTolerance, vextest::ColourError(aExact[i], c.aPixels[i]));
        ASSERT_LE(vextest::ColourError(aLossy[i], c.aPixels[i]), nAllowed)
            << "quality " << nQuality << ", pixel " << i;
      }
      if (c.bSmooth && nQuality <= kGifDefaultQuality) {
        EXPECT_LT(lossy.first.size(), exact.first.size()) << "quality " << nQuality;
      }
    }
  }
  // A frame of at most 256 colours comes back exactly at --quality 100.
  EXPECT_EQ(encode(plasma.aPixels, 100).second.aFrames[0].aPixels, plasma.aPixels);
  EXPECT_EQ(vexGif_ToleranceFor(100), 0);
  EXPECT_EQ(vexGif_ToleranceFor(-1), vexGif_ToleranceFor(kGifDefaultQuality));
}

// WebP frames encoded on workers and put together by the muxer: the same file with any number
// of threads, every distinct frame exact and shown from round(1000 k / fps) ms, repeats merged
// into the frame before.
TEST(VexhostEncoder, WebpFramesFromWorkersAreExactAndOnTimeWithAnyThreads) {
  const vextest::TempFolder folder;
  constexpr unsigned kW = 40, kH = 24;
  constexpr double kFps = 30.0;
  std::vector<std::vector<std::uint32_t>> aFrames;
  for (unsigned k = 0; k < 9; ++k) aFrames.push_back(Gradient(kW, kH, k / 2 * 17));
  std::vector<std::string> aFiles;
  for (const unsigned nThreads : {0u, 1u, 4u}) {
    const std::string sPath = folder.Path() + "/t" + std::to_string(nThreads) + ".webp";
    vexOutputTarget target;
    std::string sError;
    ASSERT_TRUE(vexOutputTarget_Parse(sPath, &target, &sError)) << sError;
    vexFrameOutput output(target, kW, kH, kFps, nThreads);
    for (std::size_t k = 0; k < aFrames.size(); ++k) {
      std::vector<std::uint32_t> aBuffer = aFrames[k];
      output.Frame(&aBuffer, static_cast<int>(k + 1));
    }
    output.Finish();
    aFiles.push_back(sPath);
  }
  const std::vector<std::uint8_t> aFirst = ReadBytes(aFiles[0]);
  ASSERT_FALSE(aFirst.empty());
  for (const std::string& sFile : aFiles) EXPECT_TRUE(ReadBytes(sFile) == aFirst) << sFile;

  const vexWebpAnimation webp = vexWebp_Read(aFiles.back());
  EXPECT_EQ(webp.nLoopCount, 0);
  ASSERT_EQ(webp.aFrames.size(), 5u) << "frames in pairs, the last alone";
  for (std::size_t f = 0; f < webp.aFrames.size(); ++f) {
    const std::size_t k = 2 * f;
    EXPECT_EQ(webp.aTimestampsMs[f], std::lround(1000.0 * static_cast<double>(k) / kFps)) << f;
    std::vector<std::uint32_t> aOpaque = aFrames[k];
    for (std::uint32_t& c : aOpaque) c |= 0xFF000000u;
    EXPECT_TRUE(webp.aFrames[f].aPixels == aOpaque) << "frame " << f;
  }
  EXPECT_EQ(webp.aTimestampsMs.back() + webp.aDurationsMs.back(), std::lround(1000.0 * 9 / kFps));
}

namespace {

// The lossy choice made the plain way, from the contract alone: at each pixel every string in
// the table that may take it (its own index, or a palette colour within the tolerance of its
// true colour) is followed up to 8 pixels ahead, each step by the pixel's own index or else the
// newest near string, and the one that goes on furthest wins (its own first, then the newest).
// Returns the index each pixel ends up with.
std::vector<std::uint8_t> PlainLossyIndices(const std::vector<std::uint8_t>& aIndices,
                                            const std::vector<std::uint32_t>& aPixels,
                                            const std::vector<std::uint32_t>& aPalette, int nBits,
                                            int nTolerance) {
  const unsigned nFirstCode = (1u << std::max(2, nBits)) + 2;
  std::map<std::pair<unsigned, unsigned>, unsigned> table;  // (prefix, index) -> code
  std::map<unsigned, std::vector<unsigned>> children;       // newest first
  std::vector<std::vector<std::uint8_t>> aStrings(4096);
  for (unsigned n = 0; n < (1u << nBits); ++n) aStrings[n] = {static_cast<std::uint8_t>(n)};
  unsigned nNext = nFirstCode;
  const auto isNear = [&](unsigned nEntry, std::size_t i) {
    for (int nShift = 0; nShift < 24; nShift += 8) {
      const int nDiff = static_cast<int>(aPalette[nEntry] >> nShift & 0xFFu) -
                        static_cast<int>(aPixels[i] >> nShift & 0xFFu);
      if (std::abs(nDiff) > nTolerance) return false;
    }
    return true;
  };
  const auto next = [&](unsigned nCode, std::size_t i) -> unsigned {
    const auto found = table.find({nCode, aIndices[i]});
    if (found != table.end()) return found->second;
    for (unsigned nChild : children[nCode]) {
      if (isNear(aStrings[nChild].back(), i)) return nChild;
    }
    return 0;
  };
  const auto reach = [&](unsigned nCode, std::size_t i) {
    unsigned nSteps = 1;
    for (; nSteps <= 8 && i + nSteps < aIndices.size(); ++nSteps) {
      nCode = next(nCode, i + nSteps);
      if (nCode == 0) break;
    }
    return nSteps;
  };
  std::vector<std::uint8_t> aOut;
  unsigned nCurrent = aIndices[0];
  for (std::size_t i = 1; i < aIndices.size(); ++i) {
    const auto own = table.find({nCurrent, aIndices[i]});
    unsigned nBest = own != table.end() ? own->second : 0;
    unsigned nBestReach = nBest != 0 ? reach(nBest, i) : 0;
    for (unsigned nChild : children[nCurrent]) {
      if (nBestReach > 8) break;
      if (!isNear(aStrings[nChild].back(), i)) continue;
      const unsigned nReach = reach(nChild, i);
      if (nReach > nBestReach) {
        nBest = nChild;
        nBestReach = nReach;
      }
    }
    if (nBest != 0) {
      nCurrent = nBest;
      continue;
    }
    aOut.insert(aOut.end(), aStrings[nCurrent].begin(), aStrings[nCurrent].end());
    if (nNext >= 4095) {
      table.clear();
      children.clear();
      nNext = nFirstCode;
    } else {
      table[std::pair<unsigned, unsigned>(nCurrent, aIndices[i])] = nNext;
      std::vector<unsigned>& siblings = children[nCurrent];
      siblings.insert(siblings.begin(), nNext);
      aStrings[nNext] = aStrings[nCurrent];
      aStrings[nNext].push_back(aIndices[i]);
      ++nNext;
    }
    nCurrent = aIndices[i];
  }
  aOut.insert(aOut.end(), aStrings[nCurrent].begin(), aStrings[nCurrent].end());
  return aOut;
}

}  // namespace

// The lossy stream is the exact stream of the indices its choices give the pixels, and those
// choices are the plain ones: the encoder's shortcuts (the path it keeps from one pixel to the
// next, the strings it skips) change nothing.
TEST(VexhostEncoder, LossyLzwMakesThePlainChoices) {
  std::mt19937 random(31);
  struct Case {
    const char* pName;
    std::size_t nCount;
    int nBits;
    int nTolerance;
  };
  const Case aCases[] = {
      {"smooth, 8 bits", 20000, 8, 10}, {"smooth, tight", 20000, 8, 3},
      {"smooth, loose", 20000, 8, 40},  {"noise, 5 bits", 30000, 5, 12},
      {"noise, 2 bits", 5000, 2, 60},   {"one pixel", 1, 3, 10},
  };
  vexGifLzw lossy;  // one for all, as a worker keeps one
  vexGifLzw exact;
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pName);
    const unsigned nColours = 1u << c.nBits;
    std::vector<std::uint32_t> aPalette(nColours);
    // A ramp, so that neighbouring entries are near each other.
    for (unsigned n = 0; n < nColours; ++n) {
      const unsigned nLevel = n * 255 / (nColours - 1);
      aPalette[n] = nLevel << 16 | (nLevel / 2) << 8 | (255 - nLevel);
    }
    std::vector<std::uint8_t> aIndices(c.nCount);
    std::vector<std::uint32_t> aPixels(c.nCount);
    const bool bSmooth = std::string(c.pName).rfind("smooth", 0) == 0;
    for (std::size_t i = 0; i < c.nCount; ++i) {
      const double v =
          std::sin(static_cast<double>(i) * 0.013) + std::sin(static_cast<double>(i) * 0.0021);
      aIndices[i] = static_cast<std::uint8_t>(
          bSmooth ? static_cast<unsigned>((v + 2.0) / 4.0 * (nColours - 1)) : random() % nColours);
      // The true colour: the palette's, a little off.
      const std::uint32_t nOff = static_cast<std::uint32_t>(random() % 5) * 0x010101u;
      aPixels[i] = 0xFF000000u | std::min(aPalette[aIndices[i]] + nOff, 0xFFFFFFu);
    }
    std::vector<std::uint8_t> aOurs;
    lossy.EncodeLossy(aIndices.data(), aPixels.data(), aPalette.data(), c.nCount, c.nBits,
                      c.nTolerance, &aOurs);
    const std::vector<std::uint8_t> aChosen =
        PlainLossyIndices(aIndices, aPixels, aPalette, c.nBits, c.nTolerance);
    ASSERT_EQ(aChosen.size(), c.nCount);
    std::vector<std::uint8_t> aPlain;
    exact.Encode(aChosen.data(), aChosen.size(), c.nBits, &aPlain);
    EXPECT_TRUE(aOurs == aPlain) << "the lossy stream differs from the plain choices'";
    if (bSmooth) {
      EXPECT_NE(aChosen, aIndices) << "no pixel took a near colour";
    }
  }
}
