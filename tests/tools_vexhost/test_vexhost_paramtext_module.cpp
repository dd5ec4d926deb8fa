// The host's parameter editing against the module's reader: whatever vexParamText_Set writes,
// vexStringParams reads back as given, and every other setting reads as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxMemLeakControl.h"
#include "vexParamText.h"
#include "vexStringParams.h"

namespace {

// What the module's string getter reads for pKey in sText, or "<absent>".
std::string ModuleReads(std::string sText, const char* pKey) {
  // sText is a copy, so the reader gets a writable buffer of its own; for an empty text, &sText[0]
  // is the closing null. The list is deleted before returning, as the round-trip test counts live
  // blocks.
  vexStringParams* pList = new (__FILE__, __LINE__) vexStringParams(&sText[0]);
  EXPECT_NE(pList, nullptr);
  char aValue[vexStringParams::kValueBufferSize] = "";
  const int bFound = pList->GetString(pKey, aValue);
  delete pList;
  // The marker tells a missing key from one whose value is empty, which is among the values tried.
  return bFound ? std::string(aValue) : "<absent>";
}

TEST(ParamTextRoundTrip, SetThenTheModuleReadsTheValueBack) {
  // The last line of the last text has 900 + 9 = 909 characters, still short of the 999 at which a
  // line is cut, so a new key can be appended after it.
  const std::vector<std::string> aTexts = {
      "",
      "width = 1",
      "width = 1\n",
      "# comment\nWIDTH = 3 ; the first counts\nwidth = 4\nheight = 8\r\n",
      "height = 8;c\nwidth",
      "  width=\"x\"   ;  spaced\nspeed = 2",
      "PaletteFromFile = a.bmp 1\n" + std::string(900, ' ') + "speed = 3",
  };
  // Blanks at either end, a leading equals sign and an empty value are easily lost between writing
  // and reading. 511 characters is the longest value Set accepts.
  const std::vector<std::string> aValues = {"16",
                                            "0x10",
                                            "",
                                            " leading",
                                            "trailing ",
                                            "=starts",
                                            "a b.bmp 2",
                                            "x\ty",
                                            std::string(510, 'v'),
                                            std::string(511, 'w')};
  // width is not listed, as two of the three keys below edit it.
  const char* const aOthers[] = {"height", "speed", "PaletteFromFile", "#"};
  hxMemLeak_Reset();
  for (const std::string& sText : aTexts) {
    // newkey is in none of the texts, so it takes the appending path.
    for (const char* pKey : {"width", "Width", "newkey"}) {
      for (const std::string& sValue : aValues) {
        std::string sEdited = sText;
        std::string sError;
        const std::string sCase =
            "'" + sText.substr(0, 60) + "' " + pKey + " = '" + sValue.substr(0, 20) + "'";
        ASSERT_TRUE(vexParamText_Set(&sEdited, pKey, sValue, &sError)) << sCase << ": " << sError;
        EXPECT_EQ(ModuleReads(sEdited, pKey), sValue) << sCase << "\n" << sEdited;
        std::string sGot;
        EXPECT_TRUE(vexParamText_Get(sEdited, pKey, &sGot)) << sCase;
        EXPECT_EQ(sGot, sValue) << sCase;
        for (const char* pOther : aOthers) {
          EXPECT_EQ(ModuleReads(sEdited, pOther), ModuleReads(sText, pOther))
              << sCase << ": " << pOther << " changed";
        }
      }
    }
  }
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << hxMemLeak_Report();
}

TEST(ParamTextRoundTrip, GetAgreesWithTheModuleOnHandWrittenText) {
  // In the last text 995 spaces and the letters widt fill 999 characters, so the cut falls inside
  // the key.
  const std::vector<std::string> aTexts = {"width = 5",
                                           "WIDTH=\"  7 \" ; c",
                                           "width\t=\t=  9",
                                           "x = 1\n  width   ;",
                                           "widthx = 3",
                                           "width = 1\nwidth = 2",
                                           std::string(1200, 'a') + "\nwidth = 3",
                                           std::string(995, ' ') + "width = 3"};
  for (const std::string& sText : aTexts) {
    std::string sGot;
    const bool bFound = vexParamText_Get(sText, "width", &sGot);
    // The module's own reading is the expected value, so the table needs no results.
    EXPECT_EQ(bFound ? sGot : "<absent>", ModuleReads(sText, "width")) << sText.substr(0, 80);
  }
}

}  // namespace
