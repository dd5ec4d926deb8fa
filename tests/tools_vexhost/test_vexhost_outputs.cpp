// What a run does to the files it writes when it fails, is stopped, runs out of room, loses
// its folder or is asked for times its format cannot hold: the output's name holds the
// earlier file or the whole new one, never a part, and no temporary file stays behind.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "vexGif.h"
#include "vexHostFixture.h"
#include "vexOutputTemp.h"
#include "vexWebp.h"

namespace {

using vexhosttest::NonEmptyLines;
using vexhosttest::Outcome;
using vexhosttest::RunVexhostLimited;
using vexhosttest::TemporaryOutputs;

constexpr double kDeadline = 60.0;
const std::string kEarlier = "an earlier run's output";

class VexhostOutputs : public VexhostTest {
 protected:
  // Whether the file holds kEarlier; only its size is shown otherwise, as it may be large.
  static ::testing::AssertionResult HoldsEarlier(const std::string& sPath) {
    const std::string sText = vexhosttest::ReadFile(sPath);
    if (sText == kEarlier) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << sPath << " holds " << sText.size() << " bytes, not the earlier output";
  }

  // Checks a run that should fail with one line naming each of aMentions.
  static void ExpectOneLine(const std::vector<std::string>& aArgs, const Outcome& outcome,
                            int nExit, const std::vector<std::string>& aMentions) {
    ASSERT_FALSE(outcome.bTimedOut)
        << vexhosttest::Join(aArgs) << " still ran after " << kDeadline << " s";
    EXPECT_RUN(nExit, aArgs, outcome);
    const std::vector<std::string> aLines = NonEmptyLines(outcome.sErr);
    ASSERT_EQ(aLines.size(), 1u) << vexhosttest::Join(aArgs) << "\nstderr:\n" << outcome.sErr;
    for (const std::string& sMention : aMentions) {
      EXPECT_NE(aLines[0].find(sMention), std::string::npos)
          << vexhosttest::Join(aArgs) << "\nline: " << aLines[0]
          << "\nexpected to mention: " << sMention;
    }
  }

  // Waits until the files in sFolder hold at least nBytes together.
  static void WaitForBytes(const std::string& sFolder, std::uintmax_t nBytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::uintmax_t nTotal = 0;
      std::error_code error;
      for (std::filesystem::directory_iterator it(sFolder, error), end; !error && it != end;
           it.increment(error)) {
        std::error_code sizeError;
        const std::uintmax_t n = it->file_size(sizeError);
        if (!sizeError) nTotal += n;
      }
      if (nTotal >= nBytes) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

}  // namespace

// A run that fails, or runs out of room, leaves the earlier file of the output's name as it
// was; a disk-full error is one line with exit 1, like any other failure to write.
TEST_F(VexhostOutputs, AFailedRunLeavesTheEarlierOutputAsItWas) {
  const std::string sBad = Write("bad.params", "width = 3;\nPaletteFromFile = opaque.bmp 1;\n");
  ASSERT_EQ(symlink("/dev/full", Path("full.y4m").c_str()), 0);
  struct Case {
    std::string sName;  // the output, which holds kEarlier before the run ("" for none)
    std::vector<std::string> aArgs;
    unsigned long long nMaxFileBytes;  // 0: no limit
    int nExit;
    std::vector<std::string> aMentions;
  };
  const std::vector<Case> aCases = {
      // Create fails: no frame was ever made.
      {"a.gif", {sBad, "-o", Path("a.gif")}, 0, 4, {"Create failed"}},
      {"a.webp", {sBad, "-o", Path("a.webp")}, 0, 4, {"Create failed"}},
      {"a.y4m", {sBad, "-o", Path("a.y4m")}, 0, 4, {"Create failed"}},
      {"a.png", {sBad, "-o", Path("a.png")}, 0, 4, {"Create failed"}},
      {"f-1.png", {sBad, "-o", Path("f-%d.png")}, 0, 4, {"Create failed"}},
      // The disk fills up during the run, or at its end.
      {"b.gif",
       {"-n", "50", "-s", "64x64", "-o", Path("b.gif")},
       16384,
       1,
       {"b.gif'", "File too large"}},
      {"b.webp",
       {"-n", "50", "-s", "64x64", "-o", Path("b.webp")},
       16384,
       1,
       {"b.webp'", "File too large"}},
      {"b.y4m",
       {"-n", "10", "-s", "64x64", "-o", Path("b.y4m")},
       16384,
       1,
       {"b.y4m'", "File too large"}},
      {"b.png",
       {"-n", "1", "-s", "128x128", "-o", Path("b.png")},
       16384,
       1,
       {"b.png'", "File too large"}},
      {"t.txt",
       {"-n", "50", "-s", "8x8", "-o", Path("x.png"), "--trace", Path("t.txt")},
       16384,
       1,
       {"t.txt'", "File too large"}},
      // A device is written as it is, and its error reported the same way.
      {"", {"-n", "2", "-s", "8x8", "-o", Path("full.y4m")}, 0, 1, {"full.y4m'", "No space left"}},
  };
  for (const Case& c : aCases) {
    if (!c.sName.empty()) Write(c.sName, kEarlier);
    const Outcome outcome = RunVexhostLimited(kDeadline, c.nMaxFileBytes, c.aArgs);
    ExpectOneLine(c.aArgs, outcome, c.nExit, c.aMentions);
    if (!c.sName.empty()) {
      EXPECT_TRUE(HoldsEarlier(Path(c.sName))) << vexhosttest::Join(c.aArgs);
    }
    EXPECT_EQ(TemporaryOutputs(m_folder.Path()), std::vector<std::string>())
        << vexhosttest::Join(c.aArgs);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Path("full.y4m")));
}

// Ctrl-C, SIGTERM or a closed terminal while the module is still being set up: no frame was
// made, so nothing is written, and the run says so.
TEST_F(VexhostOutputs, AStopDuringSetUpLeavesTheEarlierOutputAsItWas) {
  const std::string sSlow = Write("slow.params", "slow\n");
  for (const int nSignal : {SIGINT, SIGHUP}) {
    const std::string sGif = Write("setup-" + std::to_string(nSignal) + ".gif", kEarlier);
    const std::string sErr = Path("stderr-" + std::to_string(nSignal));
    vexhosttest::Child child({vexhosttest::VexhostPath(), sSlow, "-m",
                              vexhosttest::BinFile("vexTestLeakyEffect.so"), "-o", sGif},
                             Path("stdout"), sErr, {});
    ASSERT_TRUE(child.Started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           vexhosttest::ReadFile(sErr).find("slow Create") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child.Signal(nSignal);
    EXPECT_EQ(child.Wait(60.0), 130) << "signal " << nSignal << ":\n"
                                     << vexhosttest::ReadFile(sErr);
    EXPECT_TRUE(HoldsEarlier(sGif)) << "signal " << nSignal;
    EXPECT_NE(vexhosttest::ReadFile(sErr).find("nothing written"), std::string::npos)
        << vexhosttest::ReadFile(sErr);
    EXPECT_EQ(TemporaryOutputs(m_folder.Path()), std::vector<std::string>());
  }
}

// The output's folder is removed while the run goes on: the run fails at its end, naming
// what is gone, and prints no summary claiming a file.
TEST_F(VexhostOutputs, AnOutputWhoseFolderWasRemovedFails) {
  // A sequence fails at the frame whose file can no longer be made, or, when the removal
  // came between two frames and the next one made the folder again, at the end, as its
  // first frames are gone.
  const std::pair<const char*, const char*> aCases[] = {
      {"gone/a.gif", "a.gif': its folder is gone"}, {"gone/%04d.png", "/gone/"}};
  for (const auto& [pName, pMention] : aCases) {
    const std::string sOut = Path(pName);
    const std::string sErr = Path("stderr");
    vexhosttest::Child child(
        {vexhosttest::VexhostPath(), "-n", "1000000", "-s", "64x64", "-o", sOut}, Path("stdout"),
        sErr, {});
    ASSERT_TRUE(child.Started());
    WaitForBytes(Path("gone"), 20000);
    // A sequence goes on making files (and the folder again) while it is removed.
    std::error_code error;
    for (int nTry = 0; nTry < 100; ++nTry) {
      std::filesystem::remove_all(Path("gone"), error);
      if (!error) break;
    }
    ASSERT_FALSE(error) << error.message();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(60.0), 1) << pName << ":\n" << vexhosttest::ReadFile(sErr);
    const std::string sText = vexhosttest::ReadFile(sErr);
    EXPECT_NE(sText.find(pMention), std::string::npos) << pName << ":\n" << sText;
    EXPECT_EQ(sText.find(" -> "), std::string::npos) << "a summary:\n" << sText;
  }
}

// Frame rates whose times a format cannot say: a GIF's delays end at 655.35 s, a WebP's
// times at 2^31 ms. Refused before rendering, as either would otherwise play at another
// speed than drawn, or multiply or lose frames; a Y4M header's rate is only a label, and
// vexhost warns of it. No file grows past what the frames rendered fill.
TEST_F(VexhostOutputs, FrameRatesAFormatCannotHoldAreRefusedOrNamed) {
  struct Refused {
    std::vector<std::string> aArgs;
    std::string sFile;
    std::vector<std::string> aMentions;
  };
  const std::vector<Refused> aRefused = {
      {{"--fps", "1e-300", "-n", "3", "-o", Path("a.gif")}, "a.gif", {"--fps", "655.35 s"}},
      {{"--fps", "1e-9", "-n", "3", "-o", Path("b.gif")}, "b.gif", {"--fps", "655.35 s"}},
      {{"--fps", "1e-4", "-n", "300", "-o", Path("c.webp")}, "c.webp", {"2147483647 ms"}},
  };
  for (const Refused& c : aRefused) {
    std::vector<std::string> aArgs = c.aArgs;
    aArgs.insert(aArgs.end(), {"-s", "8x8"});
    // A megabyte is far more than three 8x8 frames need; it stops a file without end early.
    const Outcome outcome = RunVexhostLimited(kDeadline, 1u << 20, aArgs);
    ExpectOneLine(aArgs, outcome, 2, c.aMentions);
    EXPECT_FALSE(Exists(Path(c.sFile)));
  }

  struct Accepted {
    std::vector<std::string> aArgs;
    std::string sSummary;  // in the summary
  };
  const std::vector<Accepted> aAccepted = {
      {{"--fps", "0.002", "-n", "3", "-o", Path("slow.gif")}, "3 frames as "},
      {{"--fps", "2000", "-n", "10", "-o", Path("fast.webp")},
       "10 frames as 6 images, the rest left out as shown for 0 ms"},
      {{"--fps", "1e-12", "-n", "2", "-o", Path("slow.y4m")}, "F1:2147483647"},
  };
  for (const Accepted& c : aAccepted) {
    std::vector<std::string> aArgs = c.aArgs;
    aArgs.insert(aArgs.end(), {"-s", "8x8"});
    const Outcome outcome = RunVexhostLimited(kDeadline, 1u << 20, aArgs);
    ASSERT_FALSE(outcome.bTimedOut) << vexhosttest::Join(aArgs);
    EXPECT_RUN(0, aArgs, outcome);
    EXPECT_NE(outcome.sErr.find(c.sSummary), std::string::npos) << outcome.sErr;
  }
  EXPECT_LE(vexGif_Read(Path("slow.gif")).aFrames.size(), 3u);
  // Frame k from round(k / 2) ms: 0, 1, 1, 2, 2, 3, 3, 4, 4, 5.
  EXPECT_LE(vexWebp_Read(Path("fast.webp")).aFrames.size(), 6u);
  // Two 8x8 4:4:4 frames and a header.
  EXPECT_LT(std::filesystem::file_size(Path("slow.y4m")), 1000u);
}

// Dumps never go through a link in the dump folder, dangling or not, and an entry named like
// a dump that is not a file is refused rather than removed.
TEST_F(VexhostOutputs, DumpsReplaceLinksAndRefuseWhatIsNotAFile) {
  std::filesystem::create_directories(Path("dumps"));
  std::filesystem::create_directories(Path("outside"));
  ASSERT_EQ(symlink("../outside/escaped.png", Path("dumps/update-0002.png").c_str()), 0);
  ASSERT_EQ(symlink("../outside/kept.png", Path("dumps/update-0003.png").c_str()), 0);
  Write("outside/kept.png", kEarlier);
  const std::string sParams = Write("p.params",
                                    "width = 8;\nheight = 8;\nspeed = 150;\n"
                                    "PaletteFromFile = opaque.bmp 1;\n");
  const std::vector<std::string> aArgs = {
      sParams, "-n", "3", "-s", "8x8", "-o", Path("x.png"), "--dump-texture", Path("dumps")};
  const Outcome outcome = RunVexhostLimited(kDeadline, 0, aArgs);
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_FALSE(Exists(Path("outside/escaped.png"))) << "a dump went through a dangling link";
  EXPECT_TRUE(HoldsEarlier(Path("outside/kept.png")));
  for (const char* pName : {"dumps/update-0002.png", "dumps/update-0003.png"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path(pName))))
        << pName;
  }
  EXPECT_EQ(TemporaryOutputs(Path("dumps")), std::vector<std::string>());

  std::filesystem::create_directories(Path("dumps/update-0004.png"));
  const Outcome refused = RunVexhostLimited(kDeadline, 0, aArgs);
  ExpectOneLine(aArgs, refused, 1, {"update-0004.png'", "not a file"});
}
