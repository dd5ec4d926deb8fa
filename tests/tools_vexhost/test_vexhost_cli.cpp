// The command line as a user meets it: one value per option in any order, a message in
// vexhost's words for each mistake, runs that would write a still or more than the disk holds,
// the listings, and a reader of standard output that goes away.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vexHostFixture.h"

namespace {

using vexhosttest::Join;
using vexhosttest::NonEmptyLines;
using vexhosttest::Outcome;
using vexhosttest::ReadFile;
using vexhosttest::RunVexhost;

// Runs the vexhost program with real argument lists and judges it by its exit status, its output
// text and the files it leaves behind. The fixture writes small parameter files into the test's
// own folder, and the tests send their output there too, so that a file's presence or absence is
// evidence. The expected statuses tell the outcomes apart: 2 for a mistake on the command line, 4
// for settings the effect rejects, 6 for a picture that never changed, and 1 for an output that
// does not fit.
class VexhostCli : public VexhostTest {
 protected:
  // The text names pal.tga but does not write it: the palette has to be in the folder before
  // vexhost runs.
  std::string Good() {
    return Write("good.params", "width = 16;\nheight = 16;\nPaletteFromFile = pal.tga 1;\n");
  }
  // An effect that never updates its texture: every frame shows it as Create left it.
  std::string Frozen() {
    return Write("frozen.params",
                 "width = 16;\nheight = 16;\nspeed = 0;\nPaletteFromFile = pal.tga 1;\n");
  }
  // The walk is recursive and lists folders as well as files, with names relative to the test
  // folder: a sequence shows up as "seq" and, if a frame were left, "seq/f-1.png".
  std::vector<std::string> Entries() const {
    std::vector<std::string> aNames;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.Path())) {
      aNames.push_back(entry.path().lexically_relative(m_folder.Path()).string());
    }
    return aNames;
  }
};

}  // namespace

TEST_F(VexhostCli, EachMistakeGetsOneLineNamingTheOptionAndWhatItTakes) {
  const std::string sGood = Good();
  const std::string sOut = "--out=" + Path("x.gif");
  struct Case {
    std::vector<std::string> aArgs;
    std::string sLine;  // what the line says between "vexhost: " and " (see vexhost --help)"
  };
  // Near and far misses are paired to pin when a suggestion is made: 'qaud' is offered quad, while
  // 'sphere' only gets the list. A short option is reported under its long name, so -n 0 is
  // answered with --frames. The messages are compared whole, so any change of wording in vexhost
  // has to be made here too.
  const std::vector<Case> aCases = {
      {{"--frame", "3"}, "unknown option --frame; did you mean --frames?"},
      {{"--tracestable"}, "unknown option --tracestable; did you mean --trace-stable?"},
      {{"--xyzzy"}, "unknown option --xyzzy"},
      {{"--frames=3", "--quiett"}, "unknown option --quiett; did you mean --quiet?"},
      {{"-x"}, "unknown option -x"},
      {{"--scene", "qaud"},
       "--scene needs one of quad, cube, tunnel, got 'qaud'; did you mean quad?"},
      {{"--scene", "sphere"}, "--scene needs one of quad, cube, tunnel, got 'sphere'"},
      {{"--background", "blak"},
       "--background needs checker, black or #RRGGBB, got 'blak'; did you mean black?"},
      {{"--frames", "ten"}, "--frames needs a whole number of at least 1, got 'ten'"},
      {{"-n", "0"}, "--frames needs a whole number of at least 1, got '0'"},
      {{"--fps", "fast"}, "--fps needs a positive number, got 'fast'"},
      {{"--size", "640"}, "--size needs WxH with sides from 1 to 8192, got '640'"},
      {{"-o", Path("a.webp"), "--quality", "500"},
       "--quality needs a whole number from 0 to 100, got '500'"},
      {{"--fps"}, "--fps needs a value: --fps N"},
      {{"--fps", "10", "--fps", "20"}, "--fps takes one value, and was given 2: 10 20"},
      {{"--set"}, "--set needs a value: --set KEY=VALUE"},
      {{"--set", "speed"}, "--set needs KEY=VALUE, got 'speed'"},
      {{"--quiet=yes"}, "--quiet is a flag and takes no value (give it alone)"},
      {{"--window=0"}, "--window is a flag and takes no value (give it alone)"},
      {{sGood, Path("second.params")},
       "extra argument '" + Path("second.params") +
           "': vexhost takes one parameter file, and has '" + sGood + "' already"},
      {{"--trace-stable"}, "--trace-stable needs --trace"},
      {{"--trace-frames", "2-3"}, "--trace-frames needs --trace"},
      {{"--trace", Path("t.txt"), "--trace-frames", "3-2"},
       "--trace-frames needs A-B, A- or A with host frames from 1 (A <= B), got '3-2'"},
      {{"--trace", Path("t.txt"), "--trace-frames", "0"},
       "--trace-frames needs A-B, A- or A with host frames from 1 (A <= B), got '0'"},
      {{"--window-screenshot", Path("s.png")}, "--window-screenshot needs --window"},
      {{"-o", Path("a.png"), "--quality", "50"},
       "--quality needs -o FILE.gif, .webp, .mp4 or .webm, the outputs it applies to"},
      {{"--still", "--window"}, "--still needs -o (with --window, nothing is written without it)"},
      {{"--force", "--window"}, "--force needs -o (with --window, nothing is written without it)"},
  };
  for (const Case& c : aCases) {
    // A valid file and output come first, so that the case's own arguments hold the only mistake.
    std::vector<std::string> aArgs = {sGood, sOut};
    // A case that names the file gives it itself; one about a window run has no -o.
    if (c.aArgs[0] == sGood) aArgs = {sOut};
    // These cases bring their own -o; keeping sOut would give the option two values, which is a
    // different mistake.
    if (c.aArgs[0] == "-o") aArgs = {sGood};
    // Only the last argument is compared, so --window=0 keeps the default output. The --still and
    // --force cases must lose it, because their message is about a missing -o.
    if (c.aArgs.back() == "--window") aArgs = {sGood};
    aArgs.insert(aArgs.end(), c.aArgs.begin(), c.aArgs.end());
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(2, aArgs, outcome);
    const std::vector<std::string> aLines = NonEmptyLines(outcome.sErr);
    // This one has to be an ASSERT: the next check reads aLines[0], which does not exist when
    // nothing was printed.
    ASSERT_EQ(aLines.size(), 1u) << Join(aArgs) << "\n" << outcome.sErr;
    EXPECT_EQ(aLines[0], "vexhost: " + c.sLine + " (see vexhost --help)") << Join(aArgs);
  }
  // One check after the loop is enough, because the cases that keep the default output all share
  // x.gif.
  EXPECT_FALSE(Exists(Path("x.gif")));
}

TEST_F(VexhostCli, OptionsTakeOneValueEachInAnyOrderWithTheFile) {
  // Both settings reach the text wherever the file stands among them: the width Create
  // rejects is the second --set's, after the file.
  const std::string sGood = Good();
  const std::vector<std::string> aArgs = {"--set",    "height=8", sGood,        "--set",
                                          "width=12", "-o",       Path("x.png")};
  const Outcome outcome = RunVexhost(aArgs);
  // The status is 4 and not 2 because the command line itself is valid; it is the effect that
  // turns down the width.
  EXPECT_RUN(4, aArgs, outcome);
  EXPECT_NE(outcome.sErr.find("width = 12: not a power of two"), std::string::npos) << outcome.sErr;

  // The same mixture with values that are accepted: 32 is a power of two, so the run succeeds and
  // the picture is written.
  const std::vector<std::string> aRun = {"-n", "2",     "--set",    "speed=50", sGood,
                                         "-q", "--set", "width=32", "-o",       Path("y.png")};
  const Outcome run = RunVexhost(aRun);
  EXPECT_RUN(0, aRun, run);
  EXPECT_TRUE(Exists(Path("y.png")));
}

TEST_F(VexhostCli, AStillIsWrittenOnlyWhenAskedFor) {
  const std::string sFrozen = Frozen();
  // This is plain text and not a GIF, so any write to the file by a refused run shows up in the
  // comparison below.
  Write("earlier.gif", "an earlier run's output");
  // Frames at 10 fps, so that the ten seconds of waiting for a first update pass quickly.
  const std::vector<std::string> aBase = {sFrozen, "-n", "3", "--fps", "10", "-s", "16x16"};
  {
    std::vector<std::string> aArgs = aBase;
    aArgs.insert(aArgs.end(), {"-o", Path("earlier.gif")});
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(6, aArgs, outcome);
    const std::vector<std::string> aLines = NonEmptyLines(outcome.sErr);
    ASSERT_EQ(aLines.size(), 1u) << outcome.sErr;
    // 103 is the 3 frames asked for plus ten seconds of waiting at 10 fps, which is 100 frames.
    // Changing -n or --fps in aBase changes this number.
    EXPECT_NE(aLines[0].find("no image update in 103 frames"), std::string::npos) << aLines[0];
    EXPECT_NE(aLines[0].find("--still"), std::string::npos) << aLines[0];
    // Comparing the content, not just the existence, also catches a run that truncates or replaces
    // the old file before it gives up.
    EXPECT_EQ(ReadFile(Path("earlier.gif")), "an earlier run's output");
  }
  {
    std::vector<std::string> aArgs = aBase;
    aArgs.insert(aArgs.end(), {"-o", Path("seq/f-%d.png")});
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(6, aArgs, outcome);
    EXPECT_FALSE(Exists(Path("seq/f-1.png"))) << "a sequence's frames go too";
  }
  // Everything else in the folder is what the test put there: no temporary file is left.
  for (const std::string& sName : Entries()) {
    // The emptied folder seq may stay, but a frame inside it would be listed as "seq/f-1.png" and
    // fail here.
    EXPECT_TRUE(sName == "pal.tga" || sName == "opaque.bmp" || sName == "frozen.params" ||
                sName == "earlier.gif" || sName == "seq")
        << sName;
  }
  // Asked for: --still, one PNG, one frame.
  const std::vector<std::vector<std::string>> aAsked = {
      {"-o", Path("still.gif"), "--still"}, {"-o", Path("still.png")}, {"-o", Path("one.gif")}};
  for (const auto& aExtra : aAsked) {
    std::vector<std::string> aArgs = aBase;
    aArgs.insert(aArgs.end(), aExtra.begin(), aExtra.end());
    // Index 2 is the value of -n in aBase, so the order of that list matters. With a single frame
    // a GIF is accepted as a still without --still.
    if (aExtra[1] == Path("one.gif")) aArgs[2] = "1";
    const Outcome outcome = RunVexhost(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
    // Each set of extra arguments starts with -o, which makes element 1 the output path.
    EXPECT_TRUE(Exists(aExtra[1])) << Join(aArgs);
  }
}

TEST_F(VexhostCli, AnOutputLargerThanTheFreeSpaceIsRefusedBeforeRendering) {
  const std::string sGood = Good();
  const std::vector<std::string> aArgs = {sGood,     "-n", "1000000000",    "-s",
                                          "512x512", "-o", Path("huge.y4m")};
  // The run is bounded in time because a program that failed to refuse would go on to render a
  // billion frames.
  const Outcome outcome = vexhosttest::RunVexhostWithin(30, aArgs);
  // Checked before the status and the messages, which say nothing useful about a run that was cut
  // off.
  ASSERT_FALSE(outcome.bTimedOut) << "it rendered instead of refusing";
  EXPECT_RUN(1, aArgs, outcome);
  const std::vector<std::string> aLines = NonEmptyLines(outcome.sErr);
  ASSERT_EQ(aLines.size(), 1u) << outcome.sErr;
  // A Y4M frame of 512 x 512 is exactly "FRAME\n" and three planes: 786438 bytes.
  EXPECT_NE(aLines[0].find("up to 786.4 TB projected (1000000000 frames of up to 786.4 kB each)"),
            std::string::npos)
      << aLines[0];
  EXPECT_NE(aLines[0].find("free"), std::string::npos) << aLines[0];
  EXPECT_NE(aLines[0].find("--force"), std::string::npos) << aLines[0];
  // The refusal must come before the output is opened, so not even an empty file may exist.
  EXPECT_FALSE(Exists(Path("huge.y4m")));

  // --force goes ahead, and meets the limit as a full disk would.
  std::vector<std::string> aForced = {sGood,   "-n", "1000000000",     "-s",
                                      "64x64", "-o", Path("huge.y4m"), "--force"};
  // The smaller frames are 6 + 3 * 4096 = 12294 bytes, still about 12.3 TB in all, so the
  // projection is printed again but no longer stops the run.
  const Outcome forced = vexhosttest::RunVexhostLimited(60, 100000, aForced);
  // The refusal above exits with 1 as well, so the status cannot tell the two apart. The text
  // does: the projection and the file are named, and "free;" must be absent.
  EXPECT_RUN(1, aForced, forced);
  EXPECT_NE(forced.sErr.find("projected"), std::string::npos) << forced.sErr;
  EXPECT_NE(forced.sErr.find("huge.y4m"), std::string::npos) << forced.sErr;
  EXPECT_EQ(forced.sErr.find("free;"), std::string::npos) << forced.sErr;
}

TEST_F(VexhostCli, ListingsPrintAndRenderNothing) {
  // The listing runs in the test's folder, so that an output written by default would land where
  // the check for "out" looks.
  const Outcome params = RunVexhost({"--list-params"}, m_folder.Path());
  EXPECT_EQ(params.nExit, 0) << params.sErr;
  bool bSpeed = false;
  for (const std::string& sLine : NonEmptyLines(params.sOut)) {
    // rfind from position 0 is a starts-with test, and the trailing space keeps out longer names
    // that begin with speed.
    if (sLine.rfind("speed ", 0) == 0) {
      bSpeed = true;
      EXPECT_NE(sLine.find(" float "), std::string::npos) << sLine;
      EXPECT_NE(sLine.find(" 100 "), std::string::npos) << sLine;
      EXPECT_NE(sLine.find("0 never updates"), std::string::npos) << sLine;
    }
  }
  // Without this flag the loop would pass when no line for speed was printed at all.
  EXPECT_TRUE(bSpeed) << params.sOut;

  const Outcome none = RunVexhost(
      {"--list-params", "-m", vexhosttest::BinFile("vexTestLeakyEffect.so")}, m_folder.Path());
  // An effect that describes no parameters is a normal answer and not an error, so the status is
  // still 0.
  EXPECT_EQ(none.nExit, 0) << none.sErr;
  EXPECT_NE(none.sOut.find("describes no parameters"), std::string::npos) << none.sOut;

  const Outcome examples = RunVexhost({"--list-examples"}, m_folder.Path());
  EXPECT_EQ(examples.nExit, 0) << examples.sErr;
  EXPECT_NE(examples.sOut.find("plasma.params\n    plasma.params: the default example"),
            std::string::npos)
      << examples.sOut;
  EXPECT_NE(examples.sOut.find("fire.params\n"), std::string::npos) << examples.sOut;
  EXPECT_FALSE(Exists(Path("out"))) << "a listing wrote the default output";

  const Outcome help = RunVexhost({"--help"});
  // The help is wrapped to the terminal; its words are what count.
  std::string sHelp;
  // Newlines become spaces and runs of spaces shrink to one, so "never\n   changed" turns into
  // "never changed". The phrase about status 6 below can then be found wherever the help was
  // wrapped.
  for (char ch : help.sOut) {
    if (ch == '\n') ch = ' ';
    if (ch != ' ' || sHelp.empty() || sHelp.back() != ' ') sHelp += ch;
  }
  for (const char* pOption : {"--list-params", "--list-examples", "--still", "--force",
                              "--trace-frames", "6 the effect never changed the picture"}) {
    EXPECT_NE(sHelp.find(pOption), std::string::npos) << pOption;
  }
}

TEST_F(VexhostCli, AReaderThatStopsReadingEndsTheRunQuietly) {
  const std::string sGood = Good();
  const std::string sVexhost = vexhosttest::VexhostPath();
  struct Case {
    std::string sArgs;
    std::string sReader;
  };
  // Standard output carries the trace in the first case, with the picture going to a file, and the
  // picture itself in the second. The readers leave after 3 lines and after 100 bytes.
  const Case aCases[] = {
      {"--trace - -o " + Path("traced.gif"), "head -n 3"},
      {"-o -", "head -c 100"},
  };
  for (const Case& c : aCases) {
    // A million frames that would take minutes: the run must stop soon after the reader.
    const std::string sCommand = "cd " + m_folder.Path() + " && (timeout 60 " + sVexhost + " " +
                                 sGood + " -n 1000000 -s 16x16 " + c.sArgs +
                                 " 2>err.txt; echo $? >rc.txt) | " + c.sReader + " >/dev/null";
    // The status of a pipeline is that of its last command, here head, so this only shows that the
    // reader ended well. The status of vexhost is saved to rc.txt inside the subshell.
    ASSERT_EQ(std::system(sCommand.c_str()), 0) << sCommand;
    // echo adds the newline. A run that ignored the closed pipe would be stopped by timeout, which
    // reports 124 instead of 0.
    EXPECT_EQ(ReadFile(Path("rc.txt")), "0\n") << sCommand << "\n" << ReadFile(Path("err.txt"));
    const std::string sErr = ReadFile(Path("err.txt"));
    EXPECT_EQ(sErr.find("cannot write"), std::string::npos) << sErr;
    EXPECT_EQ(sErr.find("Broken pipe"), std::string::npos) << sErr;
    // The closing summary for all million frames would mean that the run went to its end after the
    // reader had left.
    EXPECT_EQ(sErr.find("vexhost: 1000000 frames ("), std::string::npos) << "it did not stop:\n"
                                                                         << sErr;
  }
  // The other output was finished as a stop finishes it.
  EXPECT_GT(std::filesystem::file_size(Path("traced.gif")), 100u);
}
