// One period of the animation (--loop) and the size a run renders at when -s is not given.
#include <filesystem>
#include <string>
#include <vector>

#include "vexHostFixture.h"
#include "vexPng.h"

namespace {

using vexhosttest::BinFile;
using vexhosttest::Outcome;
using vexhosttest::RunVexhost;

class VexhostLoop : public VexhostTest {
 protected:
  // The PNG frames a run wrote into DIR as f-0001.png ..., in order.
  std::vector<vexImage> Frames(const std::string& sFolder) const {
    std::vector<vexImage> aFrames;
    for (int n = 1;; ++n) {
      char aName[32];
      std::snprintf(aName, sizeof aName, "/f-%04d.png", n);
      const std::string sPath = Path(sFolder) + aName;
      if (!Exists(sPath)) break;
      aFrames.push_back(vexPng_Read(sPath));
    }
    return aFrames;
  }
};

}  // namespace

// At one update a frame the loop is the period itself; at one update every second frame it is
// twice as long. Either way the frame after the loop is its first frame again, and the loop is
// the start of a longer run.
TEST_F(VexhostLoop, RendersExactlyOnePeriodWhoseNextFrameIsTheFirst) {
  struct Case {
    const char* pSpeed;
    std::size_t nFrames;
  };
  for (const Case& c : {Case{"150", 256}, Case{"60", 512}}) {
    SCOPED_TRACE(std::string("speed ") + c.pSpeed);
    const std::string sParams =
        Write("p.params", std::string("width = 8;\nheight = 8;\nspeed = ") + c.pSpeed +
                              ";\nPaletteFromFile = opaque.bmp 1;\n");
    std::filesystem::remove_all(Path("loop"));
    std::filesystem::remove_all(Path("long"));
    const std::vector<std::string> aLoop = {
        sParams, "--loop", "-o", Path("loop/f-%04d.png"), "--trace", Path("loop.trace")};
    const Outcome loop = RunVexhost(aLoop);
    EXPECT_RUN(0, aLoop, loop);
    EXPECT_NE(loop.sErr.find("one loop of 256 updates"), std::string::npos) << loop.sErr;
    // The frame that showed the first picture again was drawn, and the trace says why it is
    // not in the output.
    const std::string sTrace = vexhosttest::ReadFile(Path("loop.trace"));
    const std::size_t nEnd = sTrace.rfind("\n# frame ") + 1;
    ASSERT_NE(nEnd, 0u);
    const std::string sLine = sTrace.substr(nEnd, sTrace.find('\n', nEnd) - nEnd);
    EXPECT_NE(sLine.find("not shown (the first of the next loop)"), std::string::npos) << sLine;
    const std::vector<std::string> aLong = {sParams, "-n", std::to_string(c.nFrames + 1),
                                            "-q",    "-o", Path("long/f-%04d.png")};
    EXPECT_RUN(0, aLong, RunVexhost(aLong));

    const std::vector<vexImage> aLoopFrames = Frames("loop");
    const std::vector<vexImage> aLongFrames = Frames("long");
    ASSERT_EQ(aLoopFrames.size(), c.nFrames);
    ASSERT_EQ(aLongFrames.size(), c.nFrames + 1);
    for (std::size_t i = 0; i < c.nFrames; ++i) {
      ASSERT_EQ(aLoopFrames[i].aPixels, aLongFrames[i].aPixels) << "frame " << i + 1;
    }
    EXPECT_EQ(aLongFrames.back().aPixels, aLoopFrames.front().aPixels)
        << "the frame after the loop shows its first frame";
    EXPECT_NE(aLoopFrames.back().aPixels, aLoopFrames.front().aPixels);
  }
}

TEST_F(VexhostLoop, WithoutAPeriodOrWithFramesItSaysSo) {
  const std::string sGif = Path("out.gif");
  // A module that does not say after how many updates it repeats: -n frames, with a warning.
  const std::vector<std::string> aNoPeriod = {
      Write("any.params", "x = 1"),     "--loop", "-n", "3", "-m",
      BinFile("vexTestLeakyEffect.so"), "-o",     sGif};
  const Outcome refused = RunVexhost(aNoPeriod);
  EXPECT_RUN(2, aNoPeriod, refused);
  EXPECT_NE(refused.sErr.find("cannot be combined with -n"), std::string::npos) << refused.sErr;
  EXPECT_FALSE(Exists(sGif));

  const std::vector<std::string> aArgs = {Write("any.params", "x = 1"),
                                          "--loop",
                                          "-m",
                                          BinFile("vexTestLeakyEffect.so"),
                                          "-s",
                                          "8x8",
                                          "-o",
                                          sGif};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("does not say after how many image updates"), std::string::npos)
      << outcome.sErr;
  EXPECT_NE(outcome.sErr.find("vexhost: 150 frames"), std::string::npos) << outcome.sErr;
}

// The quad shows the texture texel for texel when -s is not given; -s and the 3-D scenes,
// which magnify and shrink it anyway, keep their sizes; --scale is of the size chosen.
TEST_F(VexhostLoop, QuadRendersAtTheTextureSizeUnlessToldOtherwise) {
  const std::string sParams =
      Write("p.params", "width = 32;\nheight = 0x10;\nPaletteFromFile = opaque.bmp 1;\n");
  const std::string sDefaults = Write("d.params", "PaletteFromFile = opaque.bmp 1;\n");
  struct Case {
    std::vector<std::string> aArgs;
    unsigned nWidth, nHeight;
  };
  const Case aCases[] = {
      {{sParams}, 32, 16},
      {{sDefaults}, 128, 128},  // the module's described defaults
      {{sParams, "-s", "40x30"}, 40, 30},
      {{sParams, "--scale", "2"}, 64, 32},  // a factor of the size taken from the texture
      {{sParams, "--scene", "cube"}, 512, 512},
      {{sParams, "-m", BinFile("vexTestLeakyEffect.so")}, 512, 512},  // describes nothing
  };
  for (const Case& c : aCases) {
    std::vector<std::string> aArgs = c.aArgs;
    aArgs.insert(aArgs.end(), {"-n", "2", "-q", "-o", Path("last.png")});
    EXPECT_RUN(0, aArgs, RunVexhost(aArgs));
    const vexImage last = vexPng_Read(Path("last.png"));
    EXPECT_EQ(last.nWidth, c.nWidth) << vexhosttest::Join(aArgs);
    EXPECT_EQ(last.nHeight, c.nHeight) << vexhosttest::Join(aArgs);
  }
}
