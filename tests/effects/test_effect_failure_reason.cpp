// Why Create failed, as GetLastFailure tells a host: the setting or the palette file and the
// rule it broke; and saying so costs no host call.
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "LoadPalette.h"
#include "vexEffectFixture.h"

namespace {

std::vector<std::uint8_t> Row(int nWidth, int nBytesPerPixel) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(nWidth * nBytesPerPixel), 7);
}

class EffectFailureReason : public PlasmaEffectTest {
 protected:
  void SetUp() override {
    PlasmaEffectTest::SetUp();
    m_folder.Write("narrow.bmp", vextest::MakeBmp(128, 1, {Row(128, 3)}));
    m_folder.Write("four.bmp", vextest::MakeBmp(
                                   256, 4, std::vector<std::vector<std::uint8_t>>(4, Row(256, 3))));
    m_folder.Write("deep.bmp", vextest::MakeBmp(256, 1, {Row(256, 4)}, 32));
    m_folder.Write("rle.bmp", vextest::MakeBmp(256, 1, {Row(256, 3)}, 24, 1));
    m_folder.Write("mapped.tga", vextest::MakeTga(256, 1, 24, {Row(256, 3)}, {}, 2, 1));
  }

  // Create's result in *pResult, and the module's reason right after it.
  static std::string Reason(const std::string& sParams, LONG* pResult) {
    vexaPlasmaEffect* pEffect = Make(sParams, pResult);
    const std::string sReason = GetLastFailure();
    delete pEffect;
    return sReason;
  }
};

struct FailureCase {
  const char* pParams;
  std::vector<const char*> aPhrases;
};

const std::vector<FailureCase>& FailureCases() {
  static const std::vector<FailureCase> aCases = {
      {"width = 3\nPaletteFromFile = pal.bmp 1", {"width = 3", "not a power of two"}},
      {"height = 48\nPaletteFromFile = pal.bmp 1", {"height = 48", "not a power of two"}},
      {"height = -1\nPaletteFromFile = pal.bmp 1", {"height = -1", "out of range"}},
      {"width = 0\nPaletteFromFile = pal.bmp 1", {"width = 0", "out of range"}},
      // A power of two the reference host will not make.
      {"width = 0x8000\nPaletteFromFile = pal.bmp 1", {"host could not create", "32768 x 128"}},
      {"width = 8\nheight = 8", {"no PaletteFromFile line"}},
      {"PaletteFromFile = ", {"PaletteFromFile is empty"}},
      {"PaletteFromFile = pal.bmp", {"PaletteFromFile = 'pal.bmp'", "no row number"}},
      {"PaletteFromFile = narrow.bmp 1",
       {"palette file 'narrow.bmp'", "128 pixels wide, 256 required"}},
      {"PaletteFromFile = four.bmp 7",
       {"PaletteFromFile = 'four.bmp 7'", "palette file 'four.bmp'", "row 7 of 4"}},
      {"PaletteFromFile = pal.bmp 0", {"row 0", "counted from 1"}},
      {"PaletteFromFile = deep.bmp 1", {"'deep.bmp'", "32 bits per pixel, 24 required"}},
      {"PaletteFromFile = rle.bmp 1", {"'rle.bmp'", "compressed (RLE"}},
      {"PaletteFromFile = mapped.tga 1", {"'mapped.tga'", "colour map"}},
      {"PaletteFromFile = missing.bmp 1", {"'missing.bmp'", "cannot be opened"}},
      {"PaletteFromFile = pal.gif 1", {"'pal.gif'", "not a .bmp or .tga"}},
  };
  return aCases;
}

TEST_F(EffectFailureReason, EachFailureNamesItsCause) {
  for (const FailureCase& row : FailureCases()) {
    LONG nResult = 0;
    const std::string sReason = Reason(row.pParams, &nResult);
    EXPECT_EQ(nResult, kFail) << row.pParams;
    for (const char* pPhrase : row.aPhrases) {
      EXPECT_NE(sReason.find(pPhrase), std::string::npos)
          << row.pParams << "\nreason: " << sReason << "\nmissing: " << pPhrase;
    }
    EXPECT_EQ(sReason.find('\n'), std::string::npos) << "one line: " << sReason;
  }
}

TEST_F(EffectFailureReason, SuccessAndRepeatedCreate) {
  LONG nResult = 0;
  ASSERT_FALSE(Reason("width = 3\nPaletteFromFile = pal.bmp 1", &nResult).empty());
  // A later success clears the earlier effect's reason.
  vexaPlasmaEffect* pEffect = Make("width = 8\nheight = 8\nPaletteFromFile = pal.bmp 1", &nResult);
  ASSERT_EQ(nResult, 0);
  EXPECT_STREQ(GetLastFailure(), "");
  std::string sText = "PaletteFromFile = pal.bmp 1";
  EXPECT_EQ(pEffect->Create(&sText[0]), kFail);
  EXPECT_NE(std::string(GetLastFailure()).find("already run"), std::string::npos)
      << GetLastFailure();
  delete pEffect;
}

TEST_F(EffectFailureReason, LongValuesAreCutToFit) {
  const std::string sName(400, 'a');
  LONG nResult = 0;
  const std::string sReason = Reason("PaletteFromFile = " + sName + ".bmp 1", &nResult);
  EXPECT_EQ(nResult, kFail);
  EXPECT_NE(sReason.find("..."), std::string::npos) << sReason;
  EXPECT_NE(sReason.find("cannot be opened"), std::string::npos)
      << "the rule survives a long value: " << sReason;
}

// Each host call Create makes, with the module's reason as it stood at that call.
struct CallSeen {
  std::string sCall;
  std::string sReasonThen;
  long nHeapThen;
};

TEST_F(EffectFailureReason, ReasonsAreWrittenAfterTheLastHostCall) {
  // Every host call is traced. The reason is empty at each of Create's calls and set once it
  // returns: no call comes during or after its writing, and no heap block either.
  for (const FailureCase& row : FailureCases()) {
    LONG nResult = 0;
    // An earlier reason, which Create must clear before its first call.
    delete Make("width = 5", &nResult);
    ASSERT_STRNE(GetLastFailure(), "");
    auto* pEffect = static_cast<vexaPlasmaEffect*>(CreateEffect());
    std::vector<CallSeen> aCalls;
    vextest::TraceCapture trace([&aCalls](const char* pLine) {
      aCalls.push_back({pLine, GetLastFailure(), vexHeap_AllocationCount()});
    });
    std::string sText = row.pParams;
    nResult = pEffect->Create(&sText[0]);
    const long nHeapAfter = vexHeap_AllocationCount();
    const std::string sReason = GetLastFailure();
    trace.Stop();
    EXPECT_EQ(nResult, kFail) << row.pParams;
    EXPECT_FALSE(sReason.empty()) << row.pParams;
    ASSERT_FALSE(aCalls.empty()) << row.pParams;
    for (const CallSeen& call : aCalls) {
      EXPECT_EQ(call.sReasonThen, "") << row.pParams << ": " << call.sCall;
    }
    EXPECT_EQ(aCalls.back().nHeapThen, nHeapAfter) << row.pParams;
    delete pEffect;
  }
}

// File handles are serials that differ from one open to the next, and stack addresses may
// too; what is compared is the calls with every other argument and result.
std::vector<std::string> WithoutAddresses(const std::vector<std::string>& aLines) {
  static const std::regex kHex("0x[0-9a-fA-F]+");
  std::vector<std::string> aOut;
  for (const std::string& sLine : aLines) aOut.push_back(std::regex_replace(sLine, kHex, "0x?"));
  return aOut;
}

TEST_F(EffectFailureReason, PaletteReasonsChangeNoHostCall) {
  // The palette reader with and without its reason: the same result, the same calls in the
  // same order, the same heap traffic.
  const std::vector<std::pair<const char*, int>> aLoads = {
      {"pal.bmp", 1}, {"pal.bmp", 9},    {"narrow.bmp", 1},  {"four.bmp", 7}, {"deep.bmp", 1},
      {"rle.bmp", 1}, {"mapped.tga", 1}, {"missing.bmp", 1}, {"pal.gif", 1},  {"pal.bmp", 0}};
  for (const auto& load : aLoads) {
    unsigned char aPlainOut[1024] = {};
    unsigned char aReasonOut[1024] = {};
    long nHeap = vexHeap_AllocationCount();
    vextest::TraceCapture plainTrace;
    const int bPlain = LoadPalette(load.first, load.second, aPlainOut);
    plainTrace.Stop();
    const long nPlainHeap = vexHeap_AllocationCount() - nHeap;
    const std::vector<std::string>& aPlain = plainTrace.Lines();

    nHeap = vexHeap_AllocationCount();
    vexPaletteFailure failure{vexPaletteFault::kNone, 0, 0};
    vextest::TraceCapture reasonTrace;
    const int bWithReason = vexLoadPaletteWithReason(load.first, load.second, aReasonOut, &failure);
    reasonTrace.Stop();
    const long nReasonHeap = vexHeap_AllocationCount() - nHeap;
    const std::vector<std::string>& aWithReason = reasonTrace.Lines();

    const std::string sLoad = std::string(load.first) + " " + std::to_string(load.second);
    EXPECT_EQ(bPlain, bWithReason) << sLoad;
    EXPECT_EQ(bWithReason == 1, failure.nFault == vexPaletteFault::kNone) << sLoad;
    EXPECT_EQ(std::memcmp(aPlainOut, aReasonOut, sizeof aPlainOut), 0) << sLoad;
    // Only a name without a palette suffix fails before the file layer is asked.
    if (std::strcmp(load.first, "pal.gif") != 0) {
      EXPECT_FALSE(aPlain.empty()) << sLoad;
    }
    EXPECT_EQ(WithoutAddresses(aPlain), WithoutAddresses(aWithReason)) << sLoad;
    EXPECT_EQ(nPlainHeap, nReasonHeap) << sLoad;
  }
}

}  // namespace
