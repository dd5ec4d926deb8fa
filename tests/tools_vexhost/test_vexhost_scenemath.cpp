// The scenes' own sine, cosine, tangent, exponential and logarithm against the C library's
// long double ones, their exact symmetries, the frame hash, and --dump-geometry's lines
// against the scenes built here at the same times.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vexHostFixture.h"
#include "vexScene.h"
#include "vexSceneMath.h"

namespace {

using vexhosttest::Outcome;
using vexhosttest::RunVexhost;

// Comparing bits instead of values tells 0.0 from -0.0, which == treats as equal. memcpy reads the
// representation without breaking the aliasing rules.
std::uint32_t Bits(float f) {
  std::uint32_t n = 0;
  std::memcpy(&n, &f, sizeof n);
  return n;
}
// The argument's type picks the overload, so a double keeps all 64 bits. Both sides of a
// comparison must have the same type.
std::uint64_t Bits(double f) {
  std::uint64_t n = 0;
  std::memcpy(&n, &f, sizeof n);
  return n;
}

// One function over one range: `ours` is measured against `exact`, which works in long double, and
// the worst error found may not exceed fBound.
struct ErrorCase {
  const char* pName;
  std::function<double(double)> ours;
  std::function<long double(long double)> exact;
  double fLow, fHigh;
  // Takes effect only where the exact value is above 1 in magnitude; below that the error stays
  // absolute even when this is true.
  bool bRelative;
  double fBound;
};

// The largest error over nSteps evenly spaced points of [fLow, fHigh], and where it is.
double WorstError(const ErrorCase& c, int nSteps, double* pWhere) {
  double fWorst = 0.0;
  for (int n = 0; n <= nSteps; ++n) {
    // Each point is computed from n and not by adding a step, so rounding does not build up across
    // the range. For -7 to 7 in 400000 steps the points lie 3.5e-5 apart.
    const double x = c.fLow + (c.fHigh - c.fLow) * n / nSteps;
    const long double fExact = c.exact(x);
    // The subtraction is done in long double because the bounds, some as small as 2.5e-16, are
    // about the spacing of doubles near 1.
    long double fError = std::fabs(static_cast<long double>(c.ours(x)) - fExact);
    // An exact value of 50 with an error of 1e-14 counts as 2e-16. Leaving values up to 1
    // undivided avoids dividing by almost nothing, as near tan(0) or log(1).
    if (c.bRelative && std::fabs(fExact) > 1.0L) fError /= std::fabs(fExact);
    if (static_cast<double>(fError) > fWorst) {
      fWorst = static_cast<double>(fError);
      *pWhere = x;
    }
  }
  return fWorst;
}

TEST(VexSceneMath, ErrorStaysWithinItsBoundOverTheRangesTheScenesUse) {
  // The scenes' angles: the cube's 0.7 t and the tunnel's 2 pi s / 40 + 0.2 t reach about 1e4
  // only after hours of animation; the camera's half field of view; the tunnel's depths.
  const ErrorCase kCases[] = {
      {"sin near 0", vexSceneMath_Sin, [](long double x) { return sinl(x); }, -7.0, 7.0, false,
       2.5e-16},
      {"sin far", vexSceneMath_Sin, [](long double x) { return sinl(x); }, -1e4, 1e4, false, 4e-16},
      {"sin farther", vexSceneMath_Sin, [](long double x) { return sinl(x); }, 1e5, 1e6, false,
       4e-16},
      {"cos near 0", vexSceneMath_Cos, [](long double x) { return cosl(x); }, -7.0, 7.0, false,
       2.5e-16},
      {"cos far", vexSceneMath_Cos, [](long double x) { return cosl(x); }, -1e4, 1e4, false, 4e-16},
      {"tan", vexSceneMath_Tan, [](long double x) { return tanl(x); }, -1.4, 1.4, true, 1e-15},
      {"exp", vexSceneMath_Exp, [](long double x) { return expl(x); }, -40.0, 40.0, true, 1e-15},
      {"log", vexSceneMath_Log, [](long double x) { return logl(x); }, 0.01, 100.0, true, 1e-15},
      {"tunnel's pow", [](double y) { return vexSceneMath_Pow(24.0 / 0.35, y); },
       [](long double y) { return powl(24.0L / 0.35L, y); }, 0.0, 1.0, true, 2e-15},
  };
  for (const ErrorCase& c : kCases) {
    // WorstError writes the position only when it finds an error above zero, so it needs a
    // starting value here.
    double fWhere = 0.0;
    const double fWorst = WorstError(c, 400000, &fWhere);
    EXPECT_LE(fWorst, c.fBound) << c.pName << " at " << fWhere;
    // Printed on success too, which shows how much room is left under each bound.
    std::printf("%-14s worst error %.3g at %.17g\n", c.pName, fWorst, fWhere);
  }
}

TEST(VexSceneMath, FloatFormsAreTheDoubleResultRoundedOnce) {
  // Within one float step of the exact value, and exactly the double result's rounding.
  for (int n = -20000; n <= 20000; ++n) {
    // Covers about -274 to 274, with 0 at n = 0.
    const float x = static_cast<float>(n) * 0.0137f;
    const float fSin = vexSin(x), fCos = vexCos(x);
    // The float argument widens to double exactly, so the one rounding allowed is that of the
    // result. The bit comparison also checks the sign of a zero.
    EXPECT_EQ(Bits(fSin), Bits(static_cast<float>(vexSceneMath_Sin(x)))) << x;
    // The tolerance is the gap from |fSin| to the next float above it, so it shrinks with the
    // result. A sine never exceeds 1, so stepping towards 2 always goes upwards.
    EXPECT_LE(std::fabs(fSin - static_cast<float>(std::sin(static_cast<double>(x)))),
              std::nextafter(std::fabs(fSin), 2.0f) - std::fabs(fSin))
        << x;
    EXPECT_LE(std::fabs(fCos - static_cast<float>(std::cos(static_cast<double>(x)))),
              std::nextafter(std::fabs(fCos), 2.0f) - std::fabs(fCos))
        << x;
  }
}

TEST(VexSceneMath, SymmetriesAndSpecialValuesHoldExactly) {
  for (int n = 0; n <= 100000; ++n) {
    // Runs from 0 to about 7310. At n = 0, -x is -0.0, so the odd functions must carry the sign of
    // zero through.
    const double x = n * 0.0731 + n * 1e-9;
    EXPECT_EQ(Bits(vexSceneMath_Sin(-x)), Bits(-vexSceneMath_Sin(x))) << x;
    EXPECT_EQ(Bits(vexSceneMath_Cos(-x)), Bits(vexSceneMath_Cos(x))) << x;
    EXPECT_EQ(Bits(vexSceneMath_Tan(-x)), Bits(-vexSceneMath_Tan(x))) << x;
  }
  // Both zeros are compared by bits, since == would accept either sign.
  EXPECT_EQ(Bits(vexSceneMath_Sin(0.0)), Bits(0.0));
  EXPECT_EQ(Bits(vexSceneMath_Sin(-0.0)), Bits(-0.0));
  EXPECT_EQ(vexSceneMath_Cos(0.0), 1.0);
  EXPECT_EQ(vexSceneMath_Exp(0.0), 1.0);
  EXPECT_EQ(vexSceneMath_Log(1.0), 0.0);
  EXPECT_EQ(vexSceneMath_Log(2.0), std::log(2.0));
  // e^1000 is far above the largest double, near e^709.8, and must overflow to infinity; e^-1000
  // is below the smallest denormal and must become 0.
  EXPECT_EQ(vexSceneMath_Exp(1000.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(vexSceneMath_Exp(-1000.0), 0.0);
  const double kInf = std::numeric_limits<double>::infinity();
  for (double x : {kInf, -kInf, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(vexSceneMath_Sin(x))) << x;
    EXPECT_TRUE(std::isnan(vexSceneMath_Cos(x))) << x;
    EXPECT_TRUE(std::isnan(vexSceneMath_Tan(x))) << x;
  }
  // This differs from the C library's log, which gives -infinity for 0 and infinity for infinity:
  // here all three inputs must give NaN.
  for (double x : {0.0, -1.0, kInf}) EXPECT_TRUE(std::isnan(vexSceneMath_Log(x))) << x;
}

TEST(VexSceneFrameHash, EveryFieldIndexAndBatchTakesPart) {
  vexSceneFrame frame;
  vexScene_MakeTunnel()->Build(1.25, 64, 48, &frame);
  const std::uint64_t nHash = vexSceneFrame_Hash(frame);
  // Hashing the same frame twice must agree, or the inequalities below would prove nothing.
  EXPECT_EQ(vexSceneFrame_Hash(frame), nHash);
  // One bit flipped anywhere, or one index or batch count changed, changes the hash.
  const std::size_t nLast = frame.aVertices.size() - 1;
  // Each entry makes one small change, mostly to a single field. They rely on the tunnel having at
  // least eight vertices and on its first two indices being different, as swapping equal ones
  // would change nothing.
  const std::vector<std::function<void(vexSceneFrame*)>> kChanges = {
      [](vexSceneFrame* p) { p->aVertices[0].x = std::nextafter(p->aVertices[0].x, 1e9f); },
      [](vexSceneFrame* p) { p->aVertices[7].y = -p->aVertices[7].y; },
      [&](vexSceneFrame* p) {
        // The last vertex is changed as well as early ones, so a hash that stopped short would be
        // caught.
        p->aVertices[nLast].z = std::nextafter(p->aVertices[nLast].z, 0.0f);
      },
      [](vexSceneFrame* p) { p->aVertices[3].rhw = std::nextafter(p->aVertices[3].rhw, 0.0f); },
      [](vexSceneFrame* p) { p->aVertices[1].nDiffuse ^= 0x80000000u; },
      [](vexSceneFrame* p) { p->aVertices[2].u = std::nextafter(p->aVertices[2].u, 1e9f); },
      [](vexSceneFrame* p) { p->aVertices[2].v = std::nextafter(p->aVertices[2].v, 1e9f); },
      [](vexSceneFrame* p) { p->aIndices.back() ^= 0x100; },
      [](vexSceneFrame* p) { std::swap(p->aIndices[0], p->aIndices[1]); },
      [](vexSceneFrame* p) { p->aIndices.pop_back(); },
      [](vexSceneFrame* p) { p->aBatches[0].nNumIndices -= 3; },
      [](vexSceneFrame* p) { p->aBatches[0].nStartIndex = 3; },
  };
  for (std::size_t n = 0; n < kChanges.size(); ++n) {
    // A fresh copy for each change keeps them from adding up or cancelling out.
    vexSceneFrame changed = frame;
    kChanges[n](&changed);
    EXPECT_NE(vexSceneFrame_Hash(changed), nHash) << "change " << n;
  }
}

class VexhostDumpGeometry : public VexhostTest {
 protected:
  // The hashes of a run's lines, checking every line's form and counts against the scene
  // built here for the same frame.
  std::vector<std::string> Run(const std::string& sScene, const std::string& sSize,
                               const std::string& sFps, int nFrames) {
    // Scene, size and rate are in the name, so runs within one test keep separate files. The frame
    // count is not: runs differing only in that would share one.
    const std::string sFile = Path(sScene + "-" + sSize + "-" + sFps + ".txt");
    const std::vector<std::string> aArgs = {VEX_SOURCE_DIR "/examples/plasma.params",
                                            "-q",
                                            "-n",
                                            std::to_string(nFrames),
                                            "-s",
                                            sSize,
                                            "--fps",
                                            sFps,
                                            "--scene",
                                            sScene,
                                            "-o",
                                            Path("out.png"),
                                            "--dump-geometry",
                                            sFile};
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
    unsigned nWidth = 0, nHeight = 0;
    std::sscanf(sSize.c_str(), "%ux%u", &nWidth, &nHeight);
    std::istringstream lines(vexhosttest::ReadFile(sFile));
    // Group 5 is the optional "es" of "batches", which makes the hash group 6.
    static const std::regex kLine(
        "frame ([0-9]+): ([0-9]+) vertices, ([0-9]+) indices, ([0-9]+) batch(es)?, fnv1a64 "
        "([0-9a-f]{16})");
    std::vector<std::string> aHashes;
    std::string sLine;
    while (std::getline(lines, sLine)) {
      std::smatch match;
      if (!std::regex_match(sLine, match, kLine)) {
        // A non-fatal failure, because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        ADD_FAILURE() << "not a geometry line: '" << sLine << "'";
        continue;
      }
      const int nFrame = std::stoi(match[1].str());
      // Frames count from 1 without gaps. A rejected line adds no hash, so the lines after it fail
      // here too.
      EXPECT_EQ(nFrame, static_cast<int>(aHashes.size()) + 1);
      vexSceneFrame frame;
      // Frame n is built at n / fps seconds: frame 2 at 50 fps is 0.04 s.
      vexScene_Make(sScene)->Build(nFrame / std::stod(sFps), nWidth, nHeight, &frame);
      EXPECT_EQ(std::stoul(match[2].str()), frame.aVertices.size()) << sLine;
      EXPECT_EQ(std::stoul(match[3].str()), frame.aIndices.size()) << sLine;
      EXPECT_EQ(std::stoul(match[4].str()), frame.aBatches.size()) << sLine;
      char aHash[20];
      // Zero-padded to 16 digits to match the dump's form; with the terminator that takes 17 of
      // the 20 bytes.
      std::snprintf(aHash, sizeof aHash, "%016" PRIx64, vexSceneFrame_Hash(frame));
      EXPECT_EQ(match[6].str(), aHash) << sLine;
      aHashes.push_back(match[6].str());
    }
    // Catches a missing or empty file, for which the loop checks nothing.
    EXPECT_EQ(aHashes.size(), static_cast<std::size_t>(nFrames)) << sFile;
    return aHashes;
  }
};

TEST_F(VexhostDumpGeometry, LinesGiveEachFramesSceneAndDependOnlyOnItsTimeAndSize) {
  const std::vector<std::string> aCube = Run("cube", "64x48", "50", 4);
  const std::vector<std::string> aTunnel = Run("tunnel", "64x48", "50", 4);
  const std::vector<std::string> aQuad = Run("quad", "64x48", "50", 3);
  // The 3-D scenes move every frame; the quad stays.
  for (std::size_t n = 1; n < aCube.size() && n < aTunnel.size(); ++n) {
    EXPECT_NE(aCube[n], aCube[n - 1]);
    EXPECT_NE(aTunnel[n], aTunnel[n - 1]);
  }
  // Fatal, since the next line indexes the third hash.
  ASSERT_EQ(aQuad.size(), 3u);
  EXPECT_EQ(aQuad[0], aQuad[2]);
  // Frame 2 at 50 fps is frame 1 at 25 fps; another size is other geometry.
  const std::vector<std::string> aSlower = Run("tunnel", "64x48", "25", 2);
  ASSERT_EQ(aSlower.size(), 2u);
  // 1/25 and 2/50 round to the same double, so even a hash of exact bits must agree. Likewise 2/25
  // equals 4/50, which is the fourth tunnel line.
  EXPECT_EQ(aSlower[0], aTunnel[1]);
  EXPECT_EQ(aSlower[1], aTunnel[3]);
  const std::vector<std::string> aWider = Run("tunnel", "96x48", "50", 1);
  ASSERT_EQ(aWider.size(), 1u);
  // Both are frame 1 at 50 fps, so only the width differs.
  EXPECT_NE(aWider[0], aTunnel[0]);
}

}  // namespace
