// The console: word splitting, command lookup, Kernel:ShowFPS, host-registered commands and
// the history.
#include <stdexcept>

#include "hxKernelTestFixture.h"

// Feeds command lines to vexConsole_ExecuteString and checks three things: the returned code, the
// effect on the frame rate flag, and what the history recorded. A line is split into words at
// white space, the first word selects a handler, and the remaining words become its arguments.
// Handlers registered by a test share one table with the built-in Kernel:ShowFPS, so they can
// replace it until hxKernel_Reset restores it. Lines enter the history whether or not they
// succeed, and old ones are dropped by line count and by total bytes.
class hxKernelConsole : public hxKernelTest {};

TEST_F(hxKernelConsole, ShowFPSSetsTheFlagFromItsNumber) {
  struct Case {
    const char* pLine;
    int bExpected;
  };
  // Any nonzero number is stored as 1, so 7 and -1 both turn the flag on. The long digit strings
  // exceed a 64-bit integer, so the result has to depend on whether a nonzero digit occurs, not on
  // a converted value that could overflow.
  const Case aCases[] = {
      {"Kernel:ShowFPS 1", 1},
      {"Kernel:ShowFPS 0", 0},
      {"  Kernel:ShowFPS\t1 \r\n", 1},
      {"Kernel:ShowFPS 7", 1},
      {"Kernel:ShowFPS -1", 1},
      {"Kernel:ShowFPS +0", 0},
      {"Kernel:ShowFPS 000", 0},
      {"Kernel:ShowFPS 99999999999999999999999", 1},
      {"Kernel:ShowFPS 00000000000000000000000", 0},
  };
  for (const Case& c : aCases) {
    // Start from the opposite value so that a command which does nothing is caught.
    hxKernel_SetShowFPS(!c.bExpected);
    const LONG nResult = vexConsole_ExecuteString(c.pLine);
    EXPECT_EQ(nResult, 0) << "line '" << c.pLine << "'";
    EXPECT_EQ(hxKernel_GetShowFPS(), c.bExpected) << "line '" << c.pLine << "'";
  }
}

TEST_F(hxKernelConsole, ShowFPSWithBadArgumentsFailsAndKeepsTheFlag) {
  // The argument must be exactly one decimal integer: a missing word, a lone sign, trailing
  // letters, hex, a fraction or a second word are all refused.
  const char* aLines[] = {
      "Kernel:ShowFPS",     "Kernel:ShowFPS   ",  "Kernel:ShowFPS x",
      "Kernel:ShowFPS 1x",  "Kernel:ShowFPS -",   "Kernel:ShowFPS 0x1",
      "Kernel:ShowFPS 1.0", "Kernel:ShowFPS 1 2", "Kernel:ShowFPS on",
  };
  for (const char* pLine : aLines) {
    // Trying both starting values exposes a rejected line that still writes the flag, whichever
    // value it writes.
    for (int bBefore : {0, 1}) {
      hxKernel_SetShowFPS(bBefore);
      const LONG nResult = vexConsole_ExecuteString(pLine);
      EXPECT_EQ(nResult, hxConsoleBadArguments) << "line '" << pLine << "'";
      EXPECT_EQ(hxKernel_GetShowFPS(), bBefore) << "line '" << pLine << "'";
    }
  }
}

TEST_F(hxKernelConsole, UnknownOrMissingCommandIsNegative) {
  // Names match whole and by exact case, so a lower-case name, a missing last letter or a digit
  // run onto the name all miss. Null, empty and blank lines give the same code as an unknown name.
  const char* aLines[] = {nullptr,           "",    " \t ", "kernel:showfps 1", "Kernel:ShowFPS1",
                          "Kernel:ShowFP 1", "Nope"};
  hxKernel_SetShowFPS(0);
  for (const char* pLine : aLines) {
    const LONG nResult = vexConsole_ExecuteString(pLine);
    EXPECT_EQ(nResult, hxConsoleUnknownCommand) << "line '" << (pLine ? pLine : "(null)") << "'";
  }
  EXPECT_EQ(hxKernel_GetShowFPS(), 0);
}

TEST_F(hxKernelConsole, HistoryKeepsEveryLineInOrderUntilReset) {
  // The empty string counts as a line and is kept, while a null pointer adds nothing. Failed
  // commands are kept too.
  const std::vector<std::string> aLines = {"Kernel:ShowFPS 1", "Nope 3", "", "Kernel:ShowFPS x",
                                           "Kernel:ShowFPS 0"};
  for (const std::string& sLine : aLines) vexConsole_ExecuteString(sLine.c_str());
  vexConsole_ExecuteString(nullptr);  // nothing to keep
  EXPECT_EQ(hxConsole_History(), aLines);

  hxKernel_Reset();
  EXPECT_EQ(hxConsole_History(), std::vector<std::string>());
}

TEST_F(hxKernelConsole, HistoryKeepsTheLatestLinesInOrderAndCountsThemAll) {
  // A long-running host: far more lines than the history holds.
  const std::size_t nLines = hxConsoleHistoryLines * 3 + 17;
  // Each pass runs two lines, so counting all lines from 0, the even ones are ShowFPS commands and
  // the odd ones are the unknown "Line" commands.
  for (std::size_t i = 0; i < nLines; ++i) {
    vexConsole_ExecuteString(("Kernel:ShowFPS " + std::to_string(i % 2)).c_str());
    vexConsole_ExecuteString(("Line " + std::to_string(i)).c_str());
  }
  const std::vector<std::string> aHistory = hxConsole_History();
  ASSERT_EQ(aHistory.size(), hxConsoleHistoryLines);
  EXPECT_EQ(hxConsole_LineTotal(), 2 * nLines);
  const std::size_t nFirst = 2 * nLines - hxConsoleHistoryLines;  // of all lines, from 0
  for (std::size_t j = 0; j < aHistory.size(); ++j) {
    const std::size_t n = nFirst + j;
    const std::string sExpected = n % 2 == 0 ? "Kernel:ShowFPS " + std::to_string(n / 2 % 2)
                                             : "Line " + std::to_string(n / 2);
    ASSERT_EQ(aHistory[j], sExpected) << "history line " << j;
  }
  EXPECT_EQ(hxKernel_GetShowFPS(), static_cast<int>((nLines - 1) % 2)) << "every line still ran";

  hxKernel_Reset();
  EXPECT_EQ(hxConsole_LineTotal(), 0u);
}

TEST_F(hxKernelConsole, HistoryIsBoundedInBytesButKeepsTheNewestLineWhole) {
  // With its number in front, each line is a little over an eighth of the byte limit, so eight of
  // the late ones no longer fit and the oldest must go.
  const std::string sLong(hxConsoleHistoryBytes / 8, 'x');
  for (int i = 0; i < 100; ++i) vexConsole_ExecuteString((std::to_string(i) + sLong).c_str());
  std::vector<std::string> aHistory = hxConsole_History();
  std::size_t nBytes = 0;
  for (const std::string& sLine : aHistory) nBytes += sLine.size();
  EXPECT_LE(nBytes, hxConsoleHistoryBytes);
  ASSERT_FALSE(aHistory.empty());
  EXPECT_EQ(aHistory.back(), "99" + sLong);
  // The survivors have to be the newest ones without a gap: if 7 lines remain, the front one
  // starts with 93 and the back one with 99.
  EXPECT_EQ(aHistory.front().substr(0, 2), std::to_string(100 - aHistory.size()));

  // A line larger than the whole limit pushes out everything else but is itself kept, because the
  // newest line is never dropped or cut.
  const std::string sHuge(hxConsoleHistoryBytes * 2, 'y');
  vexConsole_ExecuteString(sHuge.c_str());
  EXPECT_EQ(hxConsole_History(), std::vector<std::string>{sHuge});
  vexConsole_ExecuteString("after");
  aHistory = hxConsole_History();
  EXPECT_EQ(aHistory, std::vector<std::string>{"after"}) << "the huge line went with the next";
  // The total counts dropped lines as well: 100 long ones, the huge one and "after".
  EXPECT_EQ(hxConsole_LineTotal(), 102u);
}

TEST_F(hxKernelConsole, RegisteredCommandGetsTheWordsAfterItsName) {
  std::vector<std::string> aGot;
  // The result is 40 plus the number of words, so three words give 43 and none gives 40. This
  // shows that the handler's own value reaches the caller and that runs of blanks produce no empty
  // arguments.
  hxConsole_Register("Test:Echo", [&aGot](const std::vector<std::string>& aArgs) {
    aGot = aArgs;
    return static_cast<LONG>(aArgs.size()) + 40;
  });
  EXPECT_EQ(vexConsole_ExecuteString("Test:Echo  a\tbb  ccc "), 43);
  EXPECT_EQ(aGot, (std::vector<std::string>{"a", "bb", "ccc"}));
  EXPECT_EQ(vexConsole_ExecuteString("Test:Echo"), 40);
  EXPECT_EQ(aGot, std::vector<std::string>());
}

TEST_F(hxKernelConsole, RegisterReplacesRemovesAndRejectsUntypableNames) {
  hxConsole_Register("Test:Value", [](const std::vector<std::string>&) { return LONG{1}; });
  hxConsole_Register("Test:Value", [](const std::vector<std::string>&) { return LONG{2}; });
  EXPECT_EQ(vexConsole_ExecuteString("Test:Value"), 2);

  // Registering an empty handler removes the command.
  hxConsole_Register("Test:Value", hxConsoleHandler());
  EXPECT_EQ(vexConsole_ExecuteString("Test:Value"), hxConsoleUnknownCommand);

  // A name with a space could never be reached, since the line "Test Value" looks up "Test" and
  // passes "Value" as an argument.
  hxConsole_Register("Test Value", [](const std::vector<std::string>&) { return LONG{3}; });
  hxConsole_Register("", [](const std::vector<std::string>&) { return LONG{3}; });
  EXPECT_EQ(vexConsole_ExecuteString("Test Value"), hxConsoleUnknownCommand);
}

TEST_F(hxKernelConsole, HandlerMayReplaceItselfWhileRunning) {
  int nRuns = 0;
  hxConsole_Register("Test:Once", [&nRuns](const std::vector<std::string>& aArgs) {
    ++nRuns;
    // Destroys the closure that is running; the console must still hold a live copy.
    hxConsole_Register("Test:Once", hxConsoleHandler());
    // aArgs is read after the handler has been removed, so the argument list must also outlive the
    // registration; the two words x and y give 2.
    return static_cast<LONG>(aArgs.size());
  });
  EXPECT_EQ(vexConsole_ExecuteString("Test:Once x y"), 2);
  EXPECT_EQ(vexConsole_ExecuteString("Test:Once x y"), hxConsoleUnknownCommand);
  EXPECT_EQ(nRuns, 1);
}

// The console catches the exception and turns it into a return code, so it does not unwind into
// the caller of vexConsole_ExecuteString.
TEST_F(hxKernelConsole, ThrowingHandlerGivesANegativeResult) {
  hxConsole_Register("Test:Throw", [](const std::vector<std::string>&) -> LONG {
    throw std::runtime_error("handler failure");
  });
  EXPECT_EQ(vexConsole_ExecuteString("Test:Throw"), hxConsoleHandlerFailed);
}

TEST_F(hxKernelConsole, ResetKeepsOnlyTheBuiltInCommands) {
  hxConsole_Register("Test:Value", [](const std::vector<std::string>&) { return LONG{5}; });
  // A host may even replace a built-in; a reset brings the kernel's own one back.
  hxConsole_Register("Kernel:ShowFPS", [](const std::vector<std::string>&) { return LONG{9}; });
  // Set to 1 first so that the 0 after the reset proves the flag was cleared.
  hxKernel_SetShowFPS(1);
  hxKernel_Reset();
  EXPECT_EQ(hxKernel_GetShowFPS(), 0);
  EXPECT_EQ(vexConsole_ExecuteString("Test:Value"), hxConsoleUnknownCommand);
  // A result of 0 instead of 9 shows that the kernel's own handler is back, and the flag read next
  // shows that it works.
  EXPECT_EQ(vexConsole_ExecuteString("Kernel:ShowFPS 1"), 0);
  EXPECT_EQ(hxKernel_GetShowFPS(), 1);
}
