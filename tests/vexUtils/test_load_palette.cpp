// LoadPalette on fixtures built in code: the name rules, the BMP and TGA header rules, row
// selection, and that every way out closes the file and releases the buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LoadPalette.h"
#include "hxFileIOControl.h"
#include "hxMemLeakControl.h"
#include "vexHeapControl.h"
#include "vexTestFiles.h"
#include "vexTraceCapture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Palette = std::array<std::uint8_t, 1024>;
constexpr std::uint8_t kMarker = 0xCD;

// One row of 256 pixels, every byte nValue.
Bytes Row(int nBytesPerPixel, std::uint8_t nValue) {
  return Bytes(static_cast<std::size_t>(256 * nBytesPerPixel), nValue);
}

// The first nBytes of a file.
Bytes Prefix(const Bytes& aBytes, std::size_t nBytes) {
  return Bytes(aBytes.begin(), aBytes.begin() + static_cast<std::ptrdiff_t>(nBytes));
}

// Rows 1, 2, 3, 4 in file order (bottom-up).
std::vector<Bytes> FourRows(int nBytesPerPixel) {
  return {Row(nBytesPerPixel, 1), Row(nBytesPerPixel, 2), Row(nBytesPerPixel, 3),
          Row(nBytesPerPixel, 4)};
}

// A file, the index asked for, and the rule that must refuse it (kNone: it loads).
struct HeaderCase {
  const char* pName;
  Bytes aFile;
  int nIndex;
  vexPaletteFault nFault;
};

using F = vexPaletteFault;

class LoadPaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hxMemLeak_Reset();
    vexHeap_FailAllocation(0);
    hxFileIO_SetBaseFolder(m_folder.Path());
    m_pTrace = std::make_unique<vextest::TraceCapture>();
  }
  void TearDown() override {
    m_pTrace.reset();
    hxFileIO_SetBaseFolder("");
    vexHeap_FailAllocation(0);
  }

  // Loads into a marked buffer and checks the promises every call keeps: 0 or 1, the buffer
  // untouched on failure, no open file and no live block afterwards. With pFailure, the load
  // also says why it failed, and a result of 1 goes with no fault.
  int Load(const std::string& sName, int nIndex, Palette* pOut = nullptr,
           vexPaletteFailure* pFailure = nullptr) {
    Palette aOut;
    aOut.fill(kMarker);
    const int nResult = pFailure == nullptr ? LoadPalette(sName.c_str(), nIndex, aOut.data())
                                            : vexLoadPaletteWithReason(sName.c_str(), nIndex,
                                                                       aOut.data(), pFailure);
    EXPECT_TRUE(nResult == 0 || nResult == 1) << sName << " index " << nIndex << ": " << nResult;
    if (pFailure != nullptr) {
      EXPECT_EQ(nResult == 1, pFailure->nFault == vexPaletteFault::kNone)
          << sName << " index " << nIndex << ": result " << nResult << ", fault "
          << static_cast<int>(pFailure->nFault);
    }
    if (nResult == 0) {
      for (std::size_t n = 0; n < aOut.size(); ++n) {
        EXPECT_EQ(aOut[n], kMarker)
            << sName << " index " << nIndex << ": byte " << n << " written by a failed load";
        if (aOut[n] != kMarker) break;
      }
    }
    EXPECT_EQ(hxFileIO_OpenHandleCount(), 0) << sName << " index " << nIndex;
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << sName << " index " << nIndex << "\n"
                                             << hxMemLeak_Report();
    if (pOut != nullptr) *pOut = aOut;
    return nResult;
  }

  // The rule that refused the file at nIndex, kNone when it loaded.
  vexPaletteFault Refusal(const std::string& sName, int nIndex) {
    vexPaletteFailure failure{vexPaletteFault::kNone, 0, 0};
    Load(sName, nIndex, nullptr, &failure);
    return failure.nFault;
  }

  void ExpectRefusals(const HeaderCase* pBegin, const HeaderCase* pEnd) {
    for (const HeaderCase* pRow = pBegin; pRow != pEnd; ++pRow) {
      m_folder.Write(pRow->pName, pRow->aFile);
      const vexPaletteFault nGot = Refusal(pRow->pName, pRow->nIndex);
      EXPECT_EQ(nGot, pRow->nFault)
          << pRow->pName << " index " << pRow->nIndex << ": got fault " << static_cast<int>(nGot)
          << ", expected " << static_cast<int>(pRow->nFault);
    }
  }

  // Every entry of the palette equals the four bytes given.
  static void ExpectEntries(const Palette& aPalette, const Bytes& aEntry,
                            const std::string& sWhat) {
    for (int n = 0; n < 256; ++n) {
      const Bytes aGot(aPalette.begin() + 4 * n, aPalette.begin() + 4 * n + 4);
      ASSERT_EQ(aGot, aEntry) << sWhat << ": entry " << n;
    }
  }

  int OpenCalls() const {
    int n = 0;
    for (const auto& sLine : m_pTrace->Lines()) n += sLine.rfind("vexCreateFile(", 0) == 0;
    return n;
  }

  vextest::TempFolder m_folder;
  std::unique_ptr<vextest::TraceCapture> m_pTrace;
};

}  // namespace

TEST_F(LoadPaletteTest, BmpRowsCountFromTheTop) {
  m_folder.Write("pal.bmp", vextest::MakeBmp(256, 4, FourRows(3)));
  Palette aOut;
  for (int nIndex = 1; nIndex <= 4; ++nIndex) {
    ASSERT_EQ(Load("pal.bmp", nIndex, &aOut), 1) << "index " << nIndex;
    const auto nByte = static_cast<std::uint8_t>(5 - nIndex);
    ExpectEntries(aOut, {nByte, nByte, nByte, 255}, "index " + std::to_string(nIndex));
  }
  // Each pixel's own bytes, in order.
  Bytes aRow(768);
  for (int n = 0; n < 768; ++n) aRow[n] = static_cast<std::uint8_t>(n * 7);
  m_folder.Write("ramp.bmp", vextest::MakeBmp(256, 1, {aRow}));
  ASSERT_EQ(Load("ramp.bmp", 1, &aOut), 1);
  for (int n = 0; n < 256; ++n) {
    ASSERT_EQ(aOut[4 * n + 0], aRow[3 * n + 0]) << "entry " << n;
    ASSERT_EQ(aOut[4 * n + 1], aRow[3 * n + 1]) << "entry " << n;
    ASSERT_EQ(aOut[4 * n + 2], aRow[3 * n + 2]) << "entry " << n;
    ASSERT_EQ(aOut[4 * n + 3], 255) << "entry " << n;
  }
}

TEST_F(LoadPaletteTest, BmpHeaderRules) {
  const HeaderCase aRows[] = {
      {"ok.bmp", vextest::MakeBmp(256, 4, FourRows(3)), 4, F::kNone},
      {"index0.bmp", vextest::MakeBmp(256, 4, FourRows(3)), 0, F::kIndexBelowOne},
      {"negative.bmp", vextest::MakeBmp(256, 4, FourRows(3)), -1, F::kIndexBelowOne},
      {"beyond.bmp", vextest::MakeBmp(256, 4, FourRows(3)), 5, F::kIndexPastRows},
      {"topdown1.bmp", vextest::MakeBmp(256, -4, FourRows(3)), 1, F::kTopDown},
      {"topdown4.bmp", vextest::MakeBmp(256, -4, FourRows(3)), 4, F::kTopDown},
      {"height0.bmp", vextest::MakeBmp(256, 0, {}), 1, F::kIndexPastRows},
      {"w255.bmp", vextest::MakeBmp(255, 1, {Bytes(768, 1)}), 1, F::kWidth},
      {"w257.bmp", vextest::MakeBmp(257, 1, {Bytes(771, 1)}), 1, F::kWidth},
      {"bpp32.bmp", vextest::MakeBmp(256, 1, {Bytes(1024, 1)}, 32), 1, F::kBitCount},
      {"rle8.bmp", vextest::MakeBmp(256, 1, {Bytes(768, 1)}, 24, 1), 1, F::kCompressed},
      {"v4.bmp", vextest::MakeBmp(256, 1, {Bytes(768, 1)}, 24, 0, 108), 1, F::kInfoHeader},
      {"v5.bmp", vextest::MakeBmp(256, 1, {Bytes(768, 1)}, 24, 0, 124), 1, F::kInfoHeader},
      {"short.bmp", vextest::MakeBmp(256, 4, {Row(3, 1), Row(3, 2), Row(3, 3), Bytes(767, 4)}), 1,
       F::kShortRows},
      // Every row is read whichever is wanted, so the top row of a cut file fails as well.
      {"short4.bmp", vextest::MakeBmp(256, 4, {Row(3, 1), Row(3, 2), Row(3, 3), Bytes(767, 4)}), 4,
       F::kShortRows},
      {"headers.bmp", Prefix(vextest::MakeBmp(256, 1, {}), 53), 1, F::kShortHeader},
      {"nopixels.bmp", vextest::MakeBmp(256, 1, {}), 1, F::kShortRows},
      {"empty.bmp", Bytes(), 1, F::kShortHeader},
  };
  ExpectRefusals(std::begin(aRows), std::end(aRows));
}

// A header that breaks several rules is refused by the first of them: the index, the info
// header's size, bits per pixel, compression, width, then the bytes the rows need.
TEST_F(LoadPaletteTest, BmpRulesApplyInOrder) {
  const Bytes aRow(768, 1);
  const HeaderCase aRows[] = {
      {"index_width.bmp", vextest::MakeBmp(255, 1, {aRow}), 2, F::kIndexPastRows},
      {"topdown_info.bmp", vextest::MakeBmp(256, -1, {aRow}, 24, 0, 108), 1, F::kTopDown},
      {"info_bpp.bmp", vextest::MakeBmp(256, 1, {Bytes(1024, 1)}, 32, 0, 108), 1, F::kInfoHeader},
      {"bpp_rle.bmp", vextest::MakeBmp(256, 1, {Bytes(1024, 1)}, 32, 1), 1, F::kBitCount},
      {"rle_width.bmp", vextest::MakeBmp(255, 1, {aRow}, 24, 1), 1, F::kCompressed},
      {"width_short.bmp", vextest::MakeBmp(255, 2, {aRow}), 1, F::kWidth},
  };
  ExpectRefusals(std::begin(aRows), std::end(aRows));
}

TEST_F(LoadPaletteTest, BmpDataOffsetAndSignatureAreIgnored) {
  Bytes aFile = vextest::MakeBmp(256, 1, {Row(3, 9)}, 24, 0, 40, 58);
  aFile[0] = 'X';
  aFile[1] = 'X';
  m_folder.Write("odd.bmp", aFile);
  Palette aOut;
  ASSERT_EQ(Load("odd.bmp", 1, &aOut), 1);
  ExpectEntries(aOut, {9, 9, 9, 255}, "data read from byte 54");
}

TEST_F(LoadPaletteTest, BmpClaimingMoreRowsThanItHoldsFailsBeforeAllocating) {
  // A 3 KB file whose header asks for 2796203 rows: a 2 GiB buffer if it were believed.
  Bytes aFile = vextest::MakeBmp(256, 4, FourRows(3));
  aFile[22] = 0xAB;
  aFile[23] = 0xAA;
  aFile[24] = 0x2A;
  aFile[25] = 0x00;
  m_folder.Write("liar.bmp", aFile);
  const long nHeapBefore = vexHeap_AllocationCount();
  EXPECT_EQ(Refusal("liar.bmp", 1), vexPaletteFault::kShortRows);
  EXPECT_EQ(vexHeap_AllocationCount(), nHeapBefore) << "no buffer may be taken";
  // A height whose pixel data exceeds 32 bits fails the same way.
  aFile[22] = 0xFF;
  aFile[23] = 0xFF;
  aFile[24] = 0xFF;
  aFile[25] = 0x7F;
  m_folder.Write("huge.bmp", aFile);
  EXPECT_EQ(Refusal("huge.bmp", 1), vexPaletteFault::kTooLarge);
  EXPECT_EQ(vexHeap_AllocationCount(), nHeapBefore);
}

// As for bitmaps, a TGA header is judged before any buffer is taken: a header that is not a
// palette's, or claims rows the file does not hold, costs no heap.
TEST_F(LoadPaletteTest, TgaHeaderIsCheckedBeforeAnyBuffer) {
  const Bytes aRow(768, 7);
  Bytes aLiar = vextest::MakeTga(256, 4, 24, FourRows(3));
  aLiar[14] = 0xFF;  // 65535 rows claimed, 4 held
  aLiar[15] = 0xFF;
  const struct {
    const char* pName;
    Bytes aFile;
    int nIndex;
  } aRows[] = {
      {"rle.tga", vextest::MakeTga(256, 1, 24, {aRow}, {}, 10), 1},
      {"w255.tga", vextest::MakeTga(255, 1, 24, {aRow}), 1},
      {"bpp16.tga", vextest::MakeTga(256, 1, 16, {Bytes(512, 7)}), 1},
      {"liar.tga", aLiar, 1},
      {"beyond.tga", vextest::MakeTga(256, 1, 24, {aRow}), 2},
  };
  for (const auto& row : aRows) {
    m_folder.Write(row.pName, row.aFile);
    const long nHeapBefore = vexHeap_AllocationCount();
    EXPECT_EQ(Load(row.pName, row.nIndex), 0) << row.pName;
    EXPECT_EQ(vexHeap_AllocationCount(), nHeapBefore) << row.pName << ": no buffer may be taken";
  }
}

TEST_F(LoadPaletteTest, TgaEntries) {
  Bytes aRow32;
  for (int n = 0; n < 256; ++n) aRow32.insert(aRow32.end(), {10, 20, 30, 40});
  Bytes aRow24;
  for (int n = 0; n < 256; ++n) aRow24.insert(aRow24.end(), {10, 20, 30});
  m_folder.Write("p32.tga", vextest::MakeTga(256, 1, 32, {aRow32}));
  m_folder.Write("p24.tga", vextest::MakeTga(256, 1, 24, {aRow24}));
  Palette aOut;
  ASSERT_EQ(Load("p32.tga", 1, &aOut), 1);
  ExpectEntries(aOut, {10, 20, 30, 40}, "32-bit");
  ASSERT_EQ(Load("p24.tga", 1, &aOut), 1);
  ExpectEntries(aOut, {10, 20, 30, 255}, "24-bit");

  // Rows bottom-up as for BMP, whatever the descriptor says; an identification field is
  // skipped, so the pixel rows start at byte 18 + 8.
  Bytes aFile = vextest::MakeTga(256, 4, 32, FourRows(4), Bytes(8, 0xEE));
  aFile[17] = 0x20;  // top-left origin: not consulted
  m_folder.Write("rows.tga", aFile);
  for (int nIndex = 1; nIndex <= 4; ++nIndex) {
    ASSERT_EQ(Load("rows.tga", nIndex, &aOut), 1) << "index " << nIndex;
    const auto nByte = static_cast<std::uint8_t>(5 - nIndex);
    ExpectEntries(aOut, {nByte, nByte, nByte, nByte}, "index " + std::to_string(nIndex));
  }
}

TEST_F(LoadPaletteTest, TgaHeaderRules) {
  const Bytes aRow = Row(3, 7);
  const Bytes aFour = vextest::MakeTga(256, 4, 24, FourRows(3));
  const HeaderCase aRows[] = {
      {"ok.tga", vextest::MakeTga(256, 1, 24, {aRow}), 1, F::kNone},
      {"index0.tga", vextest::MakeTga(256, 1, 24, {aRow}), 0, F::kIndexBelowOne},
      {"beyond.tga", vextest::MakeTga(256, 1, 24, {aRow}), 2, F::kIndexPastRows},
      {"height0.tga", vextest::MakeTga(256, 0, 24, {}), 1, F::kIndexPastRows},
      {"rle.tga", vextest::MakeTga(256, 1, 24, {aRow}, {}, 10), 1, F::kImageType},
      {"mapped.tga", vextest::MakeTga(256, 1, 24, {aRow}, {}, 2, 1), 1, F::kColourMap},
      {"grey.tga", vextest::MakeTga(256, 1, 8, {Bytes(256, 7)}, {}, 3), 1, F::kImageType},
      {"bpp16.tga", vextest::MakeTga(256, 1, 16, {Bytes(512, 7)}), 1, F::kDepth},
      {"w255.tga", vextest::MakeTga(255, 1, 24, {aRow}), 1, F::kWidth},
      {"w257.tga", vextest::MakeTga(257, 1, 24, {Bytes(771, 7)}), 1, F::kWidth},
      {"empty.tga", Bytes(), 1, F::kShortHeader},
      {"header17.tga", Prefix(aFour, 17), 1, F::kShortHeader},
      // Cut one byte short: the last stored row (palette 1) is incomplete, the others load.
      {"cut1.tga", Prefix(aFour, aFour.size() - 1), 1, F::kShortRows},
      {"cut2.tga", Prefix(aFour, aFour.size() - 1), 2, F::kNone},
      // Claims more rows than it holds: only the rows present can be addressed.
      {"claims.tga", vextest::MakeTga(256, 65535, 24, {aRow}), 65535, F::kNone},
      {"claims1.tga", vextest::MakeTga(256, 65535, 24, {aRow}), 1, F::kShortRows},
      // An identification field running past the end of the file.
      {"idlong.tga", Prefix(vextest::MakeTga(256, 1, 24, {}, Bytes(255, 1)), 100), 1,
       F::kShortRows},
  };
  ExpectRefusals(std::begin(aRows), std::end(aRows));
}

// As for bitmaps: the index, image type, colour map, depth, width, then the bytes the rows
// need.
TEST_F(LoadPaletteTest, TgaRulesApplyInOrder) {
  const Bytes aRow = Row(3, 7);
  const HeaderCase aRows[] = {
      {"index_type.tga", vextest::MakeTga(256, 1, 24, {aRow}, {}, 10), 2, F::kIndexPastRows},
      {"type_map.tga", vextest::MakeTga(256, 1, 24, {aRow}, {}, 1, 1), 1, F::kImageType},
      {"map_depth.tga", vextest::MakeTga(256, 1, 16, {Bytes(512, 7)}, {}, 2, 1), 1, F::kColourMap},
      {"depth_width.tga", vextest::MakeTga(255, 1, 16, {Bytes(510, 7)}), 1, F::kDepth},
      {"width_short.tga", vextest::MakeTga(255, 2, 24, {aRow}), 1, F::kWidth},
  };
  ExpectRefusals(std::begin(aRows), std::end(aRows));
}

TEST_F(LoadPaletteTest, NameRules) {
  m_folder.Write("pal.bmp", vextest::MakeBmp(256, 1, {Row(3, 5)}));
  m_folder.Write("x.tga.bmp", vextest::MakeBmp(256, 1, {Row(3, 5)}));
  m_folder.Write("x.bmp.tga", vextest::MakeTga(256, 1, 24, {Row(3, 5)}));

  m_pTrace->Clear();
  EXPECT_EQ(Load("PAL.BMP", 1), 1);
  ASSERT_EQ(OpenCalls(), 1);
  EXPECT_EQ(m_pTrace->Lines()[0].rfind("vexCreateFile(\"pal.bmp\"", 0), 0u)
      << "the lower-cased name is opened: " << m_pTrace->Lines()[0];
  EXPECT_EQ(Load("x.tga.bmp", 1), 1);
  EXPECT_EQ(Load("x.bmp.tga", 1), 1);
  EXPECT_EQ(Load("missing.bmp", 1), 0);

  m_pTrace->Clear();
  for (const char* pName : {"pal.png", "pal", "bmp", "", ".bm", "pal.bmpx"}) {
    EXPECT_EQ(Load(pName, 1), 0) << "[" << pName << "]";
  }
  EXPECT_EQ(OpenCalls(), 0) << "names without a known suffix must not reach the disk";
  Palette aOut;
  aOut.fill(kMarker);
  EXPECT_EQ(LoadPalette(nullptr, 1, aOut.data()), 0);

  // 1023 characters are tried; 1024 fail without an open.
  std::string sName1023 = std::string(1019, 'a') + ".bmp";
  std::string sName1024 = std::string(1020, 'a') + ".bmp";
  m_pTrace->Clear();
  EXPECT_EQ(Load(sName1023, 1), 0);
  EXPECT_EQ(OpenCalls(), 1) << "a 1023-character name is opened";
  EXPECT_EQ(Load(sName1024, 1), 0);
  EXPECT_EQ(OpenCalls(), 1) << "a 1024-character name must not be opened";
}

TEST_F(LoadPaletteTest, HeapFailuresFailCleanly) {
  m_folder.Write("pal.bmp", vextest::MakeBmp(256, 4, FourRows(3)));
  m_folder.Write("pal.tga", vextest::MakeTga(256, 4, 24, FourRows(3)));
  for (const char* pName : {"pal.bmp", "pal.tga"}) {
    vexHeap_FailAllocation(1);
    EXPECT_EQ(Load(pName, 1), 0) << pName;
    EXPECT_EQ(hxMemLeak_FailedAllocCount(), 1) << pName;
    vexHeap_FailAllocation(0);
    hxMemLeak_Reset();
    EXPECT_EQ(Load(pName, 1), 1) << pName;
  }
}
