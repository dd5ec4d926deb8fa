// What a careless or hostile command line can hand vexhost in place of a parameter file, a
// module or a palette: each gives its exit code and one line naming the cause, and none of
// them may hang (each run is killed at a deadline, which fails the test).
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vexHostFixture.h"

namespace {

using vexhosttest::BinFile;
using vexhosttest::NonEmptyLines;
using vexhosttest::Outcome;
using vexhosttest::RunVexhostWithin;

// Far longer than any of these runs takes, even in a sanitizer build.
constexpr double kDeadline = 30.0;

// Puts the special files that the rows name into the test folder before each test, and builds
// parameter texts of a chosen size.
class VexhostHostile : public VexhostTest {
 protected:
  // The override replaces the base version, so that has to be called explicitly. A failed ASSERT
  // here keeps the test body from running.
  void SetUp() override {
    VexhostTest::SetUp();
    // Nothing ever opens the other end of these FIFOs, so an ordinary blocking open for reading
    // would wait forever.
    ASSERT_EQ(mkfifo(Path("fifo.params").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(Path("fifo.bmp").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(Path("fifo.so").c_str(), 0600), 0);
    // Reads from this device never reach an end of file, so a loader that reads until the end
    // would not stop.
    ASSERT_EQ(symlink("/dev/zero", Path("zero.bmp").c_str()), 0);
    // symlink does not check its target, so the first link can be made before the second exists.
    // Each leads to the other, and resolving either fails.
    ASSERT_EQ(symlink("loop2.params", Path("loop1.params").c_str()), 0);
    ASSERT_EQ(symlink("loop1.params", Path("loop2.params").c_str()), 0);
  }

  // A parameter text of about nBytes: a working configuration, then filler lines.
  static std::string Padded(std::size_t nBytes) {
    std::string sText = "width = 16;\nheight = 16;\nPaletteFromFile = pal.tga 1;\n";
    const std::string sFiller = "; filler, as a long generated file might have it\n";
    // The loop stops at the first size of nBytes or more, so the text overshoots by less than one
    // 49-byte filler line, which the extra reserve covers.
    sText.reserve(nBytes + sFiller.size());
    while (sText.size() < nBytes) sText += sFiller;
    return sText;
  }
};

}  // namespace

TEST_F(VexhostHostile, EachInputHasItsExitCodeAndOneLineAndNeverHangs) {
  const std::string sOut = "--out=" + Path("x.png");
  const std::string sGood = Write("good.params",
                                  "width = 16;\nheight = 16;\n"
                                  "PaletteFromFile = pal.tga 1;\n");
  // The NUL is added as a char because a string literal converted to std::string would end at it.
  // "width = 16;" is 11 characters long, hence the offset 11 expected below.
  const std::string sNul = Write("nul.params", std::string("width = 16;") + '\0' +
                                                   "height = 16;\nPaletteFromFile = pal.tga 1;\n");
  // 16u << 20 is 16,777,216 bytes, so this file is just over the 16 MiB limit.
  const std::string sBig = Write("big.params", Padded((16u << 20) + 100));
  const std::string sText = Write("x.so", "not a shared library\n");
  const std::string sFifoPalette =
      Write("fifopal.params", "width = 16;\nheight = 16;\nPaletteFromFile = fifo.bmp 1;\n");
  const std::string sZeroPalette =
      Write("zeropal.params", "width = 16;\nheight = 16;\nPaletteFromFile = zero.bmp 1;\n");
  struct Case {
    std::vector<std::string> aArgs;
    int nExit;
    std::vector<std::string> aMentions;  // each must appear in the line
  };
  // The closing quote in mentions such as "fifo.params'" pins the end of the reported path. The
  // last row turns the FIFO round: a blocking open for writing would wait for a reader.
  const std::vector<Case> aCases = {
      {{Path("fifo.params"), sOut}, 2, {"fifo.params'", "not a regular file", "FIFO"}},
      {{"/dev/zero", sOut}, 2, {"'/dev/zero'", "not a regular file", "character device"}},
      {{m_folder.Path(), sOut}, 2, {"not a regular file", "folder"}},
      {{Path("loop1.params"), sOut}, 2, {"loop1.params'", "symbolic links"}},
      {{sBig, sOut}, 2, {"big.params'", "16 MiB"}},
      {{sNul, sOut}, 2, {"nul.params'", "NUL byte at offset 11"}},
      {{sGood, sOut, "-m", sText}, 3, {"cannot load module", "x.so"}},
      {{sGood, sOut, "-m", BinFile("libhxKernel.so")}, 3, {"libhxKernel.so", "CreateEffect"}},
      {{sGood, sOut, "-m", Path("fifo.so")}, 3, {"fifo.so'", "not a regular file", "FIFO"}},
      {{sFifoPalette, sOut}, 4, {"Create failed", "palette file 'fifo.bmp': cannot be opened"}},
      {{sZeroPalette, sOut}, 4, {"Create failed", "palette file 'zero.bmp': cannot be opened"}},
      {{sGood, sOut, "--trace", Path("fifo.params")}, 1, {"fifo.params'", "FIFO with no reader"}},
  };
  for (const Case& c : aCases) {
    // The deadline applies to each run, so if all twelve rows hung the loop would take about six
    // minutes.
    const Outcome outcome = RunVexhostWithin(kDeadline, c.aArgs);
    // Checked first, since the exit code and output of a killed run say nothing about the error
    // handling.
    if (outcome.bTimedOut) {
      ADD_FAILURE() << vexhosttest::Join(c.aArgs) << " still ran after " << kDeadline
                    << " s\nstderr:\n"
                    << outcome.sErr;
      continue;
    }
    EXPECT_RUN(c.nExit, c.aArgs, outcome);
    const std::vector<std::string> aLines = NonEmptyLines(outcome.sErr);
    // Skips the row instead of ending the test, so aLines[0] stays valid below and later rows
    // still run.
    if (aLines.size() != 1u) {
      ADD_FAILURE() << vexhosttest::Join(c.aArgs) << " printed " << aLines.size()
                    << " lines, not one\nstderr:\n"
                    << outcome.sErr.substr(0, 2000);
      continue;
    }
    EXPECT_EQ(aLines[0].rfind("vexhost: ", 0), 0u) << aLines[0];
    for (const std::string& sMention : c.aMentions) {
      EXPECT_NE(aLines[0].find(sMention), std::string::npos)
          << vexhosttest::Join(c.aArgs) << "\nline: " << aLines[0]
          << "\nexpected to mention: " << sMention;
    }
  }
  EXPECT_FALSE(Exists(Path("x.png"))) << "no run above got as far as writing its output";
}

// Counterpart to the oversized row: 6u << 20 is 6,291,456 bytes, about 128,000 filler lines, which
// must be accepted and parsed within the deadline.
TEST_F(VexhostHostile, AParameterFileOfMegabytesBelowTheLimitRuns) {
  const std::string sParams = Write("long.params", Padded(6u << 20));
  // A single small frame leaves the long text as the main work of the run.
  const std::vector<std::string> aArgs = {sParams, "-q", "-n", "1", "-o", Path("long.png")};
  const Outcome outcome = RunVexhostWithin(kDeadline, aArgs);
  ASSERT_FALSE(outcome.bTimedOut) << vexhosttest::Join(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  // A successful run must leave standard error empty, so even a harmless warning fails here.
  EXPECT_EQ(outcome.sErr, "");
  EXPECT_TRUE(Exists(Path("long.png")));
}
