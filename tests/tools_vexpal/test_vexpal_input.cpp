// vexpal's input side: the stop syntax it accepts, the malformed stop lists and command lines
// it rejects (status 2, one line on stderr, nothing written), write failures (status 1), and
// the hue and brightness variants of stop colours.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "vexTestFiles.h"
#include "vexpalErrors.h"
#include "vexpalRun.h"
#include "vexpalStop.h"
#include "vexpalTestRun.h"
#include "vexpalVary.h"

namespace {

using vexpaltest::RunResult;
using vexpaltest::RunVexpal;

// Gives a colour as '#' and eight lowercase hex digits, so {1, 2, 3, 4} becomes "#01020304". The
// tests compare these texts instead of the structs, so a failure prints both colours in readable
// form. Nine characters and the terminator fit the 16-byte buffer.
std::string Describe(const vexpalColour& c) {
  char aText[16];
  std::snprintf(aText, sizeof aText, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  return aText;
}

// Joins the stops in list order, so two texts are equal only when count, order, positions,
// channels and alpha flags all agree. The "(a)" mark separates a stop written with an alpha byte
// from one that got 255 by default: both can read "#ffffffff", but only the first has bHasAlpha
// set.
std::string Describe(const std::vector<vexpalStop>& aStops) {
  std::string s;
  for (const vexpalStop& stop : aStops)
    s += std::to_string(stop.nPosition) + ":" + Describe(stop.colour) +
         (stop.bHasAlpha ? "(a) " : " ");
  return s;
}

// A valid list without alpha that covers both ends. The command-line cases use it so that the
// option under test is the reason for the failure, not the stops.
constexpr const char* kGood = "0:#000000,255:#ffffff";

}  // namespace

TEST(VexpalParseStops, AcceptsTheDocumentedForms) {
  const struct {
    const char* pText;
    std::vector<vexpalStop> aExpected;
  } aCases[] = {
      {"0:#000000,255:#FFFFFF", {{0, {0, 0, 0, 255}, false}, {255, {255, 255, 255, 255}, false}}},
      // Spaces around stops and ':', no '#', mixed case, an alpha byte on one stop only.
      {" 0 : 102030 , 128:#a0B0c0 ,255 :#ffffff80 ",
       {{0, {0x10, 0x20, 0x30, 255}, false},
        {128, {0xa0, 0xb0, 0xc0, 255}, false},
        {255, {255, 255, 255, 0x80}, true}}},
      // A hard edge: the same position twice, in the order given.
      {"0:#000000,128:#ff0000,128:#00ff00,255:#ffffff",
       {{0, {0, 0, 0, 255}, false},
        {128, {255, 0, 0, 255}, false},
        {128, {0, 255, 0, 255}, false},
        {255, {255, 255, 255, 255}, false}}},
      // Leading zeros are still decimal.
      {"000:#00000000,0255:#01020304", {{0, {0, 0, 0, 0}, true}, {255, {1, 2, 3, 4}, true}}},
  };
  for (const auto& c : aCases) {
    std::vector<vexpalStop> aGot;
    // The vector is declared outside the macro so that the result outlives the guarded statement.
    // The parser reports errors by throwing; an exception here ends the test at once, because
    // there would be no list to compare.
    ASSERT_NO_THROW(aGot = vexpalParseStops(c.pText)) << c.pText;
    EXPECT_EQ(Describe(aGot), Describe(c.aExpected)) << c.pText;
  }
}

TEST(VexpalParseStops, MalformedListsExitTwoWithOneLineAndWriteNothing) {
  // Some rows depend on the order of the parser's checks. With ';' as separator the text is one
  // stop, whose colour "#000000;255:#ffffff" has the wrong length. "# 00000" has six characters
  // after '#', so it passes the length check and fails on the space. The 20-digit position does
  // not fit in 64 bits, yet must still be reported as out of range. Empty stops are counted from
  // 1, so ",," after the first stop names stop 2.
  const struct {
    const char* pStops;
    const char* pReason;  // part of the message
  } aCases[] = {
      {"", "empty"},
      {"   ", "empty"},
      {"0:#000000", "must cover 0 and 255"},
      {"1:#000000,255:#ffffff", "first stop is at 1"},
      {"0:#000000,254:#ffffff", "last stop is at 254"},
      {"0:#000000,256:#ffffff", "position 256 is outside 0..255"},
      {"0:#000000,1000:#ffffff", "position 1000 is outside 0..255"},
      {"0:#000000,99999999999999999999:#ffffff", "is outside 0..255"},
      {"-1:#000000,255:#ffffff", "not a whole number"},
      {"+0:#000000,255:#ffffff", "not a whole number"},
      {"0x0:#000000,255:#ffffff", "not a whole number"},
      {"1e2:#000000,255:#ffffff", "not a whole number"},
      {":#000000,255:#ffffff", "position is missing"},
      {"0#000000,255:#ffffff", "expected position:#RRGGBB"},
      {"0:#00000,255:#ffffff", "#RRGGBB or #RRGGBBAA"},
      {"0:#0000000,255:#ffffff", "#RRGGBB or #RRGGBBAA"},
      {"0:#000000000,255:#ffffff", "#RRGGBB or #RRGGBBAA"},
      {"0:,255:#ffffff", "#RRGGBB or #RRGGBBAA"},
      {"0:#00000g,255:#ffffff", "not hex"},
      {"0:# 00000,255:#ffffff", "not hex"},
      {"0:#000000,,255:#ffffff", "stop 2"},
      {"0:#000000,255:#ffffff,", "stop 3"},
      {",0:#000000,255:#ffffff", "stop 1"},
      {"0:#000000;255:#ffffff", "#RRGGBB or #RRGGBBAA"},
      {"0:#000000,200:#ffffff,100:#000000,255:#ffffff", "must not decrease"},
      {"0:#000000,9:#ff0000,9:#00ff00,9:#0000ff,255:#ffffff", "third time"},
  };
  vextest::TempFolder folder;
  const std::string sOutput = folder.Path() + "/out.tga";
  for (const auto& c : aCases) {
    // The list is passed as its own argument with no shell in between, so the empty and blank
    // texts reach the parser unchanged.
    const RunResult result = RunVexpal({"--stops", c.pStops, "-o", sOutput});
    EXPECT_EQ(result.nStatus, 2) << "stops \"" << c.pStops << "\", stderr: " << result.sErr;
    EXPECT_NE(result.sErr.find(c.pReason), std::string::npos)
        << "stops \"" << c.pStops << "\": got \"" << result.sErr << "\", expected it to contain \""
        << c.pReason << "\"";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(result.sErr.rfind("vexpal: ", 0), 0u) << result.sErr;
    EXPECT_EQ(std::count(result.sErr.begin(), result.sErr.end(), '\n'), 1)
        << "stops \"" << c.pStops << "\": " << result.sErr;
    EXPECT_EQ(result.sOut, "") << c.pStops;
    EXPECT_FALSE(std::filesystem::exists(sOutput)) << "stops \"" << c.pStops << "\" wrote a file";
    // The cases share one output path. Clearing it keeps a file written by one case from failing
    // those after it as well; removing a path that does not exist is not an error.
    std::filesystem::remove(sOutput);
  }
}

TEST(VexpalRun, BadCommandLinesExitTwoAndWriteErrorsExitOne) {
  vextest::TempFolder folder;
  const std::string sTga = folder.Path() + "/p.tga";
  const std::string sBmp = folder.Path() + "/p.bmp";
  const std::string sAlphaStops = "0:#00000000,255:#ffffffff";
  const std::string sFolderNamedTga = folder.Path() + "/folder.tga";
  // A folder whose name ends in .tga passes the check on the file ending, so the run gets as far
  // as writing and fails there, with status 1 instead of 2.
  std::filesystem::create_directory(sFolderNamedTga);
  // Each command line has one thing wrong. The bad --step values come with --rows and --vary,
  // since --step without --vary is an error of its own, tested further down. 65536 rows is one
  // more than the 16-bit height field of a TGA header can hold.
  const struct {
    std::vector<std::string> aArgs;
    int nStatus;
    const char* pReason;
  } aCases[] = {
      {{"-o", sTga}, 2, "give --stops or --preset"},
      {{"--stops", kGood}, 2, "nothing to write: -o FILE.bmp or -o FILE.tga"},
      {{"--stops", kGood, "-o", folder.Path() + "/p.png"}, 2, "must end in .bmp or .tga"},
      {{"--stops", kGood, "-o", folder.Path() + "/bmp"}, 2, "must end in .bmp or .tga"},
      {{"--stops", sAlphaStops, "-o", sBmp}, 2, "cannot hold alpha"},
      {{"--stops", kGood, "--alpha", "-o", sBmp}, 2, "cannot hold alpha"},
      {{"--stops", kGood, "--stops", kGood, "--rows", "1", "-o", sTga}, 2, "fewer than the 2"},
      {{"--stops", kGood, "--rows", "2", "--vary", "hue", "--step", "nan", "-o", sTga},
       2,
       "--step"},
      {{"--stops", kGood, "--rows", "2", "--vary", "dim", "--step", "inf", "-o", sTga},
       2,
       "--step"},
      {{"--stops", kGood, "--rows", "2", "--vary", "dim", "--step", "x", "-o", sTga}, 2, "--step"},
      {{"--stops", kGood, "--rows", "0", "-o", sTga}, 2, "--rows"},
      {{"--stops", kGood, "--rows", "65536", "-o", sTga}, 2, "--rows"},
      {{"--stops", kGood, "--rows", "two", "-o", sTga}, 2, "--rows"},
      {{"--stops", kGood, "--rows", "3", "--vary", "spin", "-o", sTga}, 2, "cycle, hue or dim"},
      {{"--stops", kGood, "--rows", "3", "--step", "30", "-o", sTga}, 2, "--step needs"},
      {{"--stops", kGood, "--preset", "fire", "-o", sTga}, 2, "excludes"},
      {{"--preset", "lava", "-o", sTga}, 2, "no such preset"},
      // One list per --stops: a second word is not taken as another row.
      {{"--stops", kGood, kGood, "-o", sTga}, 2, "takes only --preview"},
      {{"--stops", kGood, "-o", folder.Path() + "/missing/p.tga"}, 1, "No such file"},
      {{"--stops", kGood, "-o", sFolderNamedTga}, 1, "cannot write"},
  };
  for (const auto& c : aCases) {
    std::string sArgs;
    // Joined for the failure messages only; the run gets the separate arguments.
    for (const std::string& s : c.aArgs) sArgs += " " + s;
    const RunResult result = RunVexpal(c.aArgs);
    EXPECT_EQ(result.nStatus, c.nStatus) << sArgs << "\nstderr: " << result.sErr;
    EXPECT_NE(result.sErr.find(c.pReason), std::string::npos)
        << sArgs << ": got \"" << result.sErr << "\", expected it to contain \"" << c.pReason
        << "\"";
    EXPECT_EQ(std::count(result.sErr.begin(), result.sErr.end(), '\n'), 1) << sArgs;
    // Nothing is removed between these cases, so a file left by one is also reported for those
    // that follow.
    EXPECT_FALSE(std::filesystem::exists(sTga) || std::filesystem::exists(sBmp)) << sArgs;
  }
}

TEST(VexpalRun, HelpAndVersionGoToStandardOutput) {
  const RunResult help = RunVexpal({"--help"});
  EXPECT_EQ(help.nStatus, 0);
  for (const char* pWord : {"--stops", "--rows", "--vary", "--preset", "--alpha", "--output"})
    EXPECT_NE(help.sOut.find(pWord), std::string::npos) << "--help lacks " << pWord;
  EXPECT_EQ(help.sErr, "");

  // The space after the name tells this text from an error line, which starts with "vexpal: ". The
  // version itself is left open, so a new release does not break the test.
  const RunResult version = RunVexpal({"--version"});
  EXPECT_EQ(version.nStatus, 0);
  EXPECT_EQ(version.sOut.rfind("vexpal ", 0), 0u) << version.sOut;
}

// The executable itself, so that main hands the status back to the shell.
TEST(VexpalRun, ExecutableExitStatuses) {
  vextest::TempFolder folder;
  const std::string sVexpal = std::string(VEX_TEST_BIN_DIR) + "/vexpal";
  const struct {
    std::string sArgs;
    int nStatus;
  } aCases[] = {
      {"--stops '0:#000000,255:#ffffff' -o '" + folder.Path() + "/ok.bmp'", 0},
      {"--stops '0:#000000' -o '" + folder.Path() + "/bad.bmp'", 2},
      {"--stops '0:#000000,255:#ffffff' -o '" + folder.Path() + "/no/such/dir.bmp'", 1},
  };
  for (const auto& c : aCases) {
    // The single quotes keep paths with spaces in one piece, so the paths themselves must not
    // contain a single quote. Both output streams are discarded, as only the status counts here.
    const std::string sCommand = "'" + sVexpal + "' " + c.sArgs + " >/dev/null 2>&1";
    // std::system returns a wait status, not the exit code, so WIFEXITED has to hold before
    // WEXITSTATUS means anything. If the shell cannot find the program it exits with 127, which
    // matches none of the expected values.
    const int nRaw = std::system(sCommand.c_str());
    ASSERT_TRUE(WIFEXITED(nRaw)) << sCommand;
    EXPECT_EQ(WEXITSTATUS(nRaw), c.nStatus) << sCommand;
  }
  // A 54-byte header and one row of 256 pixels at 3 bytes: 822 bytes. A row of 768 bytes is
  // already a multiple of 4, so BMP adds no padding. file_size throws if the first case left no
  // file.
  EXPECT_EQ(std::filesystem::file_size(folder.Path() + "/ok.bmp"), 54u + 768u);
}

// The largest and smallest channel values must survive the turn. For c02000 the hue is 60 * 32 /
// 192 = 10 degrees; half a turn gives 190, where blue is the maximum, red the minimum and green
// 192 * 50 / 60 = 160, or a0. Negative angles and those beyond 360 wrap: -120 equals 240, and 900
// equals 180.
TEST(VexpalVary, HueTurnsKeepBrightnessSaturationAndAlpha) {
  const struct {
    vexpalColour in;
    double fDegrees;
    vexpalColour expected;
  } aCases[] = {
      {{255, 0, 0, 255}, 120, {0, 255, 0, 255}},
      {{255, 0, 0, 255}, 240, {0, 0, 255, 255}},
      {{255, 0, 0, 255}, -120, {0, 0, 255, 255}},
      {{255, 0, 0, 255}, 60, {255, 255, 0, 255}},
      // Half a turn: maximum and minimum swap channels, the middle one mirrors.
      {{0xc0, 0x20, 0x00, 0x7f}, 180, {0x00, 0xa0, 0xc0, 0x7f}},
      {{0xc0, 0x20, 0x00, 0x7f}, 360, {0xc0, 0x20, 0x00, 0x7f}},
      {{0xc0, 0x20, 0x00, 0x7f}, 720 + 180, {0x00, 0xa0, 0xc0, 0x7f}},
      // 210 degrees to 270: blue stays the maximum, red rises to half-way.
      {{0x10, 0x20, 0x30, 0x40}, 60, {0x20, 0x10, 0x30, 0x40}},
      // Red the maximum with blue above green (a hue just below 360).
      {{0xff, 0x00, 0x80, 0xff}, 120, {0x80, 0xff, 0x00, 0xff}},
      // Greys have no hue.
      {{0x80, 0x80, 0x80, 0x10}, 90, {0x80, 0x80, 0x80, 0x10}},
      {{0, 0, 0, 0}, 45, {0, 0, 0, 0}},
  };
  for (const auto& c : aCases) {
    EXPECT_EQ(Describe(vexpalRotateHue(c.in, c.fDegrees)), Describe(c.expected))
        << Describe(c.in) << " turned " << c.fDegrees << " degrees";
  }
}

// The factor applies to red, green and blue alone; alpha stays 0x40 even at factor 0. At 0.75, 255
// becomes 191.25 and rounds down to 191. At 2.0, 255 and 200 would give 510 and 400 and stop at
// 255, while 100 reaches 200, so each channel is clamped by itself and the hue may shift.
TEST(VexpalVary, DimmingScalesColourRoundsAndKeepsAlpha) {
  const struct {
    vexpalColour in;
    double fFactor;
    vexpalColour expected;
  } aCases[] = {
      {{255, 200, 100, 0x40}, 0.5, {128, 100, 50, 0x40}},  // 127.5 rounds up
      {{255, 200, 100, 0x40}, 0.75, {191, 150, 75, 0x40}},
      {{255, 200, 100, 0x40}, 0.0, {0, 0, 0, 0x40}},
      {{255, 200, 100, 0x40}, 2.0, {255, 255, 200, 0x40}},  // brighter, clamped
  };
  for (const auto& c : aCases) {
    EXPECT_EQ(Describe(vexpalScaleBrightness(c.in, c.fFactor)), Describe(c.expected))
        << Describe(c.in) << " times " << c.fFactor;
  }
}
