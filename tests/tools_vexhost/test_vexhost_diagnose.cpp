// Telling the user why: Create failures name the key, value and rule or the palette file and
// what is wrong with it, and lines the effect would misread or ignore are warned of before
// anything is rendered.
#include <cstdint>
#include <string>
#include <vector>

#include "vexHostFixture.h"

namespace {

using vexhosttest::Outcome;
using vexhosttest::BinFile;
using vexhosttest::RunVexhost;

class VexhostDiagnose : public VexhostTest {
 protected:
  void SetUp() override {
    VexhostTest::SetUp();
    const std::vector<std::uint8_t> aBgr128(128 * 3, 0x40);
    m_folder.Write("narrow.bmp", vextest::MakeBmp(128, 1, {aBgr128}));
    const std::vector<std::uint8_t> aBgr(256 * 3, 0x80);
    m_folder.Write("four.bmp", vextest::MakeBmp(256, 4, {aBgr, aBgr, aBgr, aBgr}));
    const std::vector<std::uint8_t> aBgra(256 * 4, 0x80);
    m_folder.Write("deep.bmp", vextest::MakeBmp(256, 1, {aBgra}, 32));
    m_folder.Write("packed.bmp", vextest::MakeBmp(256, 1, {aBgr}, 24, 1));
  }
  static std::string Params(const std::string& sPrefix, const std::string& sPalette) {
    return sPrefix + "PaletteFromFile = " + sPalette + ";\n";
  }
  static std::string SourceFile(const std::string& sName) {
    return std::string(VEX_SOURCE_DIR) + "/" + sName;
  }
  static bool Has(const std::string& s, const std::string& sPart) {
    return s.find(sPart) != std::string::npos;
  }
};

}  // namespace

// Each bad setting gets its own reason, in one line, after the Create failure it explains.
TEST_F(VexhostDiagnose, CreateFailureNamesTheCause) {
  struct Case {
    const char* pText;
    std::vector<const char*> aParts;  // all must appear in the failure line
  };
  const Case aCases[] = {
      {"width = 3;\nPaletteFromFile = pal.tga 1;\n", {"width", "3", "power of two"}},
      {"height = -1;\nPaletteFromFile = pal.tga 1;\n", {"height", "-1"}},
      {"PaletteFromFile = narrow.bmp 1;\n", {"narrow.bmp", "128", "256"}},
      {"PaletteFromFile = four.bmp 7;\n", {"four.bmp", "7", "4"}},
      {"PaletteFromFile = deep.bmp 1;\n", {"deep.bmp", "32", "24"}},
      {"PaletteFromFile = packed.bmp 1;\n", {"packed.bmp", "compress"}},
      {"width = 16;\n", {"PaletteFromFile"}},
  };
  for (const Case& c : aCases) {
    const std::string sParams = Write("bad.params", c.pText);
    const std::vector<std::string> aArgs = {sParams, "-n", "1", "-s", "8x8", "-o", Path("x.png")};
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(4, aArgs, outcome);
    const std::size_t nLine = outcome.sErr.find("vexhost: Create failed");
    ASSERT_NE(nLine, std::string::npos) << c.pText << outcome.sErr;
    const std::string sLine = outcome.sErr.substr(nLine, outcome.sErr.find('\n', nLine) - nLine);
    EXPECT_FALSE(Has(sLine, "rejected the parameters")) << sLine;
    for (const char* pPart : c.aParts) EXPECT_TRUE(Has(sLine, pPart)) << pPart << " in " << sLine;
    EXPECT_FALSE(Exists(Path("x.png"))) << "nothing is rendered after a failed Create";
  }
}

// A module that does not describe itself still fails with the general message.
TEST_F(VexhostDiagnose, ModuleWithoutReasonsKeepsTheGeneralMessage) {
  const std::string sParams = Write("r.params", "reject\n");
  const std::vector<std::string> aArgs = {sParams, "-n", "1", "-s", "8x8", "-o", Path("x.png"),
                                          "-m", BinFile("vexTestLeakyEffect.so")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(4, aArgs, outcome);
  EXPECT_TRUE(Has(outcome.sErr, "the effect rejected the parameters in '" + sParams + "'"))
      << outcome.sErr;
  EXPECT_FALSE(Has(outcome.sErr, "warning")) << "no description, so no guesses:\n"
                                             << outcome.sErr;
}

// Values the effect would read as something else and keys it never reads are warned of,
// naming the line, before the run, which still goes ahead; examples' '#' lines are not keys.
TEST_F(VexhostDiagnose, WarnsOfValuesAndKeysTheEffectWouldMisread) {
  const std::string sParams = Write("w.params",
                                    "# a remark\n"
                                    "speed = abc;\n"
                                    "width = 0x;\n"
                                    "widht = 64;\n"
                                    "height = 16;\n"
                                    "PaletteFromFile = pal.tga 1;\n");
  std::vector<std::string> aArgs = {sParams, "-n", "2", "-s", "8x8", "-o", Path("w.png")};
  Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  const auto Warning = [&](const std::string& sPart) {
    std::size_t n = 0;
    while ((n = outcome.sErr.find("warning: ", n)) != std::string::npos) {
      const std::string sLine = outcome.sErr.substr(n, outcome.sErr.find('\n', n) - n);
      if (Has(sLine, sPart)) return sLine;
      n += 9;
    }
    return std::string();
  };
  EXPECT_TRUE(Has(Warning("speed"), "abc")) << outcome.sErr;
  EXPECT_TRUE(Has(Warning("speed"), "line 2")) << "the line number:\n" << outcome.sErr;
  EXPECT_TRUE(Has(Warning("width = 0x"), "0x")) << outcome.sErr;
  EXPECT_TRUE(Has(Warning("widht"), "width")) << "a typo gets a suggestion:\n" << outcome.sErr;
  EXPECT_EQ(Warning("remark"), "") << outcome.sErr;
  EXPECT_EQ(Warning("height"), "") << outcome.sErr;

  // The bundled examples are clean, and --quiet keeps even real warnings to itself.
  for (const char* pExample : {"plasma", "fire", "ocean", "ghost", "mipmapped"}) {
    aArgs = {SourceFile(std::string("examples/") + pExample + ".params"), "-n", "1", "-s",
             "8x8", "-o", Path("e.png")};
    outcome = RunVexhost(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
    EXPECT_FALSE(Has(outcome.sErr, "warning")) << pExample << ":\n" << outcome.sErr;
  }
  aArgs = {sParams, "-q", "-n", "1", "-s", "8x8", "-o", Path("q.png")};
  outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_EQ(outcome.sErr, "");
}
