// Parameter text: line splitting, key search and the getters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hxMemLeakControl.h"
#include "vexHeapControl.h"
#include "vexStringParams.h"

namespace {

// Owns a parameter list over a text, as the effect does.
struct Params {
  explicit Params(std::string sText) : m_sText(std::move(sText)) {
    m_pList = new (__FILE__, __LINE__) vexStringParams(&m_sText[0]);
  }
  explicit Params(std::nullptr_t) { m_pList = new (__FILE__, __LINE__) vexStringParams(nullptr); }
  ~Params() { delete m_pList; }
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;
  vexStringParams* operator->() { return m_pList; }

  // The value FindParam gives for sName, or "<absent>".
  std::string Find(const char* pName) {
    char aValue[vexStringParams::kValueBufferSize];
    std::memset(aValue, 'Z', sizeof aValue);
    return m_pList->FindParam(pName, aValue) < 0 ? "<absent>" : std::string(aValue);
  }

  std::string m_sText;
  vexStringParams* m_pList = nullptr;
};

class StringParams : public ::testing::Test {
 protected:
  void SetUp() override {
    hxMemLeak_Reset();
    vexHeap_FailAllocation(0);
  }
  void TearDown() override {
    vexHeap_FailAllocation(0);
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << hxMemLeak_Report();
  }
};

}  // namespace

TEST_F(StringParams, LinesGiveKeysAndValues) {
  const std::string Q = "\"";
  const struct {
    std::string sLine, sKey, sValue;
  } aRows[] = {
      {"width = 128", "width", "128"},
      {"width=128;", "width", "128"},
      {"  height\t=\t64 ; comment", "height", "64"},
      {"PaletteFromFile = " + Q + "pal.bmp 3" + Q + ";", "PaletteFromFile", "pal.bmp 3"},
      {"name = " + Q + "a b" + Q + "  ", "name", "a b"},
      {"a = b = c", "a", "b = c"},
      {"a==b", "a", "b"},
      {"key", "key", ""},
      {"key=", "key", ""},
      {"key   ", "key", ""},
      {"=value", "", "value"},
      {"k = v\r", "k", "v"},
      {"k = " + Q + "a;b" + Q, "k", "a"},
      {"k = " + Q + " a " + Q, "k", " a "},
      {"k = " + Q + "a" + Q + " b", "k", "a\" b"},
      {Q + "k" + Q + " = v", "\"k\"", "v"},
      {"k v w", "k", "v w"},
      {"; comment", ";", "comment"},
      {"# x = 1", "#", "x = 1"},
      {"k = \xE9t\xE9\xA0", "k", "\xE9t\xE9\xA0"},  // high bytes are never white space
  };
  for (const auto& row : aRows) {
    // The line under test follows a line with another key, so the search has to pass it.
    Params params("other = 1\n" + row.sLine);
    EXPECT_EQ(params.Find(row.sKey.c_str()), row.sValue) << "line [" << row.sLine << "]";
    EXPECT_EQ(params->FindParam(row.sKey.c_str(), std::vector<char>(512).data()), 1)
        << "line [" << row.sLine << "]";
  }
}

TEST_F(StringParams, SearchRules) {
  Params params("Speed = 1\nwidth = 2\nSPEED = 3\n\nx=4");
  EXPECT_EQ(params->m_nLines, 5);
  EXPECT_EQ(params.Find("speed"), "1") << "the first of two lines with one key wins";
  EXPECT_EQ(params.Find("sPeEd"), "1");
  EXPECT_EQ(params.Find("WIDTH"), "2");
  EXPECT_EQ(params.Find("widt"), "<absent>");
  EXPECT_EQ(params.Find("widthx"), "<absent>");
  char aValue[512];
  EXPECT_EQ(params->FindParam("", aValue), 3) << "an empty name finds the blank line";

  Params leadingEquals("a = 1\n= 5\n");
  EXPECT_EQ(leadingEquals->FindParam("", aValue), 1);
  EXPECT_STREQ(aValue, "5");
}

TEST_F(StringParams, NullAndEmptyTexts) {
  const long nCommentsBefore = static_cast<long>(hxMemLeak_Comments().size());
  Params none(nullptr);
  EXPECT_EQ(none->m_nLines, 0);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 1) << "only the object itself";
  EXPECT_EQ(static_cast<long>(hxMemLeak_Comments().size()), nCommentsBefore)
      << "a null text must not reach the tracker";
  char aText[512] = "keep";
  int nInt = 7;
  DWORD nLong = 7;
  float fFloat = 7.0f;
  EXPECT_EQ(none->GetString("a", aText), 0);
  EXPECT_EQ(none->GetInt("a", &nInt), 0);
  EXPECT_EQ(none->GetLong("a", &nLong), 0);
  EXPECT_EQ(none->GetFloat("a", &fFloat), 0);
  EXPECT_EQ(none->FindParam("", aText), -1);
  EXPECT_STREQ(aText, "keep");
  EXPECT_EQ(nInt, 7);
  EXPECT_EQ(nLong, 7u);
  EXPECT_EQ(fFloat, 7.0f);

  Params empty("");
  EXPECT_EQ(empty->m_nLines, 1);
  EXPECT_EQ(empty.Find(""), "");
  EXPECT_EQ(empty.Find("a"), "<absent>");
}

TEST_F(StringParams, TextIsAttachedToTheTrackerReport) {
  Params params("speed = 25;\nwidth = 64;");
  const std::vector<std::string> aComments = hxMemLeak_Comments();
  ASSERT_FALSE(aComments.empty());
  EXPECT_EQ(aComments.back(), "speed = 25;\nwidth = 64;");
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 1 + 1 + 2) << "object, line array, two lines";
}

TEST_F(StringParams, Getters) {
  Params params(
      "hex = 0x1F\ndec = 31\nupper = 0X1F\nbare = 0x\nbad = 0xg\nneg = -1\nbig = 0xFFFFFFFF\n"
      "sign = 0x-1\nspace = 0x 1F\ntwice = 0x0x1F\n"
      "i1 = 12abc\ni2 = 2.5\ni3 = 0x1F\nf1 = 3.25\nf2 = 128\nf3 = abc\n"
      "s = \"a\" b\nplain = hello world;");
  const struct {
    const char* pKey;
    DWORD nExpected;
  } aLongs[] = {{"hex", 31},          {"dec", 31},          {"upper", 0},
                {"neg", 0xFFFFFFFFu}, {"big", 0xFFFFFFFFu}, {"twice", 0}};
  for (const auto& row : aLongs) {
    DWORD nValue = 12345;
    EXPECT_EQ(params->GetLong(row.pKey, &nValue), 1) << row.pKey;
    EXPECT_EQ(nValue, row.nExpected) << row.pKey;
  }
  for (const char* pKey : {"bare", "bad", "sign", "space"}) {
    DWORD nValue = 12345;
    EXPECT_EQ(params->GetLong(pKey, &nValue), 1) << pKey;
    EXPECT_EQ(nValue, 12345u) << pKey << ": no hex digit must leave the output as it was";
  }
  // The 32-bit output must be written as 32 bits: its neighbours stay untouched.
  DWORD aGuarded[3] = {0xAAAAAAAAu, 0, 0xBBBBBBBBu};
  EXPECT_EQ(params->GetLong("big", &aGuarded[1]), 1);
  EXPECT_EQ(aGuarded[0], 0xAAAAAAAAu);
  EXPECT_EQ(aGuarded[1], 0xFFFFFFFFu);
  EXPECT_EQ(aGuarded[2], 0xBBBBBBBBu);

  const struct {
    const char* pKey;
    int nExpected;
  } aInts[] = {{"i1", 12}, {"i2", 2}, {"i3", 0}, {"dec", 31}};
  for (const auto& row : aInts) {
    int nValue = -99;
    EXPECT_EQ(params->GetInt(row.pKey, &nValue), 1) << row.pKey;
    EXPECT_EQ(nValue, row.nExpected) << row.pKey;
  }

  const struct {
    const char* pKey;
    float fExpected;
  } aFloats[] = {{"f1", 3.25f}, {"f2", 128.0f}, {"f3", 0.0f}};
  for (const auto& row : aFloats) {
    float fValue = -99.0f;
    EXPECT_EQ(params->GetFloat(row.pKey, &fValue), 1) << row.pKey;
    EXPECT_EQ(fValue, row.fExpected) << row.pKey;
  }

  char aOut[512];
  EXPECT_EQ(params->GetString("s", aOut), 1);
  EXPECT_STREQ(aOut, "a") << "the copy is cut at its last quote";
  EXPECT_EQ(params->GetString("plain", aOut), 1);
  EXPECT_STREQ(aOut, "hello world");
  std::strcpy(aOut, "untouched");
  EXPECT_EQ(params->GetString("missing", aOut), 0);
  EXPECT_STREQ(aOut, "untouched");
}

// Where long is 32 bits a number that does not fit cannot come out as a smaller one: decimal
// values are held at LONG_MAX / LONG_MIN as a 32-bit atol holds them, hexadecimal ones at
// 0xFFFFFFFF. Values in range read as before.
TEST_F(StringParams, LongValuesBeyond32Bits) {
  const struct {
    const char* pValue;
    DWORD nExpected;
  } aRows[] = {
      {"4294967360", 0x7FFFFFFFu},  // 2^32 + 64, which once wrapped to 64
      {"2147483647", 0x7FFFFFFFu},  // LONG_MAX itself
      {"2147483648", 0x7FFFFFFFu},  // one past
      {"99999999999999999999999", 0x7FFFFFFFu},
      {"-2147483648", 0x80000000u},  // LONG_MIN itself
      {"-2147483649", 0x80000000u},  // one below
      {"-99999999999999999999999", 0x80000000u},
      {"+64", 64u},
      {"256 pixels", 256u},
      {"0x100000010", 0xFFFFFFFFu},  // 2^32 + 16, which once wrapped to 16
      {"0x123456789ABCDEF0", 0xFFFFFFFFu},
      {"0xFFFFFFFF", 0xFFFFFFFFu},
      {"0x0000000000100", 0x100u},  // leading zeros are not beyond 32 bits
      {"0x8000000", 0x8000000u},
      {"0xAbC", 0xABCu},
  };
  for (const auto& row : aRows) {
    Params params(std::string("n = ") + row.pValue);
    DWORD nValue = 12345;
    EXPECT_EQ(params->GetLong("n", &nValue), 1) << row.pValue;
    EXPECT_EQ(nValue, row.nExpected) << row.pValue;
  }
}

TEST_F(StringParams, CrLfTextsReadAsLfTexts) {
  const std::string sLf = "width = 256;\nheight=64\n  speed\t= 2.5 ; fast\nname = \"a b\"\nempty\n";
  std::string sCrLf;
  for (char c : sLf) sCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Params lf(sLf), crlf(sCrLf);
  for (const char* pKey : {"width", "height", "speed", "name", "empty", ""}) {
    EXPECT_EQ(crlf.Find(pKey), lf.Find(pKey)) << "key [" << pKey << "]";
  }
  EXPECT_EQ(crlf.Find("name"), "a b");
}

TEST_F(StringParams, LastLineIsCutAt999) {
  const std::string sLong(1204, 'v');
  Params params("a = 1\nk=" + sLong);
  EXPECT_EQ(std::strlen(params->m_ppLines[1]), 999u);
  EXPECT_EQ(std::string(params->m_ppLines[1]), ("k=" + sLong).substr(0, 999));
  // Only the last line is cut; earlier lines keep their length.
  Params early("k=" + sLong + "\nlast");
  EXPECT_EQ(std::strlen(early->m_ppLines[0]), 1206u);
}

TEST_F(StringParams, LongKeysAndValuesAreCut) {
  const std::string sKey300(300, 'k');
  const std::string sValue700(700, 'v');
  // Long lines before the one looked for must not overrun the buffers either.
  Params params(sKey300 + " = " + sValue700 + "\nx = " + sValue700 + "\ny = 1\n" + sKey300);
  char aValue[512 + 16];
  std::memset(aValue, '#', sizeof aValue);
  EXPECT_EQ(params->FindParam("y", aValue), 2);
  EXPECT_STREQ(aValue, "1");
  EXPECT_EQ(params->FindParam("x", aValue), 1);
  EXPECT_EQ(std::strlen(aValue), 511u);
  EXPECT_EQ(aValue[512], '#') << "nothing written past the 512-byte value";
  // A key is compared as cut to 255 characters.
  EXPECT_EQ(params.Find(sKey300.substr(0, 255).c_str()), sValue700.substr(0, 511));
  EXPECT_EQ(params.Find(sKey300.c_str()), "<absent>");
  // The cut comes before trimming: 511 characters of value, then trailing blanks go.
  Params blanks("k = " + std::string(505, 'a') + std::string(10, ' ') + "b");
  EXPECT_EQ(blanks.Find("k"), std::string(505, 'a'));

  char aOut[512];
  EXPECT_EQ(params->GetString("x", aOut), 1);
  EXPECT_EQ(std::strlen(aOut), 511u);
}

TEST_F(StringParams, LargeTexts) {
  std::string sText;
  for (int n = 0; n < 200000; ++n)
    sText += "key" + std::to_string(n) + " = " + std::to_string(n) + ";\n";
  ASSERT_GT(sText.size(), 3u * 1024 * 1024);
  sText += "last = end";
  Params params(sText);
  EXPECT_EQ(params->m_nLines, 200001);
  EXPECT_EQ(params.Find("KEY199999"), "199999");
  EXPECT_EQ(params.Find("last"), "end");

  // One line with no line feed at all: the whole text is the last line.
  Params single(std::string("width = 64") + std::string(5000, ' ') + "x");
  EXPECT_EQ(single->m_nLines, 1);
  EXPECT_EQ(single.Find("width"), "64");
}

// Fail each allocation of construction in turn: the object must stay usable, keep the lines
// it built and leak nothing.
TEST_F(StringParams, EveryFailedAllocationLeavesAConsistentObject) {
  const std::string sText = "a = 1\nb = 2\nc = 3";
  // Allocation 1 is the object, 2 the line array, 2 + k the k-th line.
  for (int nFail = 2; nFail <= 5; ++nFail) {
    std::string sCopy = sText;
    auto* pList = new (__FILE__, __LINE__) vexStringParams(&sCopy[0]);
    ASSERT_NE(pList, nullptr);
    vexHeap_FailAllocation(nFail);
    auto* pFailing = new (__FILE__, __LINE__) vexStringParams(&sCopy[0]);
    vexHeap_FailAllocation(0);
    ASSERT_NE(pFailing, nullptr);
    const int nExpectedLines = nFail <= 3 ? 0 : nFail - 3;
    EXPECT_EQ(pFailing->m_nLines, nExpectedLines) << "failing allocation " << nFail;
    char aValue[512];
    const char* aKeys[] = {"a", "b", "c"};
    for (int k = 0; k < 3; ++k) {
      const int nFound = pFailing->FindParam(aKeys[k], aValue);
      EXPECT_EQ(nFound, k < nExpectedLines ? k : -1) << "failing allocation " << nFail;
      if (nFound >= 0) {
        EXPECT_EQ(aValue[0], '1' + k);
      }
    }
    // Only an object that holds every line says so.
    EXPECT_EQ(pList->m_bComplete, 1);
    EXPECT_EQ(pFailing->m_bComplete, 0) << "failing allocation " << nFail;
    delete pFailing;
    delete pList;
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << "failing allocation " << nFail;
  }
  EXPECT_EQ(Params(nullptr)->m_bComplete, 1) << "a null text has no lines to lose";
  // The object itself can fail too: the caller gets null and nothing is constructed.
  std::string sCopy = sText;
  vexHeap_FailAllocation(1);
  EXPECT_EQ(new (__FILE__, __LINE__) vexStringParams(&sCopy[0]), nullptr);
}
