// vexhost's GIF encoder and the frame pipeline around it: the LZW stream against giflib's own
// encoder, the reused quantizer against a fresh one, frames encoded on workers against frames
// encoded on the spot, and a write that fails on a worker.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexFrameOutput.h"
#include "vexGif.h"
#include "vexGifLzw.h"
#include "vexOutputTarget.h"
#include "vexPng.h"
#include "vexQuantize.h"
#include "vexTestFiles.h"
#include "vexWorkers.h"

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
  // Repeated frames are not encoded again on the workers, yet the files are the same.
  EXPECT_TRUE(ReadBytes(folder.Path() + "/workers.gif") == aSpot);
  const vexGifAnimation gif = vexGif_Read(folder.Path() + "/workers.gif");
  ASSERT_EQ(gif.aFrames.size(), aFrames.size());
  EXPECT_EQ(gif.aFrames[0].aPixels, aCanvas);
  EXPECT_EQ(gif.aFrames[1].aPixels, aCanvas);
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
