// vexpal's output read back through the effect's own LoadPalette: every row of BMP, TGA-24 and
// TGA-32 files compared entry by entry with the blend computed here, the file layouts other
// image tools rely on, and the rows that repeating stop lists produce.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "LoadPalette.h"
#include "hxFileIOControl.h"
#include "vexColourMatch.h"
#include "vexTestFiles.h"
#include "vexpalPresets.h"
#include "vexpalRun.h"

namespace {

struct Stop {
  int nPosition;
  std::uint32_t nRgba;  // 0xRRGGBBAA
};
using StopList = std::vector<Stop>;
using Palette = std::array<std::uint8_t, 1024>;  // as LoadPalette fills it: B, G, R, A
using Bytes = std::vector<std::uint8_t>;

using vextest::Channel;

// "--stops" text for a list; without alpha the colours are written with 6 digits.
std::string StopsText(const StopList& aStops, bool bAlpha) {
  std::string s;
  for (const Stop& stop : aStops) {
    char aText[32];
    if (bAlpha)
      std::snprintf(aText, sizeof aText, "%d:#%08x", stop.nPosition,
                    static_cast<unsigned>(stop.nRgba));
    else
      std::snprintf(aText, sizeof aText, "%d:#%06x", stop.nPosition,
                    static_cast<unsigned>(stop.nRgba >> 8));
    s += (s.empty() ? "" : ",") + std::string(aText);
  }
  return s;
}

// The palette the stops describe, worked out in floating point: each entry is the linear blend
// of the stops on either side, rounded to nearest; an entry on a stop takes the last stop there.
Palette Expected(const StopList& aStops, bool bAlpha) {
  Palette a{};
  for (int n = 0; n < 256; ++n) {
    std::uint32_t nColour = 0;
    bool bOnStop = false;
    for (const Stop& stop : aStops) {
      if (stop.nPosition == n) {
        nColour = stop.nRgba;
        bOnStop = true;
      }
    }
    int aRgba[4];
    for (int k = 0; k < 4; ++k) aRgba[k] = Channel(nColour, 24 - 8 * k);
    if (!bOnStop) {
      std::size_t j = 0;
      while (aStops[j + 1].nPosition < n) ++j;
      const Stop& from = aStops[j];
      const Stop& to = aStops[j + 1];
      for (int k = 0; k < 4; ++k) {
        const int c0 = Channel(from.nRgba, 24 - 8 * k);
        const int c1 = Channel(to.nRgba, 24 - 8 * k);
        // One division of exact integers, so a blend that is exactly a half stays one.
        const double fBlend = c0 + static_cast<double>((c1 - c0) * (n - from.nPosition)) /
                                       (to.nPosition - from.nPosition);
        aRgba[k] = static_cast<int>(std::lround(fBlend));
      }
    }
    a[4 * n + 0] = static_cast<std::uint8_t>(aRgba[2]);
    a[4 * n + 1] = static_cast<std::uint8_t>(aRgba[1]);
    a[4 * n + 2] = static_cast<std::uint8_t>(aRgba[0]);
    a[4 * n + 3] = static_cast<std::uint8_t>(bAlpha ? aRgba[3] : 255);
  }
  return a;
}

std::string Entry(const Palette& a, int n) {
  char aText[40];
  std::snprintf(aText, sizeof aText, "B%3d G%3d R%3d A%3d", a[4 * n], a[4 * n + 1], a[4 * n + 2],
                a[4 * n + 3]);
  return aText;
}

std::uint32_t LE(const Bytes& a, std::size_t nAt, int nBytes) {
  std::uint32_t n = 0;
  for (int k = nBytes - 1; k >= 0; --k) n = (n << 8) | a[nAt + static_cast<std::size_t>(k)];
  return n;
}

class VexpalFiles : public ::testing::Test {
 protected:
  void SetUp() override { hxFileIO_SetBaseFolder(m_folder.Path()); }
  void TearDown() override { hxFileIO_SetBaseFolder(""); }

  // Runs vexpal with the arguments and "-o <folder>/sName"; expects success.
  void Make(std::vector<std::string> aArgs, const std::string& sName) {
    aArgs.insert(aArgs.begin(), "vexpal");
    aArgs.push_back("-o");
    aArgs.push_back(m_folder.Path() + "/" + sName);
    std::ostringstream out;
    std::ostringstream err;
    const int nStatus = vexpalRun(aArgs, out, err);
    ASSERT_EQ(nStatus, 0) << "stderr: " << err.str();
  }

  Bytes Read(const std::string& sName) const {
    std::ifstream file(m_folder.Path() + "/" + sName, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // Loads every row of sName with LoadPalette and compares it with aExpected (top row
  // first); the rows just outside the file must not load.
  static void ExpectRows(const std::string& sName, const std::vector<Palette>& aExpected) {
    const int nRows = static_cast<int>(aExpected.size());
    for (int nRow = 1; nRow <= nRows; ++nRow) {
      Palette aGot;
      aGot.fill(0xCD);
      ASSERT_EQ(LoadPalette(sName.c_str(), nRow, aGot.data()), 1) << sName << " row " << nRow;
      const Palette& aWant = aExpected[static_cast<std::size_t>(nRow - 1)];
      for (int n = 0; n < 256; ++n) {
        if (Entry(aGot, n) == Entry(aWant, n)) continue;
        ADD_FAILURE() << sName << " row " << nRow << " entry " << n << ": got " << Entry(aGot, n)
                      << ", expected " << Entry(aWant, n);
        break;  // one mismatch per row says enough
      }
    }
    Palette aScratch;
    EXPECT_EQ(LoadPalette(sName.c_str(), 0, aScratch.data()), 0) << sName;
    EXPECT_EQ(LoadPalette(sName.c_str(), nRows + 1, aScratch.data()), 0)
        << sName << " has more than " << nRows << " rows";
  }

  vextest::TempFolder m_folder;
};

// Three rows with the awkward cases: the brief's example gradient, spans of 1 and 2 entries
// (where the blend lands on halves, rounding both up and down the channel), a hard edge, a
// stop one entry from the end, and alpha that rises and falls.
const std::vector<StopList> kThreeRows = {
    {{0, 0x000000ff}, {96, 0xc02000ff}, {200, 0xffc040ff}, {255, 0xffffffff}},
    {{0, 0x10203000},
     {1, 0xfefdfc80},
     {3, 0x0000007f},
     {128, 0x80808040},
     {128, 0x00ff00ff},
     {254, 0x01020304},
     {255, 0x12345678}},
    {{0, 0xff8001c0}, {7, 0x01fe7f21}, {255, 0x7f7f7fff}},
};

struct FormatCase {
  const char* pName;
  const char* pFile;
  bool bAlphaStops;  // the stops carry alpha (#RRGGBBAA)
  bool bAlphaFlag;   // --alpha
  int nBytesPerPixel;
};

void PrintTo(const FormatCase& format, std::ostream* pOut) { *pOut << format.pName; }

class VexpalFormats : public VexpalFiles, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(VexpalFormats, EveryRowLoadsAsTheBlendOfItsStops) {
  const FormatCase& format = GetParam();
  std::vector<std::string> aArgs;
  std::vector<Palette> aExpected;
  for (const StopList& aStops : kThreeRows) {
    aArgs.push_back("--stops");
    aArgs.push_back(StopsText(aStops, format.bAlphaStops));
    aExpected.push_back(Expected(aStops, format.bAlphaStops));
  }
  if (format.bAlphaFlag) aArgs.push_back("--alpha");
  ASSERT_NO_FATAL_FAILURE(Make(aArgs, format.pFile));
  ExpectRows(format.pFile, aExpected);
}

TEST_P(VexpalFormats, HeaderDescribesTheFileExactly) {
  const FormatCase& format = GetParam();
  std::vector<std::string> aArgs;
  for (const StopList& aStops : kThreeRows) {
    aArgs.push_back("--stops");
    aArgs.push_back(StopsText(aStops, format.bAlphaStops));
  }
  if (format.bAlphaFlag) aArgs.push_back("--alpha");
  ASSERT_NO_FATAL_FAILURE(Make(aArgs, format.pFile));
  const Bytes a = Read(format.pFile);
  const std::size_t nPixels = 3u * 256u * static_cast<std::size_t>(format.nBytesPerPixel);

  if (std::string(format.pFile).find(".bmp") != std::string::npos) {
    ASSERT_EQ(a.size(), 54u + nPixels);
    EXPECT_EQ(a[0], 'B');
    EXPECT_EQ(a[1], 'M');
    EXPECT_EQ(LE(a, 2, 4), a.size()) << "file size field";
    EXPECT_EQ(LE(a, 10, 4), 54u) << "pixel data offset";
    EXPECT_EQ(LE(a, 14, 4), 40u) << "info header size";
    EXPECT_EQ(LE(a, 18, 4), 256u) << "width";
    EXPECT_EQ(LE(a, 22, 4), 3u) << "height (positive: bottom-up)";
    EXPECT_EQ(LE(a, 26, 2), 1u) << "planes";
    EXPECT_EQ(LE(a, 28, 2), 24u) << "bits per pixel";
    EXPECT_EQ(LE(a, 30, 4), 0u) << "compression";
    EXPECT_EQ(LE(a, 34, 4), nPixels) << "image size";
  } else {
    ASSERT_EQ(a.size(), 18u + nPixels);
    EXPECT_EQ(a[0], 0) << "id length";
    EXPECT_EQ(a[1], 0) << "colour map type";
    EXPECT_EQ(a[2], 2) << "image type";
    EXPECT_EQ(LE(a, 12, 2), 256u) << "width";
    EXPECT_EQ(LE(a, 14, 2), 3u) << "height";
    EXPECT_EQ(a[16], 8 * format.nBytesPerPixel) << "bits per pixel";
    // Bottom-left origin; 8 alpha bits when there is alpha.
    EXPECT_EQ(a[17], format.nBytesPerPixel == 4 ? 8 : 0) << "image descriptor";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, VexpalFormats,
                         ::testing::Values(FormatCase{"Bmp", "pal.bmp", false, false, 3},
                                           FormatCase{"Tga24", "pal.tga", false, false, 3},
                                           FormatCase{"Tga32", "pal.tga", true, false, 4},
                                           FormatCase{"Tga32Forced", "PAL.TGA", false, true, 4}),
                         [](const ::testing::TestParamInfo<FormatCase>& test) {
                           return test.param.pName;
                         });

TEST_F(VexpalFiles, CycleRepeatsTheListsInOrder) {
  const StopList a = {{0, 0x000000ff}, {255, 0xff0000ff}};
  const StopList b = {{0, 0x00ff00ff}, {100, 0x123456ff}, {255, 0x0000ffff}};
  ASSERT_NO_FATAL_FAILURE(
      Make({"--stops", StopsText(a, false), "--stops", StopsText(b, false), "--rows", "5"},
           "cycle.tga"));
  const Palette pa = Expected(a, false);
  const Palette pb = Expected(b, false);
  ExpectRows("cycle.tga", {pa, pb, pa, pb, pa});
}

TEST_F(VexpalFiles, HueVariantsSpreadRoundTheWheelByDefault) {
  // Six rows from two lists: three repetitions, so 120 degrees each. Black, white and grey
  // have no hue and stay; pure red turns to green, then blue.
  const StopList a = {{0, 0x000000ff}, {255, 0xff0000ff}};
  const StopList b = {{0, 0xff0000ff}, {128, 0xffffffff}, {255, 0x808080ff}};
  const StopList aGreen = {{0, 0x000000ff}, {255, 0x00ff00ff}};
  const StopList bGreen = {{0, 0x00ff00ff}, {128, 0xffffffff}, {255, 0x808080ff}};
  const StopList aBlue = {{0, 0x000000ff}, {255, 0x0000ffff}};
  const StopList bBlue = {{0, 0x0000ffff}, {128, 0xffffffff}, {255, 0x808080ff}};
  ASSERT_NO_FATAL_FAILURE(Make({"--stops", StopsText(a, false), "--stops", StopsText(b, false),
                                "--rows", "6", "--vary", "hue"},
                               "hue.bmp"));
  ExpectRows("hue.bmp", {Expected(a, false), Expected(b, false), Expected(aGreen, false),
                         Expected(bGreen, false), Expected(aBlue, false), Expected(bBlue, false)});
}

TEST_F(VexpalFiles, DimVariantsScaleColourAndKeepAlpha) {
  // A step of 0.25: factors 1, 0.75, 0.5. 255 * 0.75 = 191.25 and 255 * 0.5 = 127.5 round to
  // 191 and 128.
  const StopList aFull = {{0, 0x00000080}, {100, 0xc8c864ff}, {255, 0xffffff40}};
  const StopList aThreeQuarters = {{0, 0x00000080}, {100, 0x96964bff}, {255, 0xbfbfbf40}};
  const StopList aHalf = {{0, 0x00000080}, {100, 0x646432ff}, {255, 0x80808040}};
  ASSERT_NO_FATAL_FAILURE(
      Make({"--stops", StopsText(aFull, true), "--rows", "3", "--vary", "dim", "--step", "0.25"},
           "dim.tga"));
  ExpectRows("dim.tga",
             {Expected(aFull, true), Expected(aThreeQuarters, true), Expected(aHalf, true)});
}

TEST_F(VexpalFiles, EveryPresetMakesALoadablePalette) {
  for (const vexpalPreset& preset : vexpalPresets()) {
    const std::string sName = std::string(preset.pName) + ".tga";
    ASSERT_NO_FATAL_FAILURE(Make({"--preset", preset.pName, "--rows", "2", "--vary", "dim"}, sName))
        << preset.pName;
    Palette aTop;
    Palette aDimmed;
    ASSERT_EQ(LoadPalette(sName.c_str(), 1, aTop.data()), 1) << preset.pName;
    ASSERT_EQ(LoadPalette(sName.c_str(), 2, aDimmed.data()), 1) << preset.pName;
    EXPECT_NE(aTop, aDimmed) << preset.pName << ": the dimmed row equals the first";
  }
}

}  // namespace
