// The run as a user meets it: smooth starts and the update cadence, outputs checked before
// rendering, Ctrl-C, overrides of the parameter text, old texture dumps, and help that fits.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vexGif.h"
#include "vexHostFixture.h"
#include "vexOutputTemp.h"
#include "vexPng.h"
#include "vexWebp.h"

namespace {

using vexhosttest::Outcome;
using vexhosttest::RunVexhost;
using vexhosttest::RunVexhostWithin;

class VexhostSession : public VexhostTest {
 protected:
  static constexpr std::uint32_t kMagenta = 0xFFFF00FFu;

  static std::size_t CountColour(const vexImage& image, std::uint32_t nColour) {
    std::size_t n = 0;
    for (std::uint32_t c : image.aPixels) n += c == nColour;
    return n;
  }
};

}  // namespace

// The bundled example updates its image in every frame at the default rate, and no frame,
// the first included, shows the background through a texture the effect has not drawn yet.
TEST_F(VexhostSession, BundledExampleUpdatesEveryFrameFromTheFirst) {
  const std::vector<std::string> aArgs = {"-n",      "6",  "--background",
                                          "#FF00FF", "-o", Path("seq/%04d.png")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("6 image updates (every frame)"), std::string::npos) << outcome.sErr;
  EXPECT_EQ(outcome.sErr.find("unshown"), std::string::npos) << outcome.sErr;
  const vexImage first = vexPng_Read(Path("seq/0001.png"));
  EXPECT_EQ(CountColour(first, kMagenta), 0u) << "frame 1 shows the background";
}

// A slower effect's first frames would show only the empty texture: they are run but not
// shown, and the summary says how many.
TEST_F(VexhostSession, FramesBeforeTheFirstUpdateAreRunButNotShown) {
  const std::string sParams = Write("slow.params",
                                    "width = 16;\nheight = 16;\nspeed = 25;\n"
                                    "PaletteFromFile = opaque.bmp 1;\n");
  const std::vector<std::string> aArgs = {
      sParams, "-n", "3", "-s", "32x32", "--background", "#FF00FF", "-o", Path("seq/%04d.png")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("3 frames (0.06 s at 50 fps) after 4 unshown until the first "
                              "image update"),
            std::string::npos)
      << outcome.sErr;
  for (const char* pName : {"seq/0001.png", "seq/0003.png"}) {
    EXPECT_EQ(CountColour(vexPng_Read(Path(pName)), kMagenta), 0u) << pName;
  }
  EXPECT_FALSE(Exists(Path("seq/0004.png")));

  // An effect that never updates is given ten seconds of host time, then shown as it is.
  const std::string sStill = Write("still.params",
                                   "width = 16;\nheight = 16;\nspeed = 0;\n"
                                   "PaletteFromFile = opaque.bmp 1;\n");
  const std::vector<std::string> aStill = {sStill, "-n", "2", "-s", "8x8", "-o", Path("s.png")};
  const Outcome still = RunVexhost(aStill);
  EXPECT_RUN(0, aStill, still);
  EXPECT_NE(still.sErr.find("no image update in 500 frames (10.00 s of host time)"),
            std::string::npos)
      << still.sErr;
}

TEST_F(VexhostSession, SummaryNamesTheUpdateCadence) {
  struct Case {
    const char* pSpeed;
    const char* pCadence;
  };
  // At 50 fps a frame is 0.02 time units; updates are at least 2 / speed apart.
  const Case aCases[] = {{"150", "(every frame)"}, {"40", "(every 3rd frame)"}, {"100", "uneven"}};
  for (const Case& c : aCases) {
    const std::string sParams = Write(std::string("c") + c.pSpeed + ".params",
                                      "width = 8;\nheight = 8;\nspeed = " + std::string(c.pSpeed) +
                                          ";\nPaletteFromFile = opaque.bmp 1;\n");
    const std::vector<std::string> aArgs = {sParams, "-n", "40", "-s", "8x8", "-o", Path("c.png")};
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
    EXPECT_NE(outcome.sErr.find(c.pCadence), std::string::npos)
        << "speed " << c.pSpeed << ": " << outcome.sErr;
  }
}

// A run that would take minutes fails at once when its output cannot be written.
TEST_F(VexhostSession, EveryOutputIsCheckedBeforeRendering) {
  Write("file", "not a folder");
  struct Case {
    std::vector<std::string> aArgs;
    const char* pNamed;
  };
  const Case aCases[] = {
      {{"-o", "/proc/vexhost-nowhere.png"}, "/proc/vexhost-nowhere.png"},
      {{"-o", Path("file/f-%04d.png")}, "file"},
      {{"-o", "/proc/vexhost-nowhere.webp"}, "/proc/vexhost-nowhere.webp"},
      {{"-o", "/proc/vexhost-nowhere.y4m"}, "/proc/vexhost-nowhere.y4m"},
      {{"--dump-texture", Path("file/dumps")}, "file"},
  };
  for (const Case& c : aCases) {
    std::vector<std::string> aArgs = {"-n", "100000", "-q"};
    aArgs.insert(aArgs.end(), c.aArgs.begin(), c.aArgs.end());
    const Outcome outcome = RunVexhostWithin(30.0, aArgs);
    EXPECT_FALSE(outcome.bTimedOut) << vexhosttest::Join(aArgs) << " rendered first";
    EXPECT_RUN(1, aArgs, outcome);
    EXPECT_NE(outcome.sErr.find(c.pNamed), std::string::npos) << outcome.sErr;
  }
  // Checking leaves nothing behind: a PNG path that was only tried does not exist after a
  // run that failed for another reason.
  const std::string sBad = Write("bad.params", "width = 3;\nPaletteFromFile = opaque.bmp 1;\n");
  const std::vector<std::string> aArgs = {sBad, "-o", Path("tried.png")};
  EXPECT_RUN(4, aArgs, RunVexhost(aArgs));
  EXPECT_FALSE(Exists(Path("tried.png")));
}

// Ctrl-C, a SIGTERM from a script or a closed terminal (SIGHUP) ends the run with a complete
// file and the summary.
TEST_F(VexhostSession, StopSignalsFinishTheOutputAndExit130) {
  for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string sFolder = Path("stop-" + std::to_string(nSignal));
    const std::string sGif = sFolder + "/stopped.gif";
    const std::string sErr = Path("stderr-" + std::to_string(nSignal));
    vexhosttest::Child child(
        {vexhosttest::VexhostPath(), "-n", "1000000", "-s", "64x64", "-o", sGif}, Path("stdout"),
        sErr, {});
    ASSERT_TRUE(child.Started());
    // Frames are streamed into the GIF under its temporary name; once some are there, the run
    // is under way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    for (;;) {
      const std::vector<std::string> aTemporary = vexhosttest::TemporaryOutputs(sFolder);
      if (!aTemporary.empty() && std::filesystem::file_size(aTemporary[0], error) >= 20000) break;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child.Signal(nSignal);
    EXPECT_EQ(child.Wait(60.0), 130) << vexhosttest::ReadFile(sErr);
    const std::string sText = vexhosttest::ReadFile(sErr);
    const std::string sName = nSignal == SIGINT    ? "stopped by SIGINT after "
                              : nSignal == SIGTERM ? "stopped by SIGTERM after "
                                                   : "stopped by SIGHUP after ";
    EXPECT_NE(sText.find(sName), std::string::npos) << sText;
    EXPECT_NE(sText.find(" -> " + sGif), std::string::npos) << "no summary:\n" << sText;
    const vexGifAnimation gif = vexGif_Read(sGif);
    EXPECT_GT(gif.aFrames.size(), 1u);
    EXPECT_EQ(vexhosttest::TemporaryOutputs(sFolder), std::vector<std::string>());
  }
}

// A dump folder holding an earlier run's dumps is cleared of them (and only of them), and the
// run says so, so that the folder shows one run.
TEST_F(VexhostSession, DumpFolderLosesOnlyOlderDumps) {
  Write("dumps/update-0099.png", "old");
  Write("dumps/update-0007-mip2.png", "old");
  Write("dumps/notes.txt", "mine");
  const std::string sParams = Write("p.params",
                                    "width = 8;\nheight = 8;\nspeed = 150;\n"
                                    "PaletteFromFile = opaque.bmp 1;\n");
  const std::vector<std::string> aArgs = {
      sParams, "-n", "2", "-s", "8x8", "-o", Path("x.png"), "--dump-texture", Path("dumps")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("removed 2 older dump files from"), std::string::npos)
      << outcome.sErr;
  EXPECT_FALSE(Exists(Path("dumps/update-0099.png")));
  EXPECT_FALSE(Exists(Path("dumps/update-0007-mip2.png")));
  EXPECT_TRUE(Exists(Path("dumps/notes.txt")));
  EXPECT_TRUE(Exists(Path("dumps/update-0002.png")));
}

TEST_F(VexhostSession, SetAndPaletteOverrideTheParameterText) {
  const std::string sParams = Write("sub/p.params",
                                    "width = 8;\nheight = 8;   the size\nspeed = 150;\n"
                                    "PaletteFromFile = ../opaque.bmp 1;\n");
  // --set replaces a line's value, or adds a line for a key the text does not have.
  const std::vector<std::string> aSet = {sParams,    "-n",    "1",           "-s",
                                         "8x8",      "-o",    Path("a.png"), "--set",
                                         "width=32", "--set", "HEIGHT=4",    "--dump-texture",
                                         Path("set")};
  const Outcome set = RunVexhost(aSet);
  EXPECT_RUN(0, aSet, set);
  const vexImage texture = vexPng_Read(Path("set/update-0001.png"));
  EXPECT_EQ(texture.nWidth, 32u);
  EXPECT_EQ(texture.nHeight, 4u);

  // --palette names a file relative to where vexhost runs, not to the parameter file; the
  // 32-bit palette carries alpha where the BMP has none.
  const std::vector<std::string> aPalette = {
      sParams,          "-n",       "1", "-s", "8x8", "-o", Path("b.png"), "--palette", "pal.tga:1",
      "--dump-texture", Path("pal")};
  const Outcome palette = RunVexhost(aPalette, m_folder.Path());
  EXPECT_RUN(0, aPalette, palette);
  std::size_t nTranslucent = 0;
  for (std::uint32_t c : vexPng_Read(Path("pal/update-0001.png")).aPixels) {
    nTranslucent += (c >> 24) != 0xFF;
  }
  EXPECT_GT(nTranslucent, 0u) << "the palette of --palette was not used";

  struct Bad {
    std::vector<std::string> aArgs;
    int nExit;
    const char* pMessage;
  };
  const Bad aBad[] = {
      {{"--set", "width"}, 2, "--set needs KEY=VALUE, got 'width'"},
      {{"--set", "=3"}, 2, "--set needs KEY=VALUE, got '=3'"},
      {{"--palette", "my palette.bmp:2"}, 2, "without spaces"},
  };
  for (const Bad& bad : aBad) {
    std::vector<std::string> aArgs = {sParams, "-n", "1", "-o", Path("c.png")};
    aArgs.insert(aArgs.end(), bad.aArgs.begin(), bad.aArgs.end());
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(bad.nExit, aArgs, outcome);
    EXPECT_NE(outcome.sErr.find(bad.pMessage), std::string::npos) << outcome.sErr;
  }
}

// Help fits the terminal it is shown on and names what each option takes.
TEST_F(VexhostSession, HelpIsWrappedAndNamesItsPlaceholders) {
  const Outcome outcome = RunVexhost({"--help"}, "", {"COLUMNS=72"});
  ASSERT_EQ(outcome.nExit, 0);
  std::istringstream lines(outcome.sOut);
  std::string sLine;
  int nLines = 0;
  while (std::getline(lines, sLine)) {
    ++nLines;
    EXPECT_LE(sLine.size(), 72u) << sLine;
  }
  EXPECT_GT(nLines, 20);
  for (const char* pPlaceholder : {"PARAMS FILE", "--dump-texture DIR", "--size WxH", "--frames N",
                                   "--set KEY=VALUE", "--palette FILE[:ROW]"}) {
    EXPECT_NE(outcome.sOut.find(pPlaceholder), std::string::npos) << pPlaceholder;
  }
}

// The video outputs as a user gets them: a WebP that plays the frames at their times, a Y4M
// stream on standard output for a pipe, the GIF's warning at high frame rates, and --bench.
TEST_F(VexhostSession, VideoOutputsAndTheTimeSplit) {
  const std::string sParams = Write("v.params",
                                    "width = 16;\nheight = 16;\nspeed = 150;\n"
                                    "PaletteFromFile = opaque.bmp 1;\n");
  std::vector<std::string> aArgs = {sParams, "-n", "4", "-s", "24x16", "-o", Path("v.webp")};
  Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  const vexWebpAnimation webp = vexWebp_Read(Path("v.webp"));
  ASSERT_EQ(webp.aFrames.size(), 4u);
  EXPECT_EQ(webp.aTimestampsMs, (std::vector<int>{0, 20, 40, 60}));
  EXPECT_EQ(webp.aDurationsMs.back(), 20);
  aArgs = {sParams, "-n", "4", "-s", "24x16", "-o", Path("last.png"), "-q"};
  EXPECT_RUN(0, aArgs, RunVexhost(aArgs));
  EXPECT_EQ(webp.aFrames.back().aPixels, vexPng_Read(Path("last.png")).aPixels)
      << "lossless by default";

  aArgs = {sParams, "-n", "3", "-s", "7x5", "-o", "-"};
  outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  const std::string sHeader = "YUV4MPEG2 W7 H5 F50:1 Ip A1:1 C444 XCOLORRANGE=LIMITED\n";
  EXPECT_EQ(outcome.sOut.substr(0, sHeader.size()), sHeader);
  EXPECT_EQ(outcome.sOut.size(), sHeader.size() + 3 * (6 + 7 * 5 * 3)) << "three 4:4:4 frames";
  EXPECT_NE(outcome.sErr.find("-> standard output"), std::string::npos) << outcome.sErr;

  aArgs = {sParams, "-n", "2", "-s", "8x8", "--fps", "100", "--bench", "-o", Path("f.gif")};
  outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("warning: at 100 fps"), std::string::npos) << outcome.sErr;
  for (const char* pPart : {"image updates", "rasterizing", "finishing the output"}) {
    EXPECT_NE(outcome.sErr.find(pPart), std::string::npos) << pPart << "\n" << outcome.sErr;
  }
  aArgs = {sParams, "-n", "2", "-s", "8x8", "--fps", "50", "-o", Path("g.gif")};
  outcome = RunVexhost(aArgs);
  EXPECT_EQ(outcome.sErr.find("warning"), std::string::npos) << outcome.sErr;
}
