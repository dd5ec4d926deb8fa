// vexpal --preview: the PNG strip read back and compared, pixel by pixel, with the palette
// rows the effect's own LoadPalette reads from the same file, for palettes vexpal makes and for
// files already there; the files it refuses to draw, and which files a failed command leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "LoadPalette.h"
#include "hxFileIOControl.h"
#include "vexPng.h"
#include "vexTestFiles.h"
#include "vexpalRun.h"
#include "vexpalTestRun.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kExamples = fs::path(VEX_SOURCE_DIR) / "examples";

// The layout as --help describes it.
constexpr unsigned kHalf = 16;
constexpr unsigned kSeparator = 2;
constexpr unsigned kChecker = 8;
constexpr int kLight = 0xc0;
constexpr int kDark = 0x40;

using vexpaltest::RunResult;
using vexpaltest::RunVexpal;

std::string Hex(std::uint32_t n) {
  char aText[16];
  std::snprintf(aText, sizeof aText, "%06x", static_cast<unsigned>(n & 0xFFFFFFu));
  return aText;
}

// The colour an entry of alpha nAlpha shows over a grey of nGrey, rounded to nearest.
int Over(int c, int nGrey, int nAlpha) {
  return static_cast<int>(std::lround((c * nAlpha + nGrey * (255.0 - nAlpha)) / 255.0));
}

// What the preview must show at (x, y), from the palettes as LoadPalette reads them (B, G, R,
// A per entry), as 0xRRGGBB.
std::uint32_t ExpectedPixel(const std::vector<std::vector<std::uint8_t>>& aPalettes, bool bAlpha,
                            unsigned x, unsigned y) {
  const unsigned nBand = bAlpha ? 2 * kHalf : kHalf;
  const unsigned nRow = y / (nBand + kSeparator);
  const unsigned nInBand = y % (nBand + kSeparator);
  if (nInBand == nBand) return 0x000000;
  if (nInBand == nBand + 1) return 0xffffff;
  const std::uint8_t* pEntry = &aPalettes[nRow][4 * x];
  int aRgb[3] = {pEntry[2], pEntry[1], pEntry[0]};
  if (nInBand >= kHalf) {
    const unsigned nSquare = x / kChecker + (nInBand - kHalf) / kChecker;
    const int nGrey = nSquare % 2 == 0 ? kLight : kDark;
    for (int& c : aRgb) c = Over(c, nGrey, pEntry[3]);
  }
  return static_cast<std::uint32_t>(aRgb[0] << 16 | aRgb[1] << 8 | aRgb[2]);
}

// Compares the preview sPng with every row of the palette file sPalette, loaded through
// LoadPalette (relative to the file layer's base folder); nRows is how many rows the file has.
void ExpectPreviewOf(const std::string& sPng, const std::string& sPalette, int nRows, bool bAlpha) {
  std::vector<std::vector<std::uint8_t>> aPalettes;
  for (int nRow = 1; nRow <= nRows; ++nRow) {
    aPalettes.emplace_back(1024);
    ASSERT_EQ(LoadPalette(sPalette.c_str(), nRow, aPalettes.back().data()), 1)
        << sPalette << " row " << nRow;
  }
  unsigned char aScratch[1024];
  ASSERT_EQ(LoadPalette(sPalette.c_str(), nRows + 1, aScratch), 0)
      << sPalette << " has more than " << nRows << " rows";

  vexImage image;
  ASSERT_NO_THROW(image = vexPng_Read(sPng)) << sPng;
  const unsigned nBand = bAlpha ? 2 * kHalf : kHalf;
  const unsigned nHeight = static_cast<unsigned>(nRows) * (nBand + kSeparator) - kSeparator;
  ASSERT_EQ(image.nWidth, 256u) << sPng;
  ASSERT_EQ(image.nHeight, nHeight) << sPng << " of " << nRows << " palettes";
  int nMismatches = 0;
  for (unsigned y = 0; y < image.nHeight && nMismatches < 5; ++y) {
    for (unsigned x = 0; x < image.nWidth; ++x) {
      const std::uint32_t nGot = image.At(x, y);
      const std::uint32_t nWant = ExpectedPixel(aPalettes, bAlpha, x, y);
      if ((nGot >> 24) == 0xFF && (nGot & 0xFFFFFFu) == nWant) continue;
      ADD_FAILURE() << sPng << " pixel (" << x << ", " << y << "): got " << Hex(nGot) << " alpha "
                    << (nGot >> 24) << ", expected " << Hex(nWant);
      if (++nMismatches == 5) break;
    }
  }
}

class VexpalPreview : public ::testing::Test {
 protected:
  void SetUp() override { hxFileIO_SetBaseFolder(m_folder.Path()); }
  void TearDown() override { hxFileIO_SetBaseFolder(""); }

  std::string At(const std::string& sName) const { return m_folder.Path() + "/" + sName; }

  vextest::TempFolder m_folder;
};

// Rows with alpha that is 0, 255 and in between, so the composited half shows the bare
// checker, the bare colour and blends; the hard edge makes neighbouring columns differ.
const char* const kAlphaStops[] = {
    "0:#ff000000,100:#00ff00ff,100:#0000ff80,255:#ffffff01",
    "0:#ffffffff,64:#10203040,128:#ff800000,255:#000000ff",
};
const char* const kOpaqueStops[] = {
    "0:#000000,96:#c02000,200:#ffc040,255:#ffffff",
    "0:#ff0000,1:#00ff00,2:#0000ff,255:#808080",
};

TEST_F(VexpalPreview, ShowsEveryRowOfThePaletteItWrote) {
  const struct {
    const char* pName;
    const char* pPalette;
    const char* const* pStops;
    std::vector<std::string> aExtra;
    int nRows;
    bool bAlpha;  // the file holds alpha, so the bands have a composited half
  } aCases[] = {
      {"BMP", "p.bmp", kOpaqueStops, {}, 2, false},
      {"TGA 24-bit, repeated lists",
       "p.tga",
       kOpaqueStops,
       {"--rows", "5", "--vary", "hue"},
       5,
       false},
      {"TGA 32-bit", "a.tga", kAlphaStops, {"--rows", "3", "--vary", "dim"}, 3, true},
      {"TGA 32-bit by --alpha, every entry opaque", "f.TGA", kOpaqueStops, {"--alpha"}, 2, true},
      {"one row", "one.bmp", kOpaqueStops + 1, {}, 1, false},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.pName);
    std::vector<std::string> aArgs = c.aExtra;
    const int nLists = c.nRows == 1 ? 1 : 2;
    for (int n = 0; n < nLists; ++n) {
      aArgs.push_back("--stops");
      aArgs.push_back(c.pStops[n]);
    }
    const std::string sPng = At(std::string(c.pPalette) + ".png");
    aArgs.insert(aArgs.end(), {"-o", At(c.pPalette), "--preview", sPng});
    const RunResult result = RunVexpal(aArgs);
    ASSERT_EQ(result.nStatus, 0) << result.sErr;
    EXPECT_NE(result.sOut.find("wrote preview '" + sPng + "'"), std::string::npos) << result.sOut;
    ExpectPreviewOf(sPng, c.pPalette, c.nRows, c.bAlpha);
  }
}

TEST_F(VexpalPreview, DrawsTheBundledPalettesAsTheEffectLoadsThem) {
  const struct {
    const char* pName;
    int nRows;
    bool bAlpha;
  } aCases[] = {
      {"plasma.bmp", 2, false},
      {"fire.tga", 4, false},
      {"ocean.bmp", 3, false},
      {"ghost.tga", 2, true},
  };
  hxFileIO_SetBaseFolder(kExamples.string());
  for (const auto& c : aCases) {
    const std::string sPng = At(std::string(c.pName) + ".png");
    const RunResult result = RunVexpal({"--preview", sPng, (kExamples / c.pName).string()});
    ASSERT_EQ(result.nStatus, 0) << c.pName << ": " << result.sErr;
    ExpectPreviewOf(sPng, c.pName, c.nRows, c.bAlpha);
  }
}

// Files that other tools write and LoadPalette still takes: the preview must show what the
// effect reads, not what the header claims.
TEST_F(VexpalPreview, FollowsTheEffectOnHeaderFieldsItIgnores) {
  Bytes aRowA(256 * 4);
  Bytes aRowB(256 * 4);
  for (std::size_t n = 0; n < aRowA.size(); ++n) {
    aRowA[n] = static_cast<std::uint8_t>(n * 7 + 3);
    aRowB[n] = static_cast<std::uint8_t>(255 - n * 5);
  }
  const Bytes aRow24A(aRowA.begin(), aRowA.begin() + 768);
  const Bytes aRow24B(aRowB.begin(), aRowB.begin() + 768);

  // An image id before the pixels, and the top-left origin bit, which LoadPalette does not
  // consult: rows are still read bottom-up.
  Bytes aTopLeft = vextest::MakeTga(256, 2, 32, {aRowA, aRowB}, {'i', 'd', '!'});
  aTopLeft[17] = 0x28;
  // A data offset that disagrees with where LoadPalette reads, after the 54 header bytes.
  const Bytes aOffset = vextest::MakeBmp(256, 2, {aRow24A, aRow24B}, 24, 0, 40, 60);
  // Bytes after the last row.
  Bytes aTrailing = vextest::MakeTga(256, 1, 24, {aRow24A});
  aTrailing.insert(aTrailing.end(), 100, 0x55);

  const struct {
    const char* pName;
    Bytes aBytes;
    int nRows;
    bool bAlpha;
  } aCases[] = {
      {"topleft.tga", aTopLeft, 2, true},
      {"offset.bmp", aOffset, 2, false},
      {"trailing.tga", aTrailing, 1, false},
  };
  for (const auto& c : aCases) {
    m_folder.Write(c.pName, c.aBytes);
    const std::string sPng = At(std::string(c.pName) + ".png");
    const RunResult result = RunVexpal({"--preview", sPng, At(c.pName)});
    ASSERT_EQ(result.nStatus, 0) << c.pName << ": " << result.sErr;
    ExpectPreviewOf(sPng, c.pName, c.nRows, c.bAlpha);
  }
}

// Each file is one LoadPalette refuses too; the preview command names what is wrong and
// leaves no picture behind.
TEST_F(VexpalPreview, RefusesFilesTheEffectCannotLoad) {
  const Bytes aRow24(768, 0x11);
  const Bytes aRow32(1024, 0x22);
  Bytes aShortHeader = vextest::MakeTga(256, 1, 24, {aRow24});
  aShortHeader.resize(17);
  const struct {
    const char* pName;
    Bytes aBytes;
    const char* pReason;
  } aCases[] = {
      {"narrow.bmp", vextest::MakeBmp(255, 1, {Bytes(765, 0)}), "width 255"},
      {"deep.bmp", vextest::MakeBmp(256, 1, {aRow32}, 32), "32 bits per pixel"},
      {"packed.bmp", vextest::MakeBmp(256, 1, {aRow24}, 24, 1), "compression 1"},
      {"v4.bmp", vextest::MakeBmp(256, 1, {aRow24}, 24, 0, 108), "info header of 108"},
      {"empty.bmp", vextest::MakeBmp(256, 0, {}), "height 0"},
      {"topdown.bmp", vextest::MakeBmp(256, -1, {aRow24}), "height -1"},
      {"short.bmp", vextest::MakeBmp(256, 2, {aRow24}), "2 rows need 1590 bytes"},
      {"tiny.bmp", Bytes{'B', 'M', 0, 0}, "shorter than a BMP's headers"},
      {"rle.tga", vextest::MakeTga(256, 1, 24, {aRow24}, {}, 10), "image type 10"},
      {"mapped.tga", vextest::MakeTga(256, 1, 24, {aRow24}, {}, 2, 1), "colour map"},
      {"hicolour.tga", vextest::MakeTga(256, 1, 16, {Bytes(512, 0)}), "16 bits per pixel"},
      {"wide.tga", vextest::MakeTga(512, 1, 24, {aRow24, aRow24}), "width 512"},
      {"flat.tga", vextest::MakeTga(256, 0, 24, {}), "height 0"},
      // The image id counts: these pixels would fit without it.
      {"longid.tga", vextest::MakeTga(256, 1, 32, {Bytes(1020, 0)}, {1, 2, 3, 4}),
       "1 row needs 1046 bytes"},
      {"cut.tga", aShortHeader, "shorter than a TGA header"},
  };
  for (const auto& c : aCases) {
    m_folder.Write(c.pName, c.aBytes);
    unsigned char aPalette[1024];
    EXPECT_EQ(LoadPalette(c.pName, 1, aPalette), 0)
        << c.pName << ": LoadPalette takes it, so the preview should too";
    const std::string sPng = At("refused.png");
    const RunResult result = RunVexpal({"--preview", sPng, At(c.pName)});
    EXPECT_EQ(result.nStatus, 2) << c.pName << ": " << result.sErr;
    EXPECT_NE(result.sErr.find(c.pReason), std::string::npos)
        << c.pName << ": got \"" << result.sErr << "\", expected it to contain \"" << c.pReason
        << "\"";
    EXPECT_NE(result.sErr.find(c.pName), std::string::npos) << result.sErr;
    EXPECT_FALSE(fs::exists(sPng)) << c.pName;
  }
}

// Which files a failing command leaves: nothing for bad input, no palette when the preview
// cannot be created, no preview when the palette cannot be written, and the palette alone when
// the preview fails part-way.
TEST_F(VexpalPreview, FailuresLeaveNoHalfMadePreview) {
  const std::string sGood = "0:#000000,255:#ffffff";
  const std::string sPalette = At("p.tga");
  const std::string sPng = At("p.png");
  std::error_code error;
  fs::create_symlink("/dev/full", At("full.png"), error);
  const bool bHaveFull = !error && fs::exists("/dev/full");
  fs::create_directory(At("folder.tga"));
  m_folder.Write("blank.tga", {});

  const struct {
    std::vector<std::string> aArgs;
    int nStatus;
    const char* pReason;
    bool bPaletteStays;
  } aCases[] = {
      {{"--stops", sGood, "-o", sPalette, "--preview", At("p.jpg")}, 2, "must end in .png", false},
      {{"--stops", sGood, "-o", sPalette, "--preview", At("no/p.png")},
       1,
       "cannot write preview",
       false},
      {{"--stops", sGood, "-o", At("no/p.tga"), "--preview", sPng}, 1, "cannot write", false},
      // Rows past the tallest picture, 1000000 pixels: 18 and 34 pixels a palette.
      {{"--preset", "grey", "--rows", "55556", "-o", sPalette, "--preview", sPng},
       2,
       "1000006 pixels tall",
       false},
      {{"--preset", "ghost", "--rows", "29412", "-o", sPalette, "--preview", sPng},
       2,
       "1000006 pixels tall",
       false},
      {{"--preview", sPng, At("missing.tga")}, 1, "cannot read", false},
      {{"--preview", sPng, At("folder.tga")}, 1, "cannot read", false},
      {{"--preview", sPng, At("blank.tga")}, 2, "shorter than a TGA header", false},
      {{"--preview", sPng, (kExamples / "fire.params").string()}, 2, "ends in .bmp or .tga", false},
      {{"--preview", At("p.gif"), (kExamples / "fire.tga").string()}, 2, "end in .png", false},
      {{(kExamples / "fire.tga").string()}, 2, "give --preview", false},
      {{"--preview", sPng, "--rows", "2", (kExamples / "fire.tga").string()},
       2,
       "takes only --preview",
       false},
      {{"--preview", sPng, "-o", sPalette, (kExamples / "fire.tga").string()},
       2,
       "takes only --preview",
       false},
  };
  for (const auto& c : aCases) {
    std::string sArgs;
    for (const std::string& s : c.aArgs) sArgs += " " + s;
    const RunResult result = RunVexpal(c.aArgs);
    EXPECT_EQ(result.nStatus, c.nStatus) << sArgs << "\nstderr: " << result.sErr;
    EXPECT_NE(result.sErr.find(c.pReason), std::string::npos)
        << sArgs << ": got \"" << result.sErr << "\", expected it to contain \"" << c.pReason
        << "\"";
    EXPECT_EQ(result.sErr.rfind("vexpal: ", 0), 0u) << result.sErr;
    EXPECT_FALSE(fs::exists(sPng)) << sArgs << " left a preview";
    EXPECT_FALSE(fs::exists(At("p.jpg")) || fs::exists(At("p.gif"))) << sArgs;
    EXPECT_EQ(fs::exists(sPalette), c.bPaletteStays) << sArgs;
    fs::remove(sPalette);
  }

  if (!bHaveFull) GTEST_SKIP() << "no /dev/full to fill";
  // The preview fails after the palette was written: the palette is kept and reported, the
  // preview (here the link to the full device) is removed.
  const RunResult full = RunVexpal({"--stops", sGood, "-o", sPalette, "--preview", At("full.png")});
  EXPECT_EQ(full.nStatus, 1) << full.sErr;
  EXPECT_NE(full.sErr.find("cannot write preview"), std::string::npos) << full.sErr;
  EXPECT_NE(full.sErr.find("No space left"), std::string::npos) << full.sErr;
  EXPECT_NE(full.sOut.find("wrote '" + sPalette + "'"), std::string::npos) << full.sOut;
  EXPECT_TRUE(fs::is_regular_file(sPalette));
  EXPECT_FALSE(fs::is_symlink(At("full.png")));
}

TEST(VexpalPreviewHelp, NamesTheOptionAndItsPlaceholders) {
  const RunResult help = RunVexpal({"--help"});
  ASSERT_EQ(help.nStatus, 0);
  for (const char* pText : {"[FILE]", "--preview FILE ", "-o,--output FILE ", "--rows N ",
                            "vexpal --preview fire.png examples/fire.tga"})
    EXPECT_NE(help.sOut.find(pText), std::string::npos) << "--help lacks \"" << pText << "\"";
}

}  // namespace

Bytes FileBytes(const std::string& sPath) {
  std::ifstream file(sPath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST_F(VexpalPreview, PreviewAloneDrawsThePaletteAndWritesNothingElse) {
  for (const char* const* pStops : {kOpaqueStops, kAlphaStops}) {
    SCOPED_TRACE(pStops[0]);
    const std::vector<std::string> aStops = {"--stops", pStops[0], "--stops",
                                             pStops[1], "--rows",  "3"};
    // The same palette written to a file and drawn, for comparison.
    std::vector<std::string> aWritten = aStops;
    aWritten.insert(aWritten.end(), {"-o", At("ref.tga"), "--preview", At("ref.png")});
    ASSERT_EQ(RunVexpal(aWritten).nStatus, 0);

    const vextest::TempFolder alone;
    const std::string sPng = alone.Path() + "/alone.png";
    std::vector<std::string> aArgs = aStops;
    aArgs.insert(aArgs.end(), {"--preview", sPng});
    const RunResult result = RunVexpal(aArgs);
    ASSERT_EQ(result.nStatus, 0) << result.sErr;
    EXPECT_NE(result.sOut.find("wrote preview '" + sPng + "'"), std::string::npos) << result.sOut;
    EXPECT_EQ(result.sOut.find("wrote '"), std::string::npos) << result.sOut;
    const Bytes aAlone = FileBytes(sPng);
    ASSERT_FALSE(aAlone.empty());
    EXPECT_EQ(aAlone, FileBytes(At("ref.png")));
    std::vector<std::string> aFiles;
    for (const auto& entry : std::filesystem::directory_iterator(alone.Path()))
      aFiles.push_back(entry.path().filename().string());
    EXPECT_EQ(aFiles, std::vector<std::string>{"alone.png"});
  }
}
