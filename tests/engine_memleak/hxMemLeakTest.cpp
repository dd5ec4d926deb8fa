// The memory-leak tracker as a host uses it: accounting, bad releases, the report, comments.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hxMemLeak.h"
#include "hxMemLeakControl.h"
#include "vexTraceCapture.h"

namespace {

// The tracker never dereferences a block, so slots of an array stand in for heap blocks.
char g_aBlocks[16];
// Gives a distinct address for each i from 0 to 15, the size of the array. The same i gives the
// same address again, which is how the tests release a block twice or reuse its address.
void* Block(int i) { return &g_aBlocks[i]; }
// The tracker's calls take char* for text, so the const of a literal is cast away here. That holds
// only as long as nothing writes through the pointer.
char* Site(const char* pFile) { return const_cast<char*>(pFile); }

// Moves on by one character after each hit, so overlapping occurrences count too: "aa" is found
// twice in "aaa".
std::size_t CountOf(const std::string& sText, const std::string& sPart) {
  std::size_t n = 0;
  for (std::size_t i = sText.find(sPart); i != std::string::npos; i = sText.find(sPart, i + 1)) {
    ++n;
  }
  return n;
}

// The tracker's state is shared by the whole process. It is reset before each test, so that
// nothing left from elsewhere counts, and after it, so that nothing is left behind.
class MemLeakTest : public ::testing::Test {
 protected:
  void SetUp() override { hxMemLeak_Reset(); }
  void TearDown() override { hxMemLeak_Reset(); }
};

TEST_F(MemLeakTest, AllocAndFreeKeepLiveBlocksExact) {
  EXPECT_EQ(vexMemLeak_Alloc(Block(0), Site("a.cpp"), 1), 0);
  EXPECT_EQ(vexMemLeak_Alloc(Block(1), Site("a.cpp"), 2), 0);
  EXPECT_EQ(vexMemLeak_Alloc(Block(2), Site("b.cpp"), 3), 0);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 3);
  EXPECT_TRUE(hxMemLeak_IsLive(Block(1)));

  // The middle block goes first, which shows that releases need not follow the order of the
  // allocations.
  EXPECT_EQ(vexMemLeak_Free(Block(1)), 0);
  EXPECT_FALSE(hxMemLeak_IsLive(Block(1)));
  EXPECT_TRUE(hxMemLeak_IsLive(Block(0)));
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 2);

  EXPECT_EQ(vexMemLeak_Free(Block(0)), 0);
  EXPECT_EQ(vexMemLeak_Free(Block(2)), 0);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);
  EXPECT_EQ(hxMemLeak_UnknownFreeCount(), 0);
  // With nothing wrong the report is empty, without even a heading.
  EXPECT_EQ(hxMemLeak_Report(), "");
}

TEST_F(MemLeakTest, AddressReusedAfterReleaseIsAFreshBlock) {
  ASSERT_EQ(vexMemLeak_Alloc(Block(0), Site("a.cpp"), 1), 0);
  ASSERT_EQ(vexMemLeak_Free(Block(0)), 0);
  // The address has a release on record, and taking it again must start afresh: the allocation is
  // not flagged, and the release that follows is not taken for a double one.
  EXPECT_EQ(vexMemLeak_Alloc(Block(0), Site("b.cpp"), 7), 0);
  EXPECT_EQ(vexMemLeak_Free(Block(0)), 0);
  EXPECT_EQ(hxMemLeak_UnknownFreeCount(), 0);
  EXPECT_EQ(hxMemLeak_Report(), "");
}

TEST_F(MemLeakTest, UnknownAndDoubleFreesAreCountedAndNamed) {
  EXPECT_LT(vexMemLeak_Free(Block(5)), 0);  // never taken
  ASSERT_EQ(vexMemLeak_Alloc(Block(6), Site("twice.cpp"), 12), 0);
  ASSERT_EQ(vexMemLeak_Free(Block(6)), 0);
  EXPECT_LT(vexMemLeak_Free(Block(6)), 0);  // double free
  EXPECT_LT(vexMemLeak_Free(Block(6)), 0);
  // One release of block 5 and two extra ones of block 6. The first release of block 6 was good
  // and does not count.
  EXPECT_EQ(hxMemLeak_UnknownFreeCount(), 3);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);

  const std::string sReport = hxMemLeak_Report();
  EXPECT_NE(sReport.find("3 releases of unknown blocks"), std::string::npos) << sReport;
  EXPECT_NE(sReport.find("1 release (never taken)"), std::string::npos) << sReport;
  // The site has to outlive the release, or the report could not say where a block released twice
  // had been taken. Repeated releases of one address share an entry.
  EXPECT_NE(sReport.find("2 releases (already released; taken at twice.cpp:12)"), std::string::npos)
      << sReport;
}

TEST_F(MemLeakTest, NullArgumentsAreRefusedWithoutRecording) {
  EXPECT_LT(vexMemLeak_Alloc(nullptr, Site("a.cpp"), 1), 0);
  EXPECT_LT(vexMemLeak_Free(nullptr), 0);
  EXPECT_LT(vexMemLeak_Comment(nullptr), 0);
  EXPECT_EQ(vexMemLeak_Alloc(Block(0), nullptr, 9), 0);  // a block without a file is kept
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 1);
  // The null release was refused but is not counted as an unknown block.
  EXPECT_EQ(hxMemLeak_UnknownFreeCount(), 0);
  EXPECT_TRUE(hxMemLeak_Comments().empty());
  // The text is searched from the colon on, so the test does not fix what is printed for the
  // missing file name.
  EXPECT_NE(hxMemLeak_Report().find(":9: 1 block"), std::string::npos) << hxMemLeak_Report();
}

TEST_F(MemLeakTest, ReportGroupsLeaksBySiteInFileAndLineOrder) {
  ASSERT_EQ(vexMemLeak_Alloc(Block(0), Site("effPlasma.cpp"), 42), 0);
  ASSERT_EQ(vexMemLeak_Alloc(Block(1), Site("CPlasmaRoutine.cpp"), 100), 0);
  ASSERT_EQ(vexMemLeak_Alloc(Block(2), Site("effPlasma.cpp"), 42), 0);
  ASSERT_EQ(vexMemLeak_Alloc(Block(3), Site("effPlasma.cpp"), 7), 0);
  ASSERT_EQ(vexMemLeak_Alloc(Block(4), Site("effPlasma.cpp"), 42), 0);
  ASSERT_EQ(vexMemLeak_Free(Block(4)), 0);

  // Five taken less one released leaves 4. Lines are ordered as numbers, 7 before 42; as text,
  // "42" would come first.
  EXPECT_EQ(hxMemLeak_Report(),
            "hxMemLeak: 4 blocks not released\n"
            "  CPlasmaRoutine.cpp:100: 1 block\n"
            "  effPlasma.cpp:7: 1 block\n"
            "  effPlasma.cpp:42: 2 blocks\n");
}

TEST_F(MemLeakTest, FileNameIsCopied) {
  char aFile[] = "first.cpp";
  ASSERT_EQ(vexMemLeak_Alloc(Block(0), aFile, 3), 0);
  // The caller's buffer changes after the call, so a tracker that kept only the pointer would now
  // report "Xirst.cpp".
  aFile[0] = 'X';
  const std::string sReport = hxMemLeak_Report();
  EXPECT_NE(sReport.find("first.cpp:3: 1 block"), std::string::npos) << sReport;
  EXPECT_EQ(sReport.find("Xirst"), std::string::npos) << sReport;
}

TEST_F(MemLeakTest, FailedAllocationsAreCountedBySite) {
  // The result 0 says that the failure was recorded, not that memory was obtained.
  EXPECT_EQ(vexMemLeak_AllocFailed(65536, Site("CPlasmaRoutine.cpp"), 88), 0);
  EXPECT_EQ(vexMemLeak_AllocFailed(1024, Site("CPlasmaRoutine.cpp"), 88), 0);
  EXPECT_EQ(vexMemLeak_AllocFailed(16, Site("vexaPlasmaEffect.cpp"), 5), 0);
  EXPECT_EQ(hxMemLeak_FailedAllocCount(), 3);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);
  // Failures at one site are merged, and the size shown is the largest single request: 65536, not
  // the sum 66560.
  EXPECT_EQ(hxMemLeak_Report(),
            "hxMemLeak: 3 failed allocations\n"
            "  CPlasmaRoutine.cpp:88: 2 failed allocations (largest request 65536 bytes)\n"
            "  vexaPlasmaEffect.cpp:5: 1 failed allocation (largest request 16 bytes)\n");
}

TEST_F(MemLeakTest, SecondAllocOfALiveAddressIsFlaggedAndTakesTheNewSite) {
  ASSERT_EQ(vexMemLeak_Alloc(Block(0), Site("old.cpp"), 1), 0);
  // The negative result does not mean that the call was ignored. The record now carries the new
  // site, and the address still counts as one live block.
  EXPECT_LT(vexMemLeak_Alloc(Block(0), Site("new.cpp"), 2), 0);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 1);
  const std::string sReport = hxMemLeak_Report();
  EXPECT_NE(sReport.find("new.cpp:2: 1 block\n"), std::string::npos) << sReport;
  // The searched text runs across a line end, which ties the entry to the heading just above it.
  EXPECT_NE(sReport.find("still live\n  new.cpp:2: 1 time\n"), std::string::npos) << sReport;
  EXPECT_EQ(sReport.find("old.cpp"), std::string::npos) << sReport;
}

TEST_F(MemLeakTest, CommentsAreKeptCutAndShortenedFurtherInTheReport) {
  const std::string sHuge(3u << 20, 'c');  // a comment of megabytes
  // The line break is kept in the stored comment but becomes a space in the report, so that each
  // comment takes one line there.
  EXPECT_EQ(vexMemLeak_Comment(Site("creating plasma\nsecond line")), 0);
  EXPECT_EQ(vexMemLeak_Comment(const_cast<char*>(sHuge.c_str())), 0);

  const std::vector<std::string> aComments = hxMemLeak_Comments();
  ASSERT_EQ(aComments.size(), 2u);
  EXPECT_EQ(aComments[0], "creating plasma\nsecond line");
  // Only the first hxMemLeakCommentCharsKept characters are stored.
  EXPECT_EQ(aComments[1], sHuge.substr(0, hxMemLeakCommentCharsKept));
  EXPECT_EQ(hxMemLeak_CommentCount(), 2);

  // Comments alone are nothing wrong.
  EXPECT_EQ(hxMemLeak_Report(), "");

  // Comments are printed only beside a real problem, so a leak is made to bring them out.
  ASSERT_EQ(vexMemLeak_Alloc(Block(0), Site("a.cpp"), 1), 0);
  const std::string sReport = hxMemLeak_Report();
  EXPECT_NE(sReport.find("  \"creating plasma second line\"\n"), std::string::npos) << sReport;
  // The report shows 200 characters but gives the full length, 3 * 1048576 = 3145728. That length
  // has to be noted before the comment is cut, as the stored text no longer tells it.
  EXPECT_NE(sReport.find("  \"" + std::string(200, 'c') + "\" ... (3145728 chars in all)\n"),
            std::string::npos)
      << sReport.substr(0, 600);
  // Even a comment of megabytes must not swell the report.
  EXPECT_LT(sReport.size(), 1000u);
}

TEST_F(MemLeakTest, ManyCyclesKeepOnlyTheLatestCommentsInABoundedLog) {
  // A host creating and destroying effects for a long time, each with a parameter text of
  // 10 KB attached.
  const int nCycles = 1000;
  const std::string sPadding(10000, 'p');
  // Builds the text for a cycle both when it is written and when it is checked. The padding also
  // ends the number, so a search for "cycle 99p" cannot hit cycle 999.
  auto Text = [&sPadding](int nCycle) { return "cycle " + std::to_string(nCycle) + sPadding; };
  for (int i = 0; i < nCycles; ++i) {
    std::string sText = Text(i);
    ASSERT_EQ(vexMemLeak_Comment(&sText[0]), 0);
    ASSERT_EQ(vexMemLeak_Alloc(Block(0), Site("effect.cpp"), 10), 0);
    ASSERT_EQ(vexMemLeak_Free(Block(0)), 0);
  }
  // The count covers all comments ever made since the reset, including those dropped from the log.
  EXPECT_EQ(hxMemLeak_CommentCount(), nCycles);

  const std::vector<std::string> aComments = hxMemLeak_Comments();
  std::size_t nBytes = 0;
  for (const std::string& sComment : aComments) nBytes += sComment.size();
  // Two limits hold at once, one on the total bytes and one on the number of comments. With texts
  // of about 10 KB the test accepts whichever is reached first.
  EXPECT_LE(nBytes, hxMemLeakCommentBytesKept);
  ASSERT_FALSE(aComments.empty());
  ASSERT_LE(aComments.size(), hxMemLeakCommentsKept);
  // The latest ones, whole and in order.
  const int nFirst = nCycles - static_cast<int>(aComments.size());
  // If 50 comments were kept, nFirst would be 950 and entry 0 would have to be cycle 950.
  // Comparing whole texts also needs hxMemLeakCommentCharsKept to be at least their length.
  for (std::size_t j = 0; j < aComments.size(); ++j) {
    ASSERT_EQ(aComments[j], Text(nFirst + static_cast<int>(j))) << "comment " << j;
  }

  // A leak now is explained by the latest comments, and the report says some are gone.
  ASSERT_EQ(vexMemLeak_Alloc(Block(1), Site("effect.cpp"), 11), 0);
  const std::string sReport = hxMemLeak_Report();
  EXPECT_NE(sReport.find("hxMemLeak: comments (the latest " + std::to_string(aComments.size()) +
                         " of 1000)\n"),
            std::string::npos)
      << sReport.substr(0, 600);
  EXPECT_NE(sReport.find("  \"cycle 999ppp"), std::string::npos) << sReport.substr(0, 600);
  // nFirst - 1 is the newest comment that was dropped, so finding it would mean that the report
  // and the log disagree.
  EXPECT_EQ(sReport.find("\"cycle " + std::to_string(nFirst - 1) + "p"), std::string::npos);
  EXPECT_EQ(CountOf(sReport, "\n  \"cycle "), aComments.size());

  // Many small comments are bounded by their number.
  hxMemLeak_Reset();
  // These notes are at most 8 characters long, so the limit on the number is meant to act and not
  // the one on bytes.
  for (int i = 0; i < nCycles; ++i) {
    std::string sText = "note " + std::to_string(i);
    ASSERT_EQ(vexMemLeak_Comment(&sText[0]), 0);
  }
  const std::vector<std::string> aNotes = hxMemLeak_Comments();
  ASSERT_EQ(aNotes.size(), hxMemLeakCommentsKept);
  // With a limit of 100, for example, the oldest one left would be "note 900".
  EXPECT_EQ(aNotes.front(), "note " + std::to_string(nCycles - hxMemLeakCommentsKept));
  EXPECT_EQ(aNotes.back(), "note 999");
}

TEST_F(MemLeakTest, ResetForgetsEverything) {
  // One of each kind of record is made first: a past release, a live block, a failed allocation,
  // an unknown release and a comment. Otherwise the checks after the reset would pass without
  // showing anything.
  ASSERT_EQ(vexMemLeak_Alloc(Block(0), Site("a.cpp"), 1), 0);
  ASSERT_EQ(vexMemLeak_Free(Block(0)), 0);
  ASSERT_EQ(vexMemLeak_Alloc(Block(1), Site("a.cpp"), 1), 0);
  ASSERT_EQ(vexMemLeak_AllocFailed(8, Site("a.cpp"), 2), 0);
  ASSERT_LT(vexMemLeak_Free(Block(2)), 0);
  ASSERT_EQ(vexMemLeak_Comment(Site("note")), 0);

  hxMemLeak_Reset();
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);
  EXPECT_EQ(hxMemLeak_FailedAllocCount(), 0);
  EXPECT_EQ(hxMemLeak_UnknownFreeCount(), 0);
  EXPECT_FALSE(hxMemLeak_IsLive(Block(1)));
  EXPECT_TRUE(hxMemLeak_Comments().empty());
  EXPECT_EQ(hxMemLeak_CommentCount(), 0);
  EXPECT_EQ(hxMemLeak_Report(), "");

  // The release history is gone too: a block released before the reset is never-taken now.
  ASSERT_LT(vexMemLeak_Free(Block(0)), 0);
  const std::string sReport = hxMemLeak_Report();
  EXPECT_NE(sReport.find("(never taken)"), std::string::npos) << sReport;
}

TEST_F(MemLeakTest, ReportCombinesAllKindsOfProblemsInOrder) {
  // The problems are made in the reverse of the order in which the report lists them, so the order
  // checked below comes from the report and not from the calls.
  ASSERT_EQ(vexMemLeak_Comment(Site("context")), 0);
  ASSERT_LT(vexMemLeak_Free(Block(9)), 0);
  ASSERT_EQ(vexMemLeak_AllocFailed(4, Site("f.cpp"), 1), 0);
  ASSERT_EQ(vexMemLeak_Alloc(Block(0), Site("l.cpp"), 2), 0);
  const std::string sReport = hxMemLeak_Report();
  const std::size_t nLeaks = sReport.find("1 block not released");
  // The line end picks out the heading; the line for the site goes on with the largest request
  // instead.
  const std::size_t nFailed = sReport.find("1 failed allocation\n");
  const std::size_t nUnknown = sReport.find("1 release of an unknown block");
  // No "(the latest ...)" stands in this heading, because no comment was dropped.
  const std::size_t nComments = sReport.find("comments\n  \"context\"");
  ASSERT_NE(nLeaks, std::string::npos) << sReport;
  ASSERT_NE(nFailed, std::string::npos) << sReport;
  ASSERT_NE(nUnknown, std::string::npos) << sReport;
  ASSERT_NE(nComments, std::string::npos) << sReport;
  EXPECT_LT(nLeaks, nFailed) << sReport;
  EXPECT_LT(nFailed, nUnknown) << sReport;
  EXPECT_LT(nUnknown, nComments) << sReport;
  // One heading for each of the four sections.
  EXPECT_EQ(CountOf(sReport, "hxMemLeak:"), 4u) << sReport;
}

TEST_F(MemLeakTest, EveryModuleCallWritesOneTraceLine) {
  vextest::TraceCapture trace;
  char aPtr[32];
  // How %p prints an address depends on the platform, so the expected text is made at run time.
  std::snprintf(aPtr, sizeof aPtr, "%p", Block(3));

  // The results are not checked here because the trace lines carry them.
  vexMemLeak_Alloc(Block(3), Site("t.cpp"), 4);
  vexMemLeak_AllocFailed(100, Site("t.cpp"), 5);
  vexMemLeak_Free(Block(3));
  vexMemLeak_Free(Block(3));
  vexMemLeak_Comment(Site("say \"hi\""));
  vexMemLeak_Comment(nullptr);

  // The whole list is compared, so a missing, extra or misplaced line fails. Quotes inside a text
  // are escaped, and a null pointer is written as null without quotes, which keeps it apart from a
  // text that reads "null".
  const std::vector<std::string> aExpected = {
      std::string("vexMemLeak_Alloc(") + aPtr + ", \"t.cpp\", 4) = 0",
      "vexMemLeak_AllocFailed(100, \"t.cpp\", 5) = 0",
      std::string("vexMemLeak_Free(") + aPtr + ") = 0",
      std::string("vexMemLeak_Free(") + aPtr + ") = -1",
      "vexMemLeak_Comment(\"say \\\"hi\\\"\") = 0",
      "vexMemLeak_Comment(null) = -1",
  };
  EXPECT_EQ(trace.Lines(), aExpected);
}

}  // namespace
