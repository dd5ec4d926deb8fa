// --trace: every call the module makes into the host, one line each, in order.
#include <cctype>
#include <string>
#include <vector>

#include "vexHostFixture.h"

namespace {

using vexhosttest::Outcome;
using vexhosttest::RunVexhost;

class VexhostTrace : public VexhostTest {
 protected:
  static std::vector<std::string> Lines(const std::string& sText) {
    std::vector<std::string> aLines;
    std::size_t nStart = 0;
    while (nStart < sText.size()) {
      const std::size_t nEnd = sText.find('\n', nStart);
      aLines.push_back(sText.substr(nStart, nEnd - nStart));
      if (nEnd == std::string::npos) break;
      nStart = nEnd + 1;
    }
    return aLines;
  }
  // `name(arguments) = result`, or `name(arguments)` for a call without a result; the name
  // may hold `::`.
  static bool IsTraceLine(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == ':')) {
      ++i;
    }
    if (i == 0 || i == s.size() || s[i] != '(') return false;
    if (s.back() == ')') return true;
    const std::size_t nResult = s.rfind(") = ");
    return nResult != std::string::npos && nResult > i && nResult + 4 < s.size();
  }
  static std::size_t Count(const std::vector<std::string>& aLines, const std::string& sStart) {
    std::size_t n = 0;
    for (const std::string& s : aLines) n += s.rfind(sStart, 0) == 0;
    return n;
  }
};

}  // namespace

TEST_F(VexhostTrace, OneBatchSetsStateDrawsAndRestoresInOrder) {
  const std::string sParams = Write("p.params",
                                    "width = 16;\nheight = 16;\nspeed = 25;\n"
                                    "PaletteFromFile = pal.tga 1;\n");
  const std::vector<std::string> aArgs = {
      sParams, "-n", "3",           "-s",      "32x32",
      "-q",    "-o", Path("a.png"), "--trace", Path("trace/calls.txt")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  const std::vector<std::string> aLines = Lines(vexhosttest::ReadFile(Path("trace/calls.txt")));
  ASSERT_GT(aLines.size(), 20u);

  for (const std::string& s : aLines) EXPECT_TRUE(IsTraceLine(s)) << s;

  // The first call comes from CreateEffect allocating the effect; the last ones from its
  // destruction, after every frame.
  EXPECT_EQ(aLines.front().rfind("vexMemLeak_Alloc(", 0), 0u) << aLines.front();
  EXPECT_NE(aLines.front().find("effPlasma.cpp"), std::string::npos) << aLines.front();
  EXPECT_EQ(aLines.back().rfind("vexMemLeak_Free(", 0), 0u) << aLines.back();
  EXPECT_EQ(Count(aLines, "vexConsole_ExecuteString(\"Kernel:ShowFPS 1\") = 0"), 1u);
  EXPECT_EQ(Count(aLines, "vexConsole_ExecuteString(\"Kernel:ShowFPS 0\") = 0"), 1u);
  EXPECT_GE(Count(aLines, "vexCreateFile(\"pal.tga\""), 1u) << "the palette is read through the "
                                                               "host's file layer";

  // The texture's handle as the creation wrote it: `&<handle>`.
  std::string sHandle;
  for (const std::string& s : aLines) {
    if (s.rfind("vex3DAPI_CreateTextureFromMemory(16, 16, \"a8r8g8b8\", 1, &", 0) == 0) {
      const std::size_t nAt = s.find('&') + 1;
      sHandle = s.substr(nAt, s.find(',', nAt) - nAt);
    }
  }
  ASSERT_FALSE(sHandle.empty()) << "no texture creation in the trace";

  // One batch, without the device look-ups that come between its calls.
  const std::vector<std::string> aExpected = {
      "vex3DAPI_SetAlphaBlendEnabled(1) = 0",
      "vex3DAPI_SetupBlending(5, 6) = 0",
      "vex3DAPI_SetupShading(0, 2, 0, 2, 2, 0, 2) = 0",
      "vex3DAPI_SetupShading(1, 2, 0, 1, 2, 0, 1) = 0",
      "vex3DAPI_SetTexFiltering(0, 2, 2, 2) = 0",
      "vex3DAPI_SetTexture(0, " + sHandle + ") = 0",
      "IDirect3DDevice8::SetPixelShader(0) = 0",
      "IDirect3DDevice8::DrawIndexedPrimitive(4, 0, 4, 0, 2) = 0",
      "vex3DAPI_SetTexture(0, null) = 0",
      "vex3DAPI_SetTexFiltering(0, 2, 2, 1) = 0",
      "vex3DAPI_SetupShading(0, 2, 0, 4, 2, 0, 4) = 0",
  };
  std::vector<std::vector<std::string>> aBatches;
  for (std::size_t i = 0; i < aLines.size(); ++i) {
    if (aLines[i] != aExpected.front()) continue;
    std::vector<std::string> aBatch;
    for (std::size_t j = i; j < aLines.size() && aBatch.size() < aExpected.size(); ++j) {
      if (aLines[j].rfind("vex3DAPI_GetDevice() = ", 0) != 0) aBatch.push_back(aLines[j]);
    }
    aBatches.push_back(aBatch);
  }
  ASSERT_EQ(aBatches.size(), 3u) << "one batch per frame";
  for (const auto& aBatch : aBatches) EXPECT_EQ(aBatch, aExpected);
}

TEST_F(VexhostTrace, CubeDrawsEachFaceWithoutIndicesAndTraceCanGoToStdout) {
  const std::string sParams = Write("p.params",
                                    "width = 16;\nheight = 16;\n"
                                    "PaletteFromFile = pal.tga 1;\n");
  const std::vector<std::string> aArgs = {sParams, "--scene",     "cube",    "-n",
                                          "2",     "-s",          "32x32",   "-q",
                                          "-o",    Path("a.png"), "--trace", "-"};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  const std::vector<std::string> aLines = Lines(outcome.sOut);
  EXPECT_EQ(Count(aLines, "IDirect3DDevice8::DrawIndexedPrimitive("), 0u);
  std::vector<std::string> aDraws;
  for (const std::string& s : aLines) {
    if (s.rfind("IDirect3DDevice8::DrawPrimitive(", 0) == 0) aDraws.push_back(s);
  }
  ASSERT_EQ(aDraws.size(), 12u) << "six faces in each of two frames";
  for (std::size_t i = 0; i < aDraws.size(); ++i) {
    EXPECT_EQ(aDraws[i],
              "IDirect3DDevice8::DrawPrimitive(4, " + std::to_string(6 * (i % 6)) + ", 2) = 0");
  }
  EXPECT_EQ(Count(aLines, "vex3DAPI_SetAlphaBlendEnabled(1) = 0"), 12u) << "a batch per face";
}
