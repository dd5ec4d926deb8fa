// --trace: every call the module makes into the host, one line each, in order, with frame
// marks and D3DX headings as `#` remarks; --trace-stable makes the file reproducible.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "vexHostFixture.h"
#include "vexPlasmaBatch.h"

namespace {

using vexhosttest::Outcome;
using vexhosttest::RunVexhost;

class VexhostTrace : public VexhostTest {
 protected:
  // The lines as written, call numbers included.
  static std::vector<std::string> RawLines(const std::string& sText) {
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
  // The call number a line starts with ("12: "), or 0 for a remark.
  static int CallNumber(const std::string& s) {
    static const std::regex kNumber("^([1-9][0-9]*): ");
    std::smatch match;
    return std::regex_search(s, match, kNumber) ? std::stoi(match[1].str()) : 0;
  }
  // The lines without their call numbers.
  static std::vector<std::string> Lines(const std::string& sText) {
    std::vector<std::string> aLines = RawLines(sText);
    for (std::string& s : aLines) {
      if (CallNumber(s) > 0) s.erase(0, s.find(": ") + 2);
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
  // A remark of the host's: a frame mark or the heading of a group of calls.
  static bool IsRemark(const std::string& s) { return s.rfind("# ", 0) == 0; }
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

  // Calls, remarks, and the calls under a heading, indented.
  for (const std::string& s : aLines) {
    EXPECT_TRUE(IsTraceLine(s) || IsRemark(s) ||
                (s.rfind("  ", 0) == 0 && IsTraceLine(s.substr(2))))
        << s;
  }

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
  const std::vector<std::string> aExpected = vextest::PlasmaBatchCalls(
      sHandle, {"IDirect3DDevice8::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2) = D3D_OK"});

  std::vector<std::vector<std::string>> aBatches;
  for (std::size_t i = 0; i < aLines.size(); ++i) {
    if (aLines[i] != aExpected.front()) continue;
    std::vector<std::string> aBatch;
    for (std::size_t j = i; j < aLines.size() && aBatch.size() < aExpected.size(); ++j) {
      if (aLines[j].rfind("vex3DAPI_GetDevice() = ", 0) != 0) aBatch.push_back(aLines[j]);
    }
    aBatches.push_back(aBatch);
  }
  // Frames the host draws before the module's first update count too, so there are at least
  // as many as asked for.
  EXPECT_GE(Count(aLines, "# frame "), 3u);
  ASSERT_EQ(aBatches.size(), Count(aLines, "# frame ")) << "one batch per frame";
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
  EXPECT_GE(Count(aLines, "# frame "), 2u);
  ASSERT_EQ(aDraws.size(), 6u * Count(aLines, "# frame ")) << "six faces in each frame";
  for (std::size_t i = 0; i < aDraws.size(); ++i) {
    EXPECT_EQ(aDraws[i], "IDirect3DDevice8::DrawPrimitive(D3DPT_TRIANGLELIST, " +
                             std::to_string(6 * (i % 6)) + ", 2) = D3D_OK");
  }
  EXPECT_EQ(Count(aLines, "vex3DAPI_SetAlphaBlendEnabled(1) = 0"), aDraws.size())
      << "a batch per face";
}

TEST_F(VexhostTrace, FramesAreMarkedInOrderBeforeTheirCalls) {
  const std::string sParams =
      Write("p.params", "width = 16;\nheight = 16;\nPaletteFromFile = pal.tga 1;\n");
  const std::vector<std::string> aArgs = {sParams, "-n", "4",       "-s",
                                          "32x32", "-q", "-o",      Path("a.png"),
                                          "--fps", "25", "--trace", Path("t.txt")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  const std::vector<std::string> aLines = Lines(vexhosttest::ReadFile(Path("t.txt")));
  std::vector<std::size_t> aAt;
  for (std::size_t i = 0; i < aLines.size(); ++i)
    if (aLines[i].rfind("# frame ", 0) == 0) aAt.push_back(i);
  // Frame k (from 1) at k / 25 s; the host may draw frames before the module's first update,
  // so there can be more than were asked for, but never fewer.
  ASSERT_GE(aAt.size(), 4u);
  for (std::size_t k = 1; k <= aAt.size(); ++k) {
    char aExpected[64];
    std::snprintf(aExpected, sizeof aExpected, "# frame %zu t=%g", k, static_cast<double>(k) / 25);
    const std::string& sMark = aLines[aAt[k - 1]];
    EXPECT_TRUE(sMark == aExpected || sMark == std::string(aExpected) + " not shown (pre-roll)")
        << sMark;
  }
  EXPECT_EQ(aLines[aAt[0]].rfind("# frame 1 t=0.04", 0), 0u);
  // Each frame's one batch comes after its own mark and before the next one.
  aAt.push_back(aLines.size());
  for (std::size_t k = 0; k + 1 < aAt.size(); ++k) {
    const std::vector<std::string> aFrame(aLines.begin() + aAt[k], aLines.begin() + aAt[k + 1]);
    EXPECT_EQ(Count(aFrame, "vex3DAPI_SetAlphaBlendEnabled(1) = 0"), 1u) << aLines[aAt[k]];
    EXPECT_EQ(Count(aFrame, "IDirect3DDevice8::DrawIndexedPrimitive("), 1u) << aLines[aAt[k]];
  }
  // Creation comes before the first mark, destruction after the last.
  EXPECT_GE(Count(std::vector<std::string>(aLines.begin(), aLines.begin() + aAt[0]),
                  "vex3DAPI_CreateTextureFromMemory("),
            1u);
  EXPECT_EQ(Count(std::vector<std::string>(aLines.begin() + aAt[aAt.size() - 2], aLines.end()),
                  "vex3DAPI_DestroyTexture("),
            1u);
}

TEST_F(VexhostTrace, StableTracesMatchAcrossFoldersWhilePlainOnesShowAddresses) {
  // The same parameters, run from two different working folders.
  const std::string sParams = Write("p.params",
                                    "width = 16;\nheight = 16;\nmipmaps = 1;\n"
                                    "PaletteFromFile = pal.tga 1;\n");
  std::filesystem::create_directories(Path("one"));
  std::filesystem::create_directories(Path("two/deeper"));
  std::vector<std::string> aTexts;
  for (const char* pMode : {"--trace-stable", ""}) {
    for (const std::string& sCwd : {Path("one"), Path("two/deeper")}) {
      std::vector<std::string> aArgs = {sParams, "-n", "2",     "-s",      "32x32",
                                        "-q",    "-o", "a.png", "--trace", "t.txt"};
      if (*pMode != '\0') aArgs.emplace_back(pMode);
      const Outcome outcome = RunVexhost(aArgs, sCwd);
      EXPECT_RUN(0, aArgs, outcome);
      aTexts.push_back(vexhosttest::ReadFile(sCwd + "/t.txt"));
    }
  }
  const std::regex address("0x[0-9a-f]{6,}");
  ASSERT_GT(aTexts[0].size(), 1000u);
  EXPECT_EQ(aTexts[0], aTexts[1]) << "stable traces differ";
  EXPECT_FALSE(std::regex_search(aTexts[0], address)) << "an address in the stable trace";
  EXPECT_NE(aTexts[0].find("vexMemLeak_Alloc(block#1, \"effects/effPlasma/effPlasma.cpp\""),
            std::string::npos)
      << aTexts[0].substr(0, 300);
  EXPECT_EQ(aTexts[0].find(VEX_SOURCE_DIR), std::string::npos) << "an absolute source path";

  // Plain traces print real addresses, which move between runs wherever the system
  // randomises them.
  EXPECT_TRUE(std::regex_search(aTexts[2], address)) << aTexts[2].substr(0, 300);
  EXPECT_NE(aTexts[2].find(VEX_SOURCE_DIR), std::string::npos);
  if (vexhosttest::ReadFile("/proc/sys/kernel/randomize_va_space").rfind("0", 0) != 0) {
    EXPECT_NE(aTexts[2], aTexts[3]);
  }
  // Everything else is the same: with the addresses blanked, plain equals plain.
  EXPECT_EQ(std::regex_replace(aTexts[2], address, "A"),
            std::regex_replace(aTexts[3], address, "A"));
}

TEST_F(VexhostTrace, MipFilterNamesTheTextureCallsItMakes) {
  const std::string sParams = Write("p.params",
                                    "width = 8;\nheight = 4;\nmipmaps = 1;\n"
                                    "PaletteFromFile = pal.tga 1;\n");
  const std::vector<std::string> aArgs = {
      sParams, "-n",          "1",       "-s",          "32x32",         "-q",
      "-o",    Path("a.png"), "--trace", Path("t.txt"), "--trace-stable"};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  const std::vector<std::string> aLines = Lines(vexhosttest::ReadFile(Path("t.txt")));
  std::size_t nHeading = aLines.size();
  for (std::size_t i = 0; i < aLines.size(); ++i) {
    if (aLines[i].rfind("# D3DXFilterTexture(", 0) == 0) {
      nHeading = i;
      break;
    }
  }
  ASSERT_LT(nHeading, aLines.size()) << "no filter heading";
  EXPECT_EQ(aLines[nHeading], "# D3DXFilterTexture(itexture#1, null, 0, D3DX_FILTER_BOX) = D3D_OK");
  // The interface it filters is the one the module asked for just before.
  ASSERT_GT(nHeading, 0u);
  EXPECT_EQ(aLines[nHeading - 1], "vex3DAPI_GetTextureInterface(texture#1) = itexture#1");
  // 8 x 4 has four levels: three steps, each locking the level above and the one below and
  // unlocking both, all of it under the heading.
  std::vector<std::string> aHeld;
  for (std::size_t i = nHeading + 1; i < aLines.size() && aLines[i].rfind("  ", 0) == 0; ++i)
    aHeld.push_back(aLines[i].substr(2));
  ASSERT_EQ(aHeld.size(), 2u + 3u * 6u);
  EXPECT_EQ(aHeld[0], "IDirect3DTexture8::GetType() = D3DRTYPE_TEXTURE");
  EXPECT_EQ(aHeld[1], "IDirect3DTexture8::GetLevelCount() = 4");
  EXPECT_EQ(aHeld[2],
            "IDirect3DTexture8::GetLevelDesc(0, &{D3DFMT_A8R8G8B8, D3DRTYPE_SURFACE, 0, "
            "D3DPOOL_MANAGED, 8x4}) = D3D_OK");
  EXPECT_EQ(Count(aHeld, "IDirect3DTexture8::LockRect("), 6u);
  EXPECT_EQ(Count(aHeld, "IDirect3DTexture8::UnlockRect("), 6u);
  EXPECT_EQ(aHeld.back(), "IDirect3DTexture8::UnlockRect(2) = D3D_OK");
}

TEST_F(VexhostTrace, PrerollFramesAreMarkedAndCallsAreNumberedWithinEachPart) {
  // speed = 25: the first image update comes a few frames in, after frames that are not shown.
  const std::string sParams = Write("p.params",
                                    "width = 16;\nheight = 16;\nspeed = 25;\n"
                                    "PaletteFromFile = pal.tga 1;\n");
  const std::vector<std::string> aArgs = {sParams, "-n",          "3",       "-s",         "32x32",
                                          "-o",    Path("a.png"), "--trace", Path("t.txt")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  const std::smatch match = [&] {
    std::smatch m;
    std::regex_search(outcome.sErr, m, std::regex("after ([0-9]+) unshown"));
    return m;
  }();
  ASSERT_FALSE(match.empty()) << outcome.sErr;
  const std::size_t nPreroll = std::stoul(match[1].str());
  ASSERT_GT(nPreroll, 0u);

  const std::vector<std::string> aRaw = RawLines(vexhosttest::ReadFile(Path("t.txt")));
  std::vector<std::string> aMarks;
  int nExpected = 1;
  std::size_t nLastLines = 0;
  for (const std::string& s : aRaw) {
    if (s.rfind("# frame ", 0) == 0 || s == "# shut-down") {
      aMarks.push_back(s);
      nExpected = 1;
      continue;
    }
    if (IsRemark(s)) continue;  // a D3DX heading: no number of its own
    EXPECT_EQ(CallNumber(s), nExpected) << s;
    ++nExpected;
    if (aMarks.empty()) ++nLastLines;
  }
  ASSERT_EQ(aMarks.size(), nPreroll + 3 + 1);
  for (std::size_t k = 0; k < nPreroll + 3; ++k) {
    const bool bPreroll = aMarks[k].find(" not shown (pre-roll)") != std::string::npos;
    EXPECT_EQ(bPreroll, k < nPreroll) << aMarks[k];
    EXPECT_EQ(aMarks[k].rfind("# frame " + std::to_string(k + 1) + " t=", 0), 0u) << aMarks[k];
  }
  EXPECT_EQ(aMarks.back(), "# shut-down");
  EXPECT_GT(nLastLines, 5u) << "set-up calls come before the first frame";
}

TEST_F(VexhostTrace, FrameRangeTracesOnlyThoseHostFramesAndStaysStable) {
  const std::string sParams = Write("p.params",
                                    "width = 16;\nheight = 16;\nspeed = 25;\n"
                                    "PaletteFromFile = pal.tga 1;\n");
  auto Run = [&](const std::string& sName, const std::vector<std::string>& aExtra) {
    std::vector<std::string> aArgs = {
        sParams, "-n",          "6",       "-s",        "32x32",         "-q",
        "-o",    Path("a.png"), "--trace", Path(sName), "--trace-stable"};
    aArgs.insert(aArgs.end(), aExtra.begin(), aExtra.end());
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
    return vexhosttest::ReadFile(Path(sName));
  };
  // A frame's part of the trace: its mark and the lines up to the next remark of a part.
  auto Part = [](const std::string& sText, const std::string& sMark) {
    const std::size_t nAt = sText.find(sMark);
    if (nAt == std::string::npos) return std::string();
    std::size_t nEnd = sText.find("\n# frame ", nAt + 1);
    if (nEnd == std::string::npos) nEnd = sText.find("\n# shut-down", nAt + 1);
    return sText.substr(nAt, nEnd - nAt);
  };
  auto Marks = [this](const std::string& sText) {
    std::vector<std::string> aMarks;
    for (const std::string& s : RawLines(sText)) {
      if (s.rfind("# frame ", 0) == 0) aMarks.push_back(s.substr(0, s.find(" t=")));
    }
    return aMarks;
  };
  const std::string sAll = Run("all.txt", {});
  const std::string sRange = Run("range.txt", {"--trace-frames", "3-4"});
  EXPECT_EQ(Marks(sRange), (std::vector<std::string>{"# frame 3", "# frame 4"}));
  EXPECT_EQ(Marks(Run("open.txt", {"--trace-frames", "5-"})).front(), "# frame 5");
  EXPECT_EQ(Marks(Run("open.txt", {"--trace-frames", "5-"})).size(), Marks(sAll).size() - 4);
  EXPECT_EQ(Marks(Run("one.txt", {"--trace-frames", "2"})), std::vector<std::string>{"# frame 2"});
  // The frames traced read as they do in the whole trace, set-up and shut-down included.
  for (const char* pMark : {"# frame 3 ", "# frame 4 ", "# shut-down"}) {
    const std::string sPart = Part(sAll, pMark);
    ASSERT_FALSE(sPart.empty()) << pMark;
    EXPECT_EQ(Part(sRange, pMark), sPart);
  }
  EXPECT_EQ(sRange.substr(0, sRange.find("\n# frame ")), sAll.substr(0, sAll.find("\n# frame ")));
  // And two runs give the same bytes.
  EXPECT_EQ(Run("again.txt", {"--trace-frames", "3-4"}), sRange);
}
