// Telling the user why: Create failures name the key, value and rule or the palette file and
// what is wrong with it, and lines the effect would misread or ignore are warned of before
// anything is rendered.
#include <cstdint>
#include <string>
#include <vector>

#include "vexHostFixture.h"
#include "vexPng.h"

namespace {

using vexhosttest::BinFile;
using vexhosttest::Outcome;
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
  const std::vector<std::string> aArgs = {
      sParams, "-n", "1", "-s", "8x8", "-o", Path("x.png"), "-m", BinFile("vexTestLeakyEffect.so")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(4, aArgs, outcome);
  EXPECT_TRUE(Has(outcome.sErr, "the effect rejected the parameters in '" + sParams + "'"))
      << outcome.sErr;
  EXPECT_FALSE(Has(outcome.sErr, "warning")) << "no description, so no guesses:\n" << outcome.sErr;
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
    aArgs = {SourceFile(std::string("examples/") + pExample + ".params"),
             "-n",
             "1",
             "-s",
             "8x8",
             "-o",
             Path("e.png")};
    outcome = RunVexhost(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
    EXPECT_FALSE(Has(outcome.sErr, "warning")) << pExample << ":\n" << outcome.sErr;
  }
  aArgs = {sParams, "-q", "-n", "1", "-s", "8x8", "-o", Path("q.png")};
  outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_EQ(outcome.sErr, "");
}

// The case that once took minutes: every repeat of a key was looked for from the first line,
// past every comment. A run far longer than a linear pass needs is cut short and fails, and
// the repeats are shown three times, then counted.
TEST_F(VexhostDiagnose, ManyRepeatsAreCheckedInOnePassAndCounted) {
  std::string sText;
  for (int n = 0; n < 200000; ++n) sText += "# c\n";
  sText += "PaletteFromFile = pal.tga 1;\n";
  for (int n = 0; n < 200000; ++n) sText += "width = 64;\n";
  const std::string sParams = Write("many.params", sText);
  const std::vector<std::string> aArgs = {sParams, "-n", "1", "-s", "8x8", "-o", Path("m.png")};
  const Outcome outcome = vexhosttest::RunVexhostWithin(120, aArgs);
  ASSERT_FALSE(outcome.bTimedOut) << "the warning pass is not linear";
  EXPECT_RUN(0, aArgs, outcome);
  std::vector<std::string> aWarnings;
  for (const std::string& sLine : vexhosttest::NonEmptyLines(outcome.sErr)) {
    if (sLine.rfind("vexhost: warning: ", 0) == 0) aWarnings.push_back(sLine);
  }
  const std::string sHead = "vexhost: warning: " + sParams + ": ";
  std::vector<std::string> aExpected;
  for (const char* pLine : {"200003", "200004", "200005"}) {
    aExpected.push_back(
        sHead + "line " + pLine +
        ": width is given again; the effect reads line 200002 and ignores this one");
  }
  aExpected.push_back(sHead + "and 199,996 more lines like line 200005 (keys given again)");
  EXPECT_EQ(aWarnings, aExpected) << outcome.sErr.substr(0, 2000);
}

// A UTF-8 byte order mark is named and left out of what the effect reads, so the first line
// still counts; UTF-16 stays refused.
TEST_F(VexhostDiagnose, ByteOrderMarkIsSkippedAndNamed) {
  const std::string sBody = "width = 64;\nheight = 16;\nPaletteFromFile = pal.tga 1;\n";
  std::string sUtf16 = "\xFF\xFE";
  for (char c : sBody) sUtf16 += std::string{c, '\0'};
  struct Case {
    const char* pName;
    std::string sText;
    std::vector<std::string> aExtra;  // more arguments
    int nExit;
    unsigned nWidth;        // of the dumped texture; 0: none
    std::size_t nWarnings;  // lines with "warning"
  };
  const Case aCases[] = {
      {"utf8", "\xEF\xBB\xBF" + sBody, {}, 0, 64, 1},
      {"quiet", "\xEF\xBB\xBF" + sBody, {"-q"}, 0, 64, 0},
      {"plain", sBody, {}, 0, 64, 0},
      {"utf16", sUtf16, {}, 2, 0, 0},
  };
  for (const Case& c : aCases) {
    const std::string sParams = Write(std::string(c.pName) + ".params", c.sText);
    const std::string sDump = Path(std::string("dump-") + c.pName);
    std::vector<std::string> aArgs = {sParams,          "-n",  "1",  "-s",         "8x8",
                                      "--dump-texture", sDump, "-o", Path("b.png")};
    aArgs.insert(aArgs.end(), c.aExtra.begin(), c.aExtra.end());
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(c.nExit, aArgs, outcome);
    std::vector<std::string> aWarnings;
    for (const std::string& sLine : vexhosttest::NonEmptyLines(outcome.sErr)) {
      if (Has(sLine, "warning")) aWarnings.push_back(sLine);
    }
    ASSERT_EQ(aWarnings.size(), c.nWarnings) << c.pName << ":\n" << outcome.sErr;
    if (c.nWarnings == 1) {
      EXPECT_TRUE(Has(aWarnings[0], "UTF-8 byte order mark")) << aWarnings[0];
      EXPECT_TRUE(Has(aWarnings[0], sParams)) << aWarnings[0];
    }
    if (c.nWidth != 0) {
      const vexImage texture = vexPng_Read(sDump + "/update-0001.png");
      EXPECT_EQ(texture.nWidth, c.nWidth) << c.pName;
      EXPECT_EQ(texture.nHeight, 16u) << c.pName;
    } else {
      EXPECT_TRUE(Has(outcome.sErr, "UTF-16")) << outcome.sErr;
    }
  }
}
