// Each way a run can fail: the exit code, and one line on standard error naming the cause.
#include <algorithm>
#include <string>
#include <vector>

#include "vexHostFixture.h"

namespace {

using vexhosttest::BinFile;
using vexhosttest::NonEmptyLines;
using vexhosttest::Outcome;
using vexhosttest::RunVexhost;

class VexhostErrors : public VexhostTest {};

}  // namespace

// Table-driven: the loop runs the program once per row and checks the exit code, then standard
// error. Rows are grouped by code: 2 for a bad parameter file or option, 3 for a module that
// cannot be used, 4 when Create fails.
TEST_F(VexhostErrors, EachFailureHasItsExitCodeAndOneLineNamingTheCause) {
  const std::string sGood = Write("good.params",
                                  "width = 16;\nheight = 16;\n"
                                  "PaletteFromFile = pal.tga 1;\n");
  // Lives in a subfolder so that its row can require "sub/" in the message.
  const std::string sNoPalette = Write("sub/nopal.params",
                                       "width = 16;\nheight = 16;\n"
                                       "PaletteFromFile = nothere.tga 1;\n");
  // 12 lies between 8 and 16, so the power-of-two rule rejects it; the palette line matches the
  // good file's.
  const std::string sBadSize =
      Write("badsize.params", "width = 12;\nPaletteFromFile = pal.tga 1;\n");
  // 220 bytes, enough to hold a 64-byte ELF header, so it is the content and not the length that
  // rules it out.
  const std::string sText = Write("notamodule.so", std::string(20, '\n') + std::string(200, 'x'));
  const std::string sOut = "--out=" + Path("x.png");
  struct Case {
    std::vector<std::string> aArgs;
    int nExit;
    std::vector<std::string> aMentions;  // each must appear in the line
  };
  // A short option is reported by its long name: "-n 0" must yield "--frames". The Write calls
  // inside rows run while the table is built, before the first run.
  const std::vector<Case> aCases = {
      {{Path("missing.params"), sOut}, 2, {"cannot read parameter file", "missing.params"}},
      {{m_folder.Path(), sOut}, 2, {"cannot read parameter file", "folder"}},
      {{sGood, sOut, "--frobnicate"}, 2, {"--frobnicate"}},
      {{sGood, sOut, "-n", "0"}, 2, {"--frames"}},
      {{sGood, sOut, "-n", "many"}, 2, {"--frames"}},
      {{sGood, sOut, "--fps", "0"}, 2, {"--fps"}},
      {{sGood, sOut, "--fps", "inf"}, 2, {"--fps"}},
      {{sGood, sOut, "--size", "640"}, 2, {"--size", "640"}},
      {{sGood, sOut, "--size", "0x480"}, 2, {"--size"}},
      {{sGood, sOut, "--size", "9000x10"}, 2, {"--size"}},
      {{sGood, sOut, "--scene", "sphere"}, 2, {"--scene", "sphere"}},
      {{sGood, sOut, "--background", "pink"}, 2, {"--background", "pink"}},
      {{sGood, sOut, "--background", "#12345G"}, 2, {"--background"}},
      {{sGood, "-o", Path("out.jpg")}, 2, {"out.jpg", ".gif"}},
      {{sGood, "-o", Path("f-%s.png")}, 2, {"f-%s.png", "%d"}},
      {{sGood, "-o", Path("f-%d-%d.png")}, 2, {"f-%d-%d.png"}},
      {{sGood, "-o", Path("f-%d.gif")}, 2, {"must end in .png"}},
      {{sGood, sOut, "-m", sText}, 3, {"cannot load module", "notamodule.so", "ELF"}},
      {{sGood, sOut, "-m", Path("nowhere.so")}, 3, {"cannot load module", "nowhere.so"}},
      {{sGood, sOut, "-m", BinFile("libhxKernel.so")}, 3, {"libhxKernel.so", "CreateEffect"}},
      {{sNoPalette, sOut},
       4,
       {"Create failed (0x80004005)", "palette file 'nothere.tga': cannot be opened", "sub/"}},
      {{sBadSize, sOut}, 4, {"Create failed (0x80004005)", "width = 12: not a power of two"}},
      {{Write("reject.params", "reject"), sOut, "-m", BinFile("vexTestLeakyEffect.so")},
       4,
       {"Create failed (0x80004005)", "rejected"}},
  };
  for (const Case& c : aCases) {
    const Outcome outcome = RunVexhost(c.aArgs);
    EXPECT_RUN(c.nExit, c.aArgs, outcome);
    const std::vector<std::string> aLines = NonEmptyLines(outcome.sErr);
    // ASSERT, not EXPECT: aLines[0] below needs an element. A wrong count therefore also ends the
    // test for the remaining rows.
    ASSERT_EQ(aLines.size(), 1u) << vexhosttest::Join(c.aArgs) << "\nstderr:\n" << outcome.sErr;
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(aLines[0].rfind("vexhost: ", 0), 0u) << aLines[0];
    for (const std::string& sMention : c.aMentions) {
      EXPECT_NE(aLines[0].find(sMention), std::string::npos)
          << vexhosttest::Join(c.aArgs) << "\nline: " << aLines[0]
          << "\nexpected to mention: " << sMention;
    }
    // outcome.sOut is what the run printed; the local sOut is the --out argument.
    EXPECT_TRUE(outcome.sOut.empty()) << outcome.sOut;
  }
  // One check after the loop is enough for the rows that share sOut; those with their own -o are
  // not covered by it.
  EXPECT_FALSE(Exists(Path("x.png"))) << "no run above got as far as writing its output";
}

TEST_F(VexhostErrors, AnUnwritableOutputFailsBeforeTheModuleIsLoaded) {
  const std::string sGood = Write("good.params", "PaletteFromFile = pal.tga 1;\n");
  // A path that goes through a regular file cannot be opened whatever the permissions, so this
  // fails even for root.
  Write("blocker", "a file where a folder should be");
  const std::vector<std::string> aArgs = {sGood, "-o", Path("blocker/a.gif"), "--trace",
                                          Path("trace.txt")};
  const Outcome outcome = RunVexhost(aArgs);
  // 1 and not 2: the .gif name is acceptable as an argument, and only the file system refuses it.
  EXPECT_RUN(1, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("blocker"), std::string::npos) << outcome.sErr;
  // trace.txt would sit in the writable test folder, so its absence shows that the output failed
  // first.
  EXPECT_FALSE(Exists(Path("trace.txt"))) << "the trace starts only once outputs are in place";
}
