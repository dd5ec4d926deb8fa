// Whole runs: the bundled example, the output formats read back, the summary, the quad's
// coverage, leaks, and the informational options.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexColourMatch.h"
#include "vexGif.h"
#include "vexHostFixture.h"
#include "vexPng.h"

namespace {

using vexhosttest::BinFile;
using vexhosttest::Outcome;
using vexhosttest::RunVexhost;

class VexhostRun : public VexhostTest {
 protected:
  // Counts pixels that differ between two pictures of the same size.
  static std::size_t Differences(const vexImage& a, const vexImage& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.aPixels.size() && i < b.aPixels.size(); ++i) {
      n += a.aPixels[i] != b.aPixels[i];
    }
    return n;
  }
};

}  // namespace

TEST_F(VexhostRun, BundledExampleRunsCleanUnderStrict) {
  const std::vector<std::string> aArgs = {"-n", "4", "--strict", "-o", Path("example.gif")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  // Nothing but the summary: no warning, and no leak report.
  EXPECT_EQ(outcome.sErr.rfind("vexhost: 4 frames (", 0), 0u) << outcome.sErr;
  EXPECT_EQ(outcome.sErr.find('\n'), outcome.sErr.size() - 1) << outcome.sErr;

  const vexGifAnimation gif = vexGif_Read(Path("example.gif"));
  EXPECT_EQ(gif.nWidth, 256u) << "the example's texture size";
  EXPECT_EQ(gif.nHeight, 256u);
  ASSERT_EQ(gif.aFrames.size(), 4u);
  EXPECT_EQ(gif.nLoopCount, 0) << "the animation loops forever";
  for (unsigned nDelay : gif.aDelaysCs) EXPECT_EQ(nDelay, 2u) << "100 / 50 fps centiseconds";
  // The plasma animates: the last frame is not the first one again.
  EXPECT_GT(Differences(gif.aFrames.front(), gif.aFrames.back()), 1000u);
}

TEST_F(VexhostRun, DefaultOutputGoesIntoAnOutFolderOfTheCurrentOne) {
  const std::string sParams = Write("p.params",
                                    "width = 32;\nheight = 32;\n"
                                    "PaletteFromFile = pal.tga 1;\n");
  const std::vector<std::string> aArgs = {sParams, "-n", "2", "-s", "40x30", "-q"};
  const Outcome outcome = RunVexhost(aArgs, m_folder.Path());
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_EQ(outcome.sErr, "") << "--quiet prints no summary";
  const vexGifAnimation gif = vexGif_Read(Path("out/plasma.gif"));
  ASSERT_FALSE(gif.aFrames.empty());
  unsigned nCs = 0;
  for (unsigned nDelay : gif.aDelaysCs) nCs += nDelay;
  EXPECT_EQ(nCs, 4u) << "two frames at 50 fps play for 4 cs, repeats merged or not";
  EXPECT_EQ(gif.nWidth, 40u);
  EXPECT_EQ(gif.nHeight, 30u);
}

TEST_F(VexhostRun, PngSequenceLastFrameAndGifAgree) {
  // Relative palette names resolve against the parameter file's folder, not the current one.
  const std::string sParams = Write("params/p.params",
                                    "width = 32;\nheight = 16;\nspeed = 150;\n"
                                    "PaletteFromFile = ../pal.tga 1;\n");
  const std::vector<std::string> aBase = {sParams, "-n", "3", "-s", "64x48", "-q"};
  std::vector<std::string> aSequence = aBase;
  aSequence.insert(aSequence.end(), {"-o", Path("seq/frame-%04d.png")});
  std::vector<std::string> aLast = aBase;
  aLast.insert(aLast.end(), {"-o", Path("last.png")});
  std::vector<std::string> aGif = aBase;
  aGif.insert(aGif.end(), {"--quality", "100", "-o", Path("all.gif")});
  for (const auto& aArgs : {aSequence, aLast, aGif}) {
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
  }

  std::vector<vexImage> aFrames;
  for (const char* pName : {"seq/frame-0001.png", "seq/frame-0002.png", "seq/frame-0003.png"}) {
    aFrames.push_back(vexPng_Read(Path(pName)));
    EXPECT_EQ(aFrames.back().nWidth, 64u) << pName;
    EXPECT_EQ(aFrames.back().nHeight, 48u) << pName;
  }
  EXPECT_FALSE(Exists(Path("seq/frame-0004.png")));
  EXPECT_FALSE(Exists(Path("seq/frame-0000.png"))) << "frames count from 1";
  EXPECT_GT(Differences(aFrames[0], aFrames[1]), 100u) << "speed 150 updates every frame";
  EXPECT_GT(Differences(aFrames[1], aFrames[2]), 100u) << "speed 150 updates every frame";

  const vexImage last = vexPng_Read(Path("last.png"));
  EXPECT_EQ(Differences(last, aFrames[2]), 0u) << "a .png is the last frame of the same run";

  // The GIF holds the same frames through a palette of at most 256 colours: close, and
  // exact wherever a frame has no more colours than that.
  const vexGifAnimation gif = vexGif_Read(Path("all.gif"));
  ASSERT_EQ(gif.aFrames.size(), 3u);
  for (std::size_t f = 0; f < 3; ++f) {
    ASSERT_EQ(gif.aFrames[f].aPixels.size(), aFrames[f].aPixels.size());
    const vextest::ColourErrors errors =
        vextest::CompareColours(gif.aFrames[f].aPixels, aFrames[f].aPixels);
    EXPECT_LT(errors.fMean, 2.0) << "frame " << f + 1 << ": mean channel error";
    EXPECT_LE(errors.nWorst, 16) << "frame " << f + 1 << ": worst channel error";
  }
}

// The bundled example on the quad and in the tunnel, whose far end has rare colours a
// palette could drop: every GIF frame stays within 20 levels per channel of the exact frame,
// and on average within 1 when exact to the palette (--quality 100), within 4 at the default
// quality, whose tolerance is 10.
TEST_F(VexhostRun, GifFramesStayCloseToTheExactFramesOfTheBundledExample) {
  struct Case {
    const char* pScene;
    const char* pQuality;  // nullptr: the default
    double fMostMean;
  };
  for (const Case& c : {Case{"quad", "100", 1.0}, Case{"tunnel", "100", 1.0},
                        Case{"quad", nullptr, 4.0}, Case{"tunnel", nullptr, 4.0}}) {
    const char* pScene = c.pScene;
    SCOPED_TRACE(std::string(pScene) + (c.pQuality ? " --quality 100" : " by default"));
    const std::string sFolder = std::string(pScene) + (c.pQuality ? "-exact/" : "/");
    const std::vector<std::string> aBase = {"-n", "6", "-s", "256x192", "--scene", pScene, "-q"};
    std::vector<std::string> aPng = aBase;
    aPng.insert(aPng.end(), {"-o", Path(sFolder + "f-%04d.png")});
    std::vector<std::string> aGif = aBase;
    if (c.pQuality) aGif.insert(aGif.end(), {"--quality", c.pQuality});
    aGif.insert(aGif.end(), {"-o", Path(sFolder + "all.gif")});
    for (const auto& aArgs : {aPng, aGif}) {
      const Outcome outcome = RunVexhost(aArgs);
      EXPECT_RUN(0, aArgs, outcome);
    }
    const vexGifAnimation gif = vexGif_Read(Path(sFolder + "all.gif"));
    ASSERT_EQ(gif.aFrames.size(), 6u) << "the example changes every frame";
    // Every frame is the same size, so the mean over all six is the mean of the means.
    double fMeanSum = 0.0;
    int nWorst = 0;
    for (std::size_t f = 0; f < 6; ++f) {
      char aName[32];
      std::snprintf(aName, sizeof aName, "f-%04zu.png", f + 1);
      const vexImage exact = vexPng_Read(Path(sFolder + aName));
      ASSERT_EQ(exact.aPixels.size(), gif.aFrames[f].aPixels.size());
      const vextest::ColourErrors errors =
          vextest::CompareColours(gif.aFrames[f].aPixels, exact.aPixels);
      fMeanSum += errors.fMean;
      nWorst = std::max(nWorst, errors.nWorst);
    }
    EXPECT_LE(nWorst, 20) << "largest channel error";
    EXPECT_LE(fMeanSum / 6.0, c.fMostMean) << "mean channel error";
  }
}

TEST_F(VexhostRun, SummaryCountsFramesAndUpdatesAndShowsFpsWhenTheEffectAsks) {
  const std::string sParams = Write("p.params",
                                    "width = 16;\nheight = 16;\nspeed = 40;\n"
                                    "PaletteFromFile = pal.tga 1;\n");
  // speed 40: an update once more than 0.05 s have passed, at 50 fps in frames 3, 6, 9 and 12
  // of host time; the first two are run but not shown.
  std::vector<std::string> aArgs = {sParams, "-n", "10", "-s", "16x16", "-o", Path("a.gif")};
  Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("vexhost: 10 frames (0.20 s at 50 fps) after 2 unshown until the "
                              "first image update, 4 image updates (every 3rd frame), "),
            std::string::npos)
      << outcome.sErr;
  EXPECT_NE(outcome.sErr.find(" fps -> "), std::string::npos)
      << "the plasma switches the frame-rate display on:\n"
      << outcome.sErr;
  EXPECT_NE(outcome.sErr.find(Path("a.gif")), std::string::npos) << outcome.sErr;

  // A module that never asks for the frame-rate display gets no figure, and it never
  // updates a texture.
  aArgs = {sParams,       "-n",    "3",
           "-s",          "16x16", "-o",
           Path("b.gif"), "-m",    BinFile("vexTestLeakyEffect.so")};
  outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("vexhost: 3 frames (0.06 s at 50 fps), 0 image updates, "),
            std::string::npos)
      << outcome.sErr;
  EXPECT_EQ(outcome.sErr.find(" fps -> "), std::string::npos) << outcome.sErr;
}

TEST_F(VexhostRun, QuadCoversEveryPixelOfOddSizedTargets) {
  // The test module draws the quad in its diffuse white with no texture and no blending.
  const std::string sParams = Write("plain.params", "");
  for (const char* pSize : {"37x23", "1x1", "2x3", "64x64"}) {
    const std::vector<std::string> aArgs = {sParams,
                                            "-m",
                                            BinFile("vexTestLeakyEffect.so"),
                                            "-n",
                                            "1",
                                            "-s",
                                            pSize,
                                            "--background",
                                            "#102030",
                                            "-q",
                                            "-o",
                                            Path("q.png")};
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
    const vexImage image = vexPng_Read(Path("q.png"));
    std::size_t nNotWhite = 0;
    for (std::uint32_t c : image.aPixels) nNotWhite += c != 0xFFFFFFFFu;
    EXPECT_EQ(nNotWhite, 0u) << pSize << ": pixels left at the background; first pixel " << std::hex
                             << image.aPixels[0];
  }
}

TEST_F(VexhostRun, TexelsLandOnPixelsWhenTheSizesMatch) {
  // Opaque palette, texture and target both 64 x 64, a new image on every batch: the last
  // frame shows the last texture dumped, texel for pixel.
  const std::string sParams = Write("p.params",
                                    "width = 64;\nheight = 64;\nspeed = -1;\n"
                                    "PaletteFromFile = opaque.bmp 1;\n");
  const std::vector<std::string> aArgs = {sParams,      "-n",           "2",     "-s",
                                          "64x64",      "--background", "black", "--dump-texture",
                                          Path("dump"), "-q",           "-o",    Path("last.png")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  const vexImage texture = vexPng_Read(Path("dump/update-0002.png"));
  const vexImage frame = vexPng_Read(Path("last.png"));
  ASSERT_EQ(frame.aPixels.size(), texture.aPixels.size());
  std::size_t nWrong = 0;
  std::size_t nFirst = 0;
  for (std::size_t i = 0; i < frame.aPixels.size(); ++i) {
    if (frame.aPixels[i] != texture.aPixels[i] && nWrong++ == 0) nFirst = i;
  }
  EXPECT_EQ(nWrong, 0u) << "first at pixel " << nFirst << ": got " << std::hex
                        << frame.aPixels[nFirst] << ", expected " << texture.aPixels[nFirst];
}

TEST_F(VexhostRun, ThreeDimensionalScenesDrawAndDiffer) {
  const std::string sParams = Write("p.params",
                                    "width = 64;\nheight = 64;\nmipmaps = 1;\n"
                                    "PaletteFromFile = opaque.bmp 1;\n");
  std::vector<vexImage> aImages;
  for (const char* pScene : {"quad", "cube", "tunnel"}) {
    const std::vector<std::string> aArgs = {
        sParams, "--scene", pScene,           "-n",    "3",
        "-s",    "160x120", "--background",   "black", "--strict",
        "-q",    "-o",      Path("scene.png")};
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
    aImages.push_back(vexPng_Read(Path("scene.png")));
    std::size_t nDrawn = 0;
    for (std::uint32_t c : aImages.back().aPixels) nDrawn += (c & 0xFFFFFFu) != 0;
    EXPECT_GT(nDrawn, aImages.back().aPixels.size() / 5) << pScene << " drew little or nothing";
  }
  EXPECT_GT(Differences(aImages[0], aImages[1]), 1000u) << "quad and cube";
  EXPECT_GT(Differences(aImages[1], aImages[2]), 1000u) << "cube and tunnel";
}

TEST_F(VexhostRun, LeaksAreReportedWithTheirSiteAndFailUnderStrict) {
  const std::string sParams = Write("leak.params", "leak");
  std::vector<std::string> aArgs = {
      sParams, "-m",         BinFile("vexTestLeakyEffect.so"), "-n", "1", "-s", "8x8", "-q",
      "-o",    Path("l.png")};
  // The leak is the point here; a sanitizer's own leak check would only change the exit code.
  const std::vector<std::string> aEnv = {"ASAN_OPTIONS=detect_leaks=0"};
  Outcome outcome = RunVexhost(aArgs, "", aEnv);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("vexTestLeakyEffect.cpp"), std::string::npos)
      << "the report names the leaked block's source file:\n"
      << outcome.sErr;

  aArgs.push_back("--strict");
  outcome = RunVexhost(aArgs, "", aEnv);
  EXPECT_RUN(5, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("vexTestLeakyEffect.cpp"), std::string::npos) << outcome.sErr;
}

TEST_F(VexhostRun, VersionAndHelp) {
  Outcome outcome = RunVexhost({"--version"});
  EXPECT_EQ(outcome.nExit, 0);
  EXPECT_EQ(outcome.sOut, "vexhost " VEX_PROJECT_VERSION "\n");

  outcome = RunVexhost({"--help"});
  EXPECT_EQ(outcome.nExit, 0) << outcome.sErr;
  const bool bWindow = outcome.sOut.find("--window") != std::string::npos;
  const bool bSaysNoWindow = outcome.sOut.find("without SDL2") != std::string::npos;
  EXPECT_NE(bWindow && !bSaysNoWindow, bSaysNoWindow)
      << "help either offers --window or says why not:\n"
      << outcome.sOut;
  for (const char* pOption :
       {"PARAMS", "--module", "--frames", "--fps", "--size", "--scene", "--background", "--out",
        "--dump-texture", "--trace", "--strict", "--quiet", "--version", "Exit codes"}) {
    EXPECT_NE(outcome.sOut.find(pOption), std::string::npos) << pOption << " in\n" << outcome.sOut;
  }
}
