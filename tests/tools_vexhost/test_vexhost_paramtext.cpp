// The host's view of parameter text: the module's description, the warnings given before a
// run, and setting and reading one key by the module's line rules.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vexParamText.h"

namespace {

// The description a plasma-like module gives.
const char* const kDescription =
    "width\tlong\t-\ttexture width\n"
    "height\tlong\t-\ttexture height\n"
    "mipmaps\tint\t-\tmip chain\n"
    "speed\tfloat\tspeed\tupdates per two time units\n"
    "PaletteFromFile\tstring\tpalette\tFILE N\n";

// Uses EXPECT_TRUE because googletest's ASSERT macros return without a value and cannot stand in a
// function that returns one. After a failed parse the caller still runs, with whatever the list
// holds.
std::vector<vexParamInfo> Infos() {
  std::vector<vexParamInfo> aInfos;
  std::string sError;
  EXPECT_TRUE(vexParamInfo_Parse(kDescription, &aInfos, &sError)) << sError;
  return aInfos;
}

// Ends each line with a newline, so an empty list gives an empty string and a failed comparison
// shows all the lines at once.
std::string Joined(const std::vector<std::string>& aLines) {
  std::string s;
  for (const std::string& sLine : aLines) s += sLine + "\n";
  return s;
}

TEST(VexhostParamText, DescriptionParsesAndFindsKeysAsTheModuleComparesThem) {
  const std::vector<vexParamInfo> aInfos = Infos();
  // One entry for each line of kDescription, in its order, so index 3 is speed. ASSERT stops the
  // test before a shorter list is indexed out of range.
  ASSERT_EQ(aInfos.size(), 5u);
  EXPECT_EQ(aInfos[3].sKey, "speed");
  EXPECT_EQ(aInfos[3].sGetter, "float");
  EXPECT_EQ(aInfos[3].sHelp, "updates per two time units");
  ASSERT_NE(vexParamInfo_FindKey(aInfos, "WIDTH"), nullptr);
  EXPECT_EQ(vexParamInfo_FindKey(aInfos, "WIDTH")->sKey, "width");
  EXPECT_EQ(vexParamInfo_FindKey(aInfos, "widt"), nullptr);
  ASSERT_NE(vexParamInfo_FindRole(aInfos, "palette"), nullptr);
  EXPECT_EQ(vexParamInfo_FindRole(aInfos, "palette")->sKey, "PaletteFromFile");
  EXPECT_EQ(vexParamInfo_FindRole(aInfos, "zoom"), nullptr);

  struct Bad {
    const char* pText;
    const char* pPhrase;
  };
  // Each row breaks one rule: too few fields, an unknown getter, an unknown role, a key repeated
  // in another case, white space in a key, one role given to two keys. The second row is faulty
  // only in its second line, so the message has to name the right line.
  const Bad aBad[] = {
      {"width\tlong\t-\n", "line 1"},
      {"width\tlong\t-\thelp\nheight\tdouble\t-\thelp\n", "line 2"},
      {"width\tlong\tsize\thelp\n", "role"},
      {"width\tlong\t-\ta\nWIDTH\tint\t-\tb\n", "twice"},
      {"my key\tint\t-\thelp\n", "key"},
      {"a\tstring\tpalette\th\nb\tstring\tpalette\th\n", "two keys"},
  };
  for (const Bad& bad : aBad) {
    std::vector<vexParamInfo> aInfosOut;
    std::string sError;
    EXPECT_FALSE(vexParamInfo_Parse(bad.pText, &aInfosOut, &sError)) << bad.pText;
    EXPECT_NE(sError.find(bad.pPhrase), std::string::npos) << bad.pText << "\n" << sError;
  }
  std::string sError;
  std::vector<vexParamInfo> aNone;
  // A null text is a failed parse, not an empty description.
  EXPECT_FALSE(vexParamInfo_Parse(nullptr, &aNone, &sError));
}

TEST(VexhostParamText, WarningsNameWhatTheEffectWouldMisread) {
  struct Case {
    std::string sText;
    std::vector<const char*> aPhrases;  // empty: no warning at all
  };
  // 4294967296 is 2^32, one more than 32 bits can hold; 0x100000000 is the same number, but the
  // hexadecimal form has its own message. The 600-character value passes the limit of 511, and
  // 1200 spaces push width beyond the 999 characters of a line. The last two rows mix comments, a
  // blank line, quotes, signs, an exponent and a CR LF ending, none of which may raise a warning.
  const Case aCases[] = {
      {"speed = abc", {"line 1", "speed = abc", "not a number", "reads 0"}},
      {"width = 0x", {"width = 0x", "no hexadecimal digit", "default"}},
      {"width = 0xG0", {"no hexadecimal digit"}},
      {"width = 12abc", {"width = 12abc", "reads 12", "'abc'"}},
      {"mipmaps = 1.5", {"reads 1", "'.5'"}},
      {"speed = 1,5", {"reads 1", "',5'"}},
      {"width = 4294967296", {"32-bit range", "2147483647"}},
      {"width = 0x100000000", {"more than 32 bits"}},
      {"height = 8\nwidht = 256", {"line 2", "'widht'", "did you mean width?"}},
      {"zoom = 2", {"'zoom'"}},
      {"width = 1\nWIDTH = 2", {"line 2", "given again", "line 1"}},
      {"PaletteFromFile = " + std::string(600, 'a'), {"longer than 511"}},
      {std::string(1200, ' ') + "width = 8", {"longer than 999"}},
      // What the effect reads whole.
      {"Width = 0x10 ; hex\nheight = -1\nspeed = 1e2\nmipmaps = +1\r\n", {}},
      {"# a comment line\n; another\n\nPaletteFromFile = \"a b.bmp 2\"", {}},
  };
  const std::vector<vexParamInfo> aInfos = Infos();
  for (const Case& row : aCases) {
    const std::vector<std::string> aWarnings = vexParamText_Warnings(row.sText, aInfos);
    if (row.aPhrases.empty()) {
      EXPECT_TRUE(aWarnings.empty()) << row.sText << "\n" << Joined(aWarnings);
      continue;
    }
    // Exactly one, so a fault is not reported twice: for widht, the hint must be in the same
    // warning as the complaint. ASSERT also guards aWarnings[0] below.
    ASSERT_EQ(aWarnings.size(), 1u) << row.sText << "\n" << Joined(aWarnings);
    for (const char* pPhrase : row.aPhrases) {
      EXPECT_NE(aWarnings[0].find(pPhrase), std::string::npos)
          << row.sText << "\n"
          << aWarnings[0] << "\nmissing: " << pPhrase;
    }
  }
  // "zoom" is near no key.
  EXPECT_EQ(vexParamText_Warnings("zoom = 2", aInfos)[0].find("did you mean"), std::string::npos);
}

// Unknown and repeated keys are each shown three times, then counted in one line; other
// warnings are not held back by them.
TEST(VexhostParamText, WarningsOfEachKindAreCappedAndTheRestCounted) {
  std::string sText = "width = 8\n";
  for (int n = 0; n < 5; ++n) sText += "zoom" + std::to_string(n) + " = 1\nWIDTH = 9\n";
  sText += "speed = abc\n";
  // The shown warnings follow the order of the text and the counts come last, each pointing to the
  // last line shown of its kind.
  const std::vector<std::string> aExpected = {
      "line 2: 'zoom0' is not a parameter the effect reads",
      "line 3: WIDTH is given again; the effect reads line 1 and ignores this one",
      "line 4: 'zoom1' is not a parameter the effect reads",
      "line 5: WIDTH is given again; the effect reads line 1 and ignores this one",
      "line 6: 'zoom2' is not a parameter the effect reads",
      "line 7: WIDTH is given again; the effect reads line 1 and ignores this one",
      "line 12: speed = abc: not a number; the effect reads 0",
      "and 2 more lines like line 6 (keys the effect does not read)",
      "and 2 more lines like line 7 (keys given again)",
  };
  EXPECT_EQ(Joined(vexParamText_Warnings(sText, Infos())), Joined(aExpected));
  // One more of a kind is "line", not "lines".
  EXPECT_EQ(vexParamText_Warnings("a\nb\nc\nd\n", Infos()).back(),
            "and 1 more line like line 3 (keys the effect does not read)");
}

// The warnings hash keys in folded form: two keys fold alike exactly when the module takes
// them for the same key (FindKey asks the module's own comparison).
TEST(VexhostParamText, FoldedKeysAgreeWithTheModulesComparison) {
  // Byte 0 is left out, as it would end a C string. Values from 128 up turn negative where char is
  // signed, so negative characters are compared too.
  for (int a = 1; a < 256; ++a) {
    const std::vector<vexParamInfo> aInfos = {
        {std::string(1, static_cast<char>(a)), "int", "-", "", ""}};
    for (int b = 1; b < 256; ++b) {
      const std::string sB(1, static_cast<char>(b));
      // Compares two truth values, so a pair fails when only one side takes the keys as equal,
      // whichever side that is.
      ASSERT_EQ(vexParamInfo_FindKey(aInfos, sB) != nullptr,
                vexParamText_FoldKey(aInfos[0].sKey) == vexParamText_FoldKey(sB))
          << a << " " << b;
    }
  }
}

TEST(VexhostParamText, TheBundledExampleGivesNoWarning) {
  std::ifstream file(VEX_SOURCE_DIR "/examples/plasma.params");
  // Without this check a missing file would read as empty text and could pass as an example
  // without warnings.
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(Joined(vexParamText_Warnings(text.str(), Infos())), "");
}

TEST(VexhostParamText, SetReplacesTheLineTheModuleReadsAndKeepsTheRest) {
  struct Case {
    const char* pBefore;
    const char* pKey;
    const char* pValue;
    const char* pAfter;
  };
  // The first matching line is edited and later ones stay. WIDTH=256 becomes WIDTH = 64: the key
  // keeps its spelling, while the blanks around the equals sign are made regular. Quotes, comments
  // and line endings are kept. An absent key is appended as a line of its own, after a newline if
  // the last line lacks one, or the two settings would run together.
  const Case aCases[] = {
      {"width = 256;   texture width\nheight = 8", "width", "64",
       "width = 64;   texture width\nheight = 8"},
      {"WIDTH=256", "width", "64", "WIDTH = 64"},
      {"width = 1\nwidth = 2\n", "width", "3", "width = 3\nwidth = 2\n"},
      {"width = 256\r\nheight = 8\r\n", "width", "32", "width = 32\r\nheight = 8\r\n"},
      {"width = \"1\"  ; c", "width", " 4", "width = \" 4\"  ; c"},
      {"height = 8", "width", "16", "height = 8\nwidth = 16\n"},
      {"height = 8\n", "width", "16", "height = 8\nwidth = 16\n"},
      {"", "width", "16", "width = 16\n"},
      {"width", "width", "2", "width = 2"},
  };
  for (const Case& row : aCases) {
    std::string sText = row.pBefore;
    std::string sError;
    ASSERT_TRUE(vexParamText_Set(&sText, row.pKey, row.pValue, &sError)) << row.pBefore << sError;
    EXPECT_EQ(sText, row.pAfter) << row.pBefore;
    // Get must undo the quoting: the quoted row returns 4 with its leading space but without the
    // quote marks.
    std::string sValue;
    ASSERT_TRUE(vexParamText_Get(sText, row.pKey, &sValue));
    EXPECT_EQ(sValue, row.pValue) << row.pBefore;
  }
  std::string sValue;
  EXPECT_FALSE(vexParamText_Get("height = 8\nwidthx = 1", "width", &sValue));
}

TEST(VexhostParamText, SetRefusesWhatTheModuleCouldNotReadBack) {
  struct Case {
    std::string sKey;
    std::string sValue;
    const char* pPhrase;
  };
  // A semicolon in a value would start a comment and a line break would start another setting, so
  // neither could be read back. The long rows are one past their limits: 256 for a key of at most
  // 255, 512 for a value of at most 511.
  const Case aCases[] = {
      {"", "1", "empty key"},
      {"my key", "1", "white space"},
      {"a=b", "1", "'='"},
      {"#width", "1", "comment"},
      {std::string(256, 'k'), "1", "255"},
      {"width", "1;2", "';'"},
      {"width", "1\n2", "line break"},
      {"width", "a\"b", "'\"'"},
      {"width", std::string(512, '1'), "511"},
  };
  for (const Case& row : aCases) {
    std::string sText = "width = 8\n";
    std::string sError;
    EXPECT_FALSE(vexParamText_Set(&sText, row.sKey, row.sValue, &sError)) << row.sKey;
    EXPECT_EQ(sText, "width = 8\n") << "unchanged on failure";
    EXPECT_NE(sError.find(row.pPhrase), std::string::npos) << row.sKey << "\n" << sError;
  }
  // Appending after a last line the module cuts would change that line's reading.
  std::string sText = std::string(1200, ' ') + "height = 8";
  // The text is one line of 1210 characters with no line break, past the 999 that a line may have.
  std::string sError;
  EXPECT_FALSE(vexParamText_Set(&sText, "width", "8", &sError));
}

}  // namespace

// The size a host renders the quad at: the texture's, as the module would read the keys with
// the roles width and height, their defaults when the text has no line.
TEST(ParamText, TextureSizeReadsTheSizeKeysAsTheModuleDoes) {
  std::vector<vexParamInfo> aInfos;
  std::string sError;
  // The keys are w and h, so the sizes can be found only by role; kDescription gives its size keys
  // none. The defaults are taken from the help text.
  ASSERT_TRUE(vexParamInfo_Parse("w\tlong\twidth\tdefault 128\nh\tint\theight\tdefault 64\n",
                                 &aInfos, &sError))
      << sError;
  struct Case {
    const char* pText;
    bool bKnown;
    unsigned nWidth, nHeight;
  };
  // 8192 is accepted and 8193 refused. In the second row h spoils the size: 0x20 is 32 as a long,
  // but 0x10 reads as 0 as an int. The last three rows leave h at its default of 64, so they are
  // refused because of w alone.
  const Case aCases[] = {
      {"w = 32\nh = 16", true, 32, 16},
      {"w = 0x20; hexadecimal as a long\nh = 0x10; 0 as an int", false, 0, 0},
      {"", true, 128, 64},
      {"w = 8192\nh = 1", true, 8192, 1},
      {"w = 8193", false, 0, 0},
      {"w = -4", false, 0, 0},
      {"w = 0x", false, 0, 0},
  };
  for (const Case& c : aCases) {
    unsigned nWidth = 0, nHeight = 0;
    EXPECT_EQ(vexParamText_TextureSize(c.pText, aInfos, &nWidth, &nHeight), c.bKnown) << c.pText;
    if (!c.bKnown) continue;
    EXPECT_EQ(nWidth, c.nWidth) << c.pText;
    EXPECT_EQ(nHeight, c.nHeight) << c.pText;
  }
  std::vector<vexParamInfo> aNoRoles;
  ASSERT_TRUE(vexParamInfo_Parse("w\tlong\t-\tdefault 128\n", &aNoRoles, &sError));
  unsigned nWidth = 0, nHeight = 0;
  // The text sets w, but without the width and height roles no size can be told.
  EXPECT_FALSE(vexParamText_TextureSize("w = 32", aNoRoles, &nWidth, &nHeight));
}
