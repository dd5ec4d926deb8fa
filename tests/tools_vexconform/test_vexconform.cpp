// vexconform bound: each channel of each pixel against its own allowance, the largest change
// any perturbed render of ours makes there plus the slack; the texture dumps bit for bit; and
// the device's knobs the perturbed renders come from.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vexPng.h"
#include "vexTestFiles.h"

namespace fs = std::filesystem;

namespace {

// 4 x 2 frames, opaque grey 100 except where a case says.
constexpr unsigned kWidth = 4, kHeight = 2;
constexpr std::uint32_t kGrey = 0xFF646464u;

struct Pixel {
  unsigned x, y;
  std::uint32_t n;
};

void WriteFrame(const fs::path& dir, const std::string& sName, const std::vector<Pixel>& aSet) {
  std::vector<std::uint32_t> aPixels(kWidth * kHeight, kGrey);
  for (const Pixel& p : aSet) aPixels[p.y * kWidth + p.x] = p.n;
  fs::create_directories(dir);
  vexPng_Write((dir / sName).string(), aPixels.data(), kWidth, kHeight, true);
}

// The key=value line vexconform prints, and its exit status.
struct Judged {
  int nExit = -1;
  std::string sLine;
  std::string Field(const std::string& sKey) const {
    const std::string sFind = " " + sKey + "=";
    const std::string sPadded = " " + sLine;
    const std::size_t n = sPadded.find(sFind);
    if (n == std::string::npos) return "(none)";
    const std::size_t nStart = n + sFind.size();
    return sPadded.substr(nStart, sPadded.find_first_of(" \n", nStart) - nStart);
  }
};

Judged Bound(const fs::path& root, int nSlack, const std::vector<std::string>& aPerturbed) {
  std::string sCommand = std::string(VEX_TEST_BIN_DIR) + "/vexconform bound '" +
                         (root / "ours").string() + "' '" + (root / "real").string() + "' " +
                         std::to_string(nSlack);
  for (const std::string& s : aPerturbed) sCommand += " '" + (root / s).string() + "'";
  sCommand += " 2>&1";
  Judged judged;
  FILE* pPipe = popen(sCommand.c_str(), "r");
  if (pPipe == nullptr) return judged;
  char aBuffer[512];
  while (std::fgets(aBuffer, sizeof aBuffer, pPipe) != nullptr) judged.sLine += aBuffer;
  const int nStatus = pclose(pPipe);
  judged.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  return judged;
}

struct BoundCase {
  const char* pName;
  std::vector<Pixel> aOurs, aReal, aPerturbed;
  int nSlack;
  const char* pBeyond;
  const char* pMargin;
  const char* pAt;
};

class VexconformBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(VexconformBound, JudgesEachChannelAgainstItsOwnAllowance) {
  const BoundCase& c = GetParam();
  vextest::TempFolder folder;
  const fs::path root = folder.Path();
  WriteFrame(root / "ours", "frame-001.png", c.aOurs);
  WriteFrame(root / "real", "frame-001.png", c.aReal);
  WriteFrame(root / "moved", "frame-001.png", c.aPerturbed);
  // The second frame the same on every side: the figures cover all frames.
  for (const char* p : {"ours", "real", "moved"}) WriteFrame(root / p, "frame-002.png", {});
  const Judged judged = Bound(root, c.nSlack, {"moved"});
  ASSERT_EQ(judged.nExit, 0) << judged.sLine;
  EXPECT_EQ(judged.Field("frames"), "2");
  EXPECT_EQ(judged.Field("pixels"), std::to_string(2 * kWidth * kHeight));
  EXPECT_EQ(judged.Field("beyond"), c.pBeyond) << judged.sLine;
  EXPECT_EQ(judged.Field("margin"), c.pMargin) << judged.sLine;
  if (c.pAt != nullptr) {
    EXPECT_EQ(judged.Field("margin_at"), c.pAt) << judged.sLine;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VexconformBound,
    ::testing::Values(
        // Nothing moves: the slack is all the allowance, and one over it fails.
        BoundCase{"WithinSlack", {}, {{1, 0, 0xFF666464u}}, {}, 2, "0", "0", "frame-001.png:1,0"},
        BoundCase{"OneOverSlack", {}, {{2, 1, 0xFF646467u}}, {}, 2, "1", "1", "frame-001.png:2,1"},
        // A perturbation that moves our pixel by 10 allows 10 + slack there, and only there.
        BoundCase{"PerturbationWidens",
                  {},
                  {{0, 0, 0xFF6E6464u}, {3, 0, 0xFF6E6464u}},
                  {{0, 0, 0xFF5A6464u}},
                  2,
                  "1",
                  "8",
                  "frame-001.png:3,0"},
        // The allowance is how far a perturbation moves ours, not how far real is from it:
        // real exactly where a perturbation moved ours to is allowed.
        BoundCase{"MeasuredFromOurs",
                  {},
                  {{1, 1, 0xFF646E64u}},
                  {{1, 1, 0xFF646E64u}},
                  2,
                  "0",
                  "-2",
                  nullptr},
        // Channel by channel: a wide allowance in red does not cover a difference in blue.
        BoundCase{"PerChannel",
                  {},
                  {{2, 0, 0xFF64646Au}},
                  {{2, 0, 0xFF966464u}},
                  2,
                  "1",
                  "4",
                  "frame-001.png:2,0"},
        // Alpha is a channel like the others.
        BoundCase{"Alpha", {}, {{0, 1, 0x80646464u}}, {}, 2, "1", "125", "frame-001.png:0,1"}),
    [](const ::testing::TestParamInfo<BoundCase>& param) {
      return std::string(param.param.pName);
    });

TEST(VexconformBound, TheWidestPerturbationSetsTheAllowance) {
  vextest::TempFolder folder;
  const fs::path root = folder.Path();
  WriteFrame(root / "ours", "frame-001.png", {});
  WriteFrame(root / "real", "frame-001.png", {{0, 0, 0xFF6C6464u}});
  WriteFrame(root / "small", "frame-001.png", {{0, 0, 0xFF666464u}});
  WriteFrame(root / "wide", "frame-001.png", {{0, 0, 0xFF5E6464u}});
  EXPECT_EQ(Bound(root, 2, {"small"}).Field("beyond"), "1");
  const Judged judged = Bound(root, 2, {"small", "wide"});
  EXPECT_EQ(judged.Field("beyond"), "0") << judged.sLine;
  EXPECT_EQ(judged.Field("margin"), "0") << judged.sLine;
  EXPECT_EQ(judged.Field("sensitive"), "1") << judged.sLine;
}

TEST(VexconformBound, CountsDumpsThatDifferOrAreMissing) {
  vextest::TempFolder folder;
  const fs::path root = folder.Path();
  WriteFrame(root / "ours", "frame-001.png", {});
  WriteFrame(root / "real", "frame-001.png", {});
  WriteFrame(root / "ours" / "dump", "update-0001.png", {});
  WriteFrame(root / "real" / "dump", "update-0001.png", {});
  WriteFrame(root / "ours" / "dump", "update-0002.png", {});
  WriteFrame(root / "real" / "dump", "update-0002.png", {{3, 1, 0xFE646464u}});
  WriteFrame(root / "ours" / "dump", "update-0003.png", {});
  const Judged judged = Bound(root, 2, {});
  EXPECT_EQ(judged.Field("dumps"), "3") << judged.sLine;
  EXPECT_EQ(judged.Field("dumps_differ"), "1");
  EXPECT_EQ(judged.Field("dumps_missing"), "1");
  EXPECT_EQ(judged.Field("first_differ"), "update-0002.png");
}

TEST(VexconformBound, RefusesFramesThatDoNotMatch) {
  vextest::TempFolder folder;
  const fs::path root = folder.Path();
  WriteFrame(root / "ours", "frame-001.png", {});
  WriteFrame(root / "ours", "frame-002.png", {});
  WriteFrame(root / "real", "frame-001.png", {});
  const Judged missing = Bound(root, 2, {});
  EXPECT_EQ(missing.nExit, 1);
  EXPECT_NE(missing.sLine.find("only ours frame-002.png"), std::string::npos) << missing.sLine;

  WriteFrame(root / "real", "frame-002.png", {});
  fs::create_directories(root / "moved");
  std::vector<std::uint32_t> aWide((kWidth + 1) * kHeight, kGrey);
  vexPng_Write((root / "moved" / "frame-001.png").string(), aWide.data(), kWidth + 1, kHeight,
               true);
  WriteFrame(root / "moved", "frame-002.png", {});
  const Judged wrongSize = Bound(root, 2, {"moved"});
  EXPECT_EQ(wrongSize.nExit, 1);
  EXPECT_NE(wrongSize.sLine.find("differs in size"), std::string::npos) << wrongSize.sLine;
}

}  // namespace

namespace {

// The debugging knobs of our device that scripts/conformance.sh perturbs a case with: each
// must change what a case sensitive to it draws (or the allowance would silently shrink to the
// slack), leave alone what it cannot touch, and ignore a value it does not take.
struct KnobCase {
  const char* pName;
  const char* pAssignment;  // VARIABLE=VALUE
  const char* pExample;
  const char* pScene;
  bool bChanges;
};

// The last of 2 frames of an example at 64 x 48, with the assignment in the environment.
vexImage Render(const vextest::TempFolder& folder, const KnobCase& c, bool bWithKnob) {
  const std::string sOut = folder.Path() + "/" + (bWithKnob ? "knob" : "plain") + ".png";
  const std::string sCommand = std::string(bWithKnob ? c.pAssignment : "") + " '" +
                               VEX_TEST_BIN_DIR + "/vexhost' '" + VEX_SOURCE_DIR + "/examples/" +
                               c.pExample + ".params' -q -n 2 -s 64x48 --scene " + c.pScene +
                               " -o '" + sOut + "' 2>&1";
  const int nStatus = std::system(sCommand.c_str());
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << sCommand;
  return vexPng_Read(sOut);
}

class DeviceKnob : public ::testing::TestWithParam<KnobCase> {};

TEST_P(DeviceKnob, ChangesOnlyWhatItPerturbs) {
  const KnobCase& c = GetParam();
  vextest::TempFolder folder;
  const vexImage plain = Render(folder, c, false);
  const vexImage knob = Render(folder, c, true);
  ASSERT_EQ(plain.aPixels.size(), 64u * 48u);
  ASSERT_EQ(knob.aPixels.size(), plain.aPixels.size());
  EXPECT_EQ(knob.aPixels != plain.aPixels, c.bChanges) << c.pAssignment;
}

INSTANTIATE_TEST_SUITE_P(
    Knobs, DeviceKnob,
    ::testing::Values(
        // A subpixel step moves the texture under the quad's pixel centres.
        KnobCase{"NudgeQuad", "HX_RASTER_NUDGE=0.00390625,-0.00390625", "plasma", "quad", true},
        // Edges alone: some pixel centres of the tunnel's triangles lie within a step of an
        // edge and change sides.
        KnobCase{"EdgesTunnel", "HX_RASTER_NUDGE_EDGES=0.00390625,0.00390625", "plasma", "tunnel",
                 true},
        KnobCase{"LodBiasMipmappedTunnel", "HX_RASTER_LOD_BIAS=0.05", "mipmapped", "tunnel", true},
        KnobCase{"QuadsMipmappedTunnel", "HX_RASTER_LOD_QUADS=1", "mipmapped", "tunnel", true},
        // One level and one filter for both sides: the level of detail chooses nothing.
        KnobCase{"LodBiasOneLevel", "HX_RASTER_LOD_BIAS=0.5", "plasma", "tunnel", false},
        KnobCase{"QuadsOneLevel", "HX_RASTER_LOD_QUADS=1", "plasma", "tunnel", false},
        // Values the knobs do not take leave the device as it is.
        KnobCase{"LodBiasOutOfRange", "HX_RASTER_LOD_BIAS=9", "mipmapped", "tunnel", false},
        KnobCase{"LodBiasNotANumber", "HX_RASTER_LOD_BIAS=0.05x", "mipmapped", "tunnel", false},
        KnobCase{"NudgeOneValue", "HX_RASTER_NUDGE=0.00390625", "plasma", "quad", false},
        KnobCase{"NudgeTooFar", "HX_RASTER_NUDGE=0.5,0", "plasma", "quad", false},
        KnobCase{"EdgesTooFar", "HX_RASTER_NUDGE_EDGES=0,-0.07", "plasma", "quad", false},
        KnobCase{"QuadsNotOne", "HX_RASTER_LOD_QUADS=yes", "mipmapped", "tunnel", false}),
    [](const ::testing::TestParamInfo<KnobCase>& param) { return std::string(param.param.pName); });

}  // namespace
