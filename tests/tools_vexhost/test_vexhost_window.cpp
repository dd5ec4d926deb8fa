// --window under a private Xvfb server: the window really shows the frames, read back from
// the window itself, enlarged and with their shape kept when resized; its keys, the reload on
// file changes and the animation's phase kept across them, driven by synthetic X events
// (xdotool); and no window without a display.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vexHostFixture.h"
#include "vexPng.h"
#include "vexTestFiles.h"
#include "vexXvfb.h"

namespace {

using vexhosttest::Outcome;
using vexhosttest::RunVexhost;

class VexhostWindow : public VexhostTest {
 protected:
  static bool HasWindowOption() {
    const Outcome outcome = RunVexhost({"--help"});
    return outcome.sOut.find("built without SDL2") == std::string::npos;
  }
};

bool HasXdotool() { return access("/usr/bin/xdotool", X_OK) == 0; }

// What an xdotool command prints, bounded in time so that a lost window cannot hang the test.
std::string Xdotool(const std::string& sDisplay, const std::string& sArgs) {
  const std::string sCommand = "DISPLAY=" + sDisplay + " timeout 20 xdotool " + sArgs + " 2>&1";
  std::FILE* pPipe = popen(sCommand.c_str(), "r");
  if (pPipe == nullptr) return "";
  std::string sOut;
  char aBuffer[256];
  while (std::fgets(aBuffer, sizeof aBuffer, pPipe) != nullptr) sOut += aBuffer;
  pclose(pPipe);
  while (!sOut.empty() && (sOut.back() == '\n' || sOut.back() == '\r')) sOut.pop_back();
  return sOut;
}

// Waits up to fSeconds for a condition; true when it came.
bool WaitUntil(double fSeconds, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(fSeconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

// The frame number the title shows ("... - frame 12 - ..."), or -1.
int TitleFrame(const std::string& sTitle) {
  const std::size_t n = sTitle.find(" - frame ");
  return n == std::string::npos ? -1 : std::atoi(sTitle.c_str() + n + 9);
}

// The image updates the title counts ("... - 12 updates"), or -1.
int TitleUpdates(const std::string& sTitle) {
  std::smatch match;
  static const std::regex kUpdates(" - ([0-9]+) updates");
  return std::regex_search(sTitle, match, kUpdates) ? std::stoi(match[1].str()) : -1;
}

// A viewer under its own Xvfb, steered by keys: the window, its title and what it said.
class Viewer {
 public:
  Viewer(const std::string& sDisplay, const std::vector<std::string>& aArgs,
         const std::string& sFolder)
      : m_sDisplay(sDisplay),
        m_sErr(sFolder + "/viewer.err"),
        m_child(aArgs, sFolder + "/viewer.out", m_sErr,
                {"DISPLAY=" + sDisplay, "ASAN_OPTIONS=detect_leaks=0"}, sFolder) {
    const std::string sWindow = Xdotool(m_sDisplay, "search --sync --name '^vexhost'");
    m_sId = sWindow.substr(0, sWindow.find('\n'));
    if (!m_sId.empty()) Xdotool(m_sDisplay, "windowfocus --sync " + m_sId);
  }
  bool Found() const { return !m_sId.empty(); }
  std::string Title() const { return Xdotool(m_sDisplay, "getwindowname " + m_sId); }
  void Key(const std::string& sKey) const { Xdotool(m_sDisplay, "key " + sKey); }
  void Resize(int nWidth, int nHeight) const {
    Xdotool(m_sDisplay, "windowsize --sync " + m_sId + " " + std::to_string(nWidth) + " " +
                            std::to_string(nHeight));
  }
  std::string Err() const { return vexhosttest::ReadFile(m_sErr); }
  bool Said(const std::string& sText) const { return Err().find(sText) != std::string::npos; }
  // Waits for the next line holding sText, one not returned before, and returns it ("" when
  // none came).
  std::string WaitLine(const std::string& sText, double fSeconds = 5) {
    std::string sFound;
    WaitUntil(fSeconds, [&] {
      const std::vector<std::string> aLines = vexhosttest::NonEmptyLines(Err());
      for (std::size_t n = 0; n < aLines.size(); ++n) {
        if (aLines[n].find(sText) == std::string::npos) continue;
        if (m_aTaken.insert(n).second) {
          sFound = aLines[n];
          return true;
        }
      }
      return false;
    });
    return sFound;
  }
  vexhosttest::Child& Child() { return m_child; }

 private:
  std::string m_sDisplay;
  std::string m_sErr;
  vexhosttest::Child m_child;
  std::string m_sId;
  std::set<std::size_t> m_aTaken;  // the lines WaitLine returned
};

}  // namespace

TEST_F(VexhostWindow, ShowsThePlasmaInARealWindow) {
  if (!HasWindowOption()) GTEST_SKIP() << "vexhost was built without SDL2";
  if (vexhosttest::Xvfb::Program().empty()) GTEST_SKIP() << "Xvfb is not installed";
  const vexhosttest::Xvfb xvfb(Path("xvfb.log"));
  ASSERT_TRUE(xvfb.Started()) << "Xvfb did not start:\n" << vexhosttest::ReadFile(Path("xvfb.log"));

  const std::string sParams = Write("p.params",
                                    "width = 64;\nheight = 64;\nspeed = -1;\n"
                                    "PaletteFromFile = opaque.bmp 1;\n");
  const std::vector<std::string> aArgs = {sParams,
                                          "--window",
                                          "-n",
                                          "10",
                                          "--fps",
                                          "100",
                                          "-s",
                                          "160x120",
                                          "--background",
                                          "black",
                                          "--window-screenshot",
                                          Path("shot.png"),
                                          "--strict"};
  // The X and GL client libraries keep allocations until exit, which is not the host's leak.
  const Outcome outcome =
      RunVexhost(aArgs, "", {"DISPLAY=" + xvfb.Display(), "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_RUN(0, aArgs, outcome);
  EXPECT_FALSE(Exists(Path("out"))) << "a window run writes no file unless -o is given";

  // A small target opens enlarged by a whole factor, to 512 or more on its longer side.
  const vexImage shot = vexPng_Read(Path("shot.png"));
  EXPECT_EQ(shot.nWidth, 640u);
  EXPECT_EQ(shot.nHeight, 480u);
  std::size_t nLit = 0;
  for (std::uint32_t c : shot.aPixels) nLit += (c & 0xFFFFFFu) != 0;
  EXPECT_GT(nLit, shot.aPixels.size() / 2)
      << "the window shows mostly the black background: " << nLit << " of " << shot.aPixels.size()
      << " pixels lit";
}

// SDL would quietly draw off screen; a user asking for a window must hear there is none.
TEST_F(VexhostWindow, NoDisplayMeansExit1) {
  if (!HasWindowOption()) GTEST_SKIP() << "vexhost was built without SDL2";
  for (const char* pDisplay : {"DISPLAY=", "DISPLAY=:4999"}) {
    const std::vector<std::string> aArgs = {"--window", "-n", "3"};
    const Outcome outcome = RunVexhost(
        aArgs, "",
        {pDisplay, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_RUN(1, aArgs, outcome);
    EXPECT_NE(outcome.sErr.find("--window: "), std::string::npos) << pDisplay << outcome.sErr;
  }
}

// Two palettes, so that the row keys have somewhere to go and a last row to stop at.
void WriteTwoRowPalette(const vextest::TempFolder& folder, const std::string& sName) {
  std::vector<std::vector<std::uint8_t>> aRows(2);
  for (int n = 0; n < 256; ++n) {
    for (std::vector<std::uint8_t>& row : aRows) row.push_back(static_cast<std::uint8_t>(n));
    aRows[0].insert(aRows[0].end(), {0, static_cast<std::uint8_t>(255 - n)});
    aRows[1].insert(aRows[1].end(), {static_cast<std::uint8_t>(n), 40});
  }
  folder.Write(sName, vextest::MakeBmp(256, 2, aRows));
}

// The viewer as a user drives it: pause and step, a screenshot, palette row and speed keys
// within their bounds, the settings saved, and the parameter file edited under it, badly and
// then well, which drops the viewer's changes.
TEST_F(VexhostWindow, KeysAndReloadSteerTheRunningViewer) {
  if (!HasWindowOption()) GTEST_SKIP() << "vexhost was built without SDL2";
  if (vexhosttest::Xvfb::Program().empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
  const vexhosttest::Xvfb xvfb(Path("xvfb.log"));
  ASSERT_TRUE(xvfb.Started()) << vexhosttest::ReadFile(Path("xvfb.log"));

  WriteTwoRowPalette(m_folder, "two.bmp");
  const std::string sGood =
      "width = 32;\nheight = 32;\nspeed = 150;\nPaletteFromFile = two.bmp 1;\n";
  const std::string sParams = Write("view.params", sGood);
  Viewer viewer(xvfb.Display(),
                {vexhosttest::VexhostPath(), sParams, "--window", "-s", "64x64", "--fps", "25"},
                m_folder.Path());
  ASSERT_TRUE(viewer.Found()) << viewer.Err();

  EXPECT_TRUE(WaitUntil(10, [&] { return TitleFrame(viewer.Title()) > 2; })) << viewer.Title();
  EXPECT_NE(viewer.Title().find("vexhost - view.params - two.bmp row 1 - speed 150 - frame "),
            std::string::npos)
      << viewer.Title();
  EXPECT_NE(viewer.Title().find(" updates"), std::string::npos) << viewer.Title();

  viewer.Key("space");
  ASSERT_TRUE(WaitUntil(5, [&] { return viewer.Title().find("paused") != std::string::npos; }))
      << viewer.Title();
  const int nPaused = TitleFrame(viewer.Title());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(TitleFrame(viewer.Title()), nPaused) << "frames ran on while paused";
  viewer.Key("Right");
  EXPECT_TRUE(WaitUntil(5, [&] { return TitleFrame(viewer.Title()) == nPaused + 1; }))
      << viewer.Title();

  viewer.Key("s");
  EXPECT_TRUE(WaitUntil(5, [&] { return Exists(Path("screenshot-0001.png")); }));

  // Row 1 is the first: [ does nothing but say so.
  viewer.Key("bracketleft");
  EXPECT_NE(viewer.WaitLine("first palette row"), "") << viewer.Err();
  viewer.Key("bracketright");
  EXPECT_NE(viewer.WaitLine("reloaded (PaletteFromFile row 2)"), "") << viewer.Err();
  // The file has two rows: past the last one nothing is reloaded, and the title says why.
  viewer.Key("bracketright");
  EXPECT_NE(viewer.WaitLine("last palette row (2)"), "") << viewer.Err();
  EXPECT_TRUE(WaitUntil(5, [&] {
    return viewer.Title().find("last palette row") != std::string::npos;
  })) << viewer.Title();
  EXPECT_FALSE(viewer.Said("failed")) << viewer.Err();
  viewer.Key("plus");
  EXPECT_NE(viewer.WaitLine("reloaded (speed 188)"), "") << viewer.Err();
  EXPECT_TRUE(WaitUntil(5, [&] {
    return viewer.Title().find(" - two.bmp row 2 - speed 188 - frame ") != std::string::npos;
  })) << viewer.Title();

  // W saves beside the file, never over it, and a second W beside the first.
  const std::string sTuned =
      "width = 32;\nheight = 32;\nspeed = 188;\nPaletteFromFile = two.bmp 2;\n";
  for (const char* pName : {"view-tuned.params", "view-tuned-2.params"}) {
    viewer.Key("w");
    EXPECT_NE(viewer.WaitLine(std::string("settings saved to ") + Path(pName)), "") << viewer.Err();
    EXPECT_EQ(vexhosttest::ReadFile(Path(pName)), sTuned) << pName;
  }
  EXPECT_EQ(vexhosttest::ReadFile(sParams), sGood);

  // An edit that breaks the file drops the viewer's changes and keeps the running effect,
  // showing why in the title; the fix is picked up in turn, as the file has it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new modification time
  vexhosttest::WriteFile(sParams, "width = 3;\nheight = 32;\nPaletteFromFile = two.bmp 1;\n");
  EXPECT_NE(
      viewer.WaitLine("file changed: dropping the viewer's changes (palette row 2, speed 188)"), "")
      << viewer.Err();
  EXPECT_TRUE(
      WaitUntil(5, [&] { return viewer.Title().find("reload failed") != std::string::npos; }))
      << viewer.Title() << "\n"
      << viewer.Err();
  EXPECT_TRUE(viewer.Child().Running());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  vexhosttest::WriteFile(sParams, sGood);
  EXPECT_NE(viewer.WaitLine("view.params changed)"), "") << viewer.Err();
  EXPECT_TRUE(WaitUntil(5, [&] {
    const std::string sTitle = viewer.Title();
    return sTitle.find("reload failed") == std::string::npos &&
           sTitle.find(" - two.bmp row 1 - speed 150 - ") != std::string::npos;
  })) << viewer.Title();

  viewer.Key("Escape");
  EXPECT_EQ(viewer.Child().Wait(20.0), 0) << viewer.Err();
  EXPECT_TRUE(viewer.Said("reloads, ")) << viewer.Err();
}

// A change made while paused shows at once, at the animation's phase: a palette row there and
// back gives the very picture it left, also past the module's period (256 updates for the
// plasma), where the replay only goes as far as the last period. The replayed frames are
// marked in the trace and counted neither as frames nor as image updates.
TEST_F(VexhostWindow, ChangesKeepThePhaseAndShowWhilePaused) {
  if (!HasWindowOption()) GTEST_SKIP() << "vexhost was built without SDL2";
  if (vexhosttest::Xvfb::Program().empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
  const vexhosttest::Xvfb xvfb(Path("xvfb.log"));
  ASSERT_TRUE(xvfb.Started()) << vexhosttest::ReadFile(Path("xvfb.log"));

  WriteTwoRowPalette(m_folder, "two.bmp");
  // An update in every frame, so that the period is passed within seconds.
  const std::string sParams = Write(
      "phase.params", "width = 32;\nheight = 32;\nspeed = 1000;\nPaletteFromFile = two.bmp 1;\n");
  Viewer viewer(xvfb.Display(),
                {vexhosttest::VexhostPath(), sParams, "--window", "-s", "64x64", "--fps", "200",
                 "--trace", Path("trace.txt"), "--save-to", Path("elsewhere/saved.params")},
                m_folder.Path());
  ASSERT_TRUE(viewer.Found()) << viewer.Err();
  ASSERT_TRUE(WaitUntil(60, [&] { return TitleUpdates(viewer.Title()) > 300; })) << viewer.Title();
  viewer.Key("space");
  ASSERT_TRUE(WaitUntil(5, [&] { return viewer.Title().find("paused") != std::string::npos; }))
      << viewer.Title();
  const std::string sPaused = viewer.Title();
  const int nUpdates = TitleUpdates(sPaused);
  const int nFrame = TitleFrame(sPaused);

  const auto shot = [&](int n) {
    char aName[32];
    std::snprintf(aName, sizeof aName, "screenshot-%04d.png", n);
    viewer.Key("s");
    EXPECT_NE(viewer.WaitLine(std::string("screenshot saved to ") + aName), "") << viewer.Err();
    return vexPng_Read(Path(aName));
  };
  const vexImage before = shot(1);
  const std::string sPhase = ", replayed ";
  const std::string sTarget = "to image update " + std::to_string((nUpdates - 1) % 256 + 1);
  viewer.Key("bracketright");
  const std::string sThere = viewer.WaitLine("reloaded (PaletteFromFile row 2)");
  EXPECT_NE(sThere.find(sTarget), std::string::npos) << sThere << "\n" << sPaused;
  const vexImage there = shot(2);
  EXPECT_TRUE(there.aPixels != before.aPixels) << "the new row did not show while paused";
  viewer.Key("bracketleft");
  const std::string sBack = viewer.WaitLine("reloaded (PaletteFromFile row 1)");
  EXPECT_NE(sBack.find(sTarget), std::string::npos) << sBack;
  const vexImage back = shot(3);
  EXPECT_TRUE(back.aPixels == before.aPixels) << "row 1 again is not the picture it left";
  EXPECT_EQ(viewer.Title(), sPaused) << "the change moved the frame or the update count";

  // W to a file in another folder: its palette name still finds the palette.
  viewer.Key("w");
  EXPECT_NE(viewer.WaitLine("settings saved to " + Path("elsewhere/saved.params")), "")
      << viewer.Err();
  viewer.Key("Escape");
  EXPECT_EQ(viewer.Child().Wait(20.0), 0) << viewer.Err();
  const std::string sSummary = std::to_string(nFrame) + " frames (";
  EXPECT_TRUE(viewer.Said(sSummary)) << sSummary << "\n" << viewer.Err();
  EXPECT_TRUE(viewer.Said(", " + std::to_string(nUpdates) + " image updates")) << viewer.Err();

  // Every replayed frame is marked once in the trace, as many as the two reloads said.
  int nSaid = 0;
  for (const std::string& sLine : {sThere, sBack}) {
    const std::size_t n = sLine.find(sPhase);
    if (n != std::string::npos) nSaid += std::atoi(sLine.c_str() + n + sPhase.size());
  }
  EXPECT_GT(nSaid, 0);
  int nMarked = 0;
  for (const std::string& sLine :
       vexhosttest::NonEmptyLines(vexhosttest::ReadFile(Path("trace.txt")))) {
    nMarked += sLine.rfind("# frame ", 0) == 0 && sLine.find(" replayed") != std::string::npos;
  }
  EXPECT_EQ(nMarked, nSaid);

  const std::string sSaved = vexhosttest::ReadFile(Path("elsewhere/saved.params"));
  EXPECT_NE(sSaved.find("PaletteFromFile = ../two.bmp 1;"), std::string::npos) << sSaved;
  const std::vector<std::string> aArgs = {Path("elsewhere/saved.params"), "-n", "1", "-o",
                                          Path("saved.png")};
  const Outcome outcome = RunVexhost(aArgs);
  EXPECT_RUN(0, aArgs, outcome);
}

// Resized, the window shows the whole picture at its own aspect ratio over black bars; at its
// opening size it is the frame enlarged by a whole factor, pixel for pixel.
TEST_F(VexhostWindow, PictureKeepsItsShapeWhenResized) {
  if (!HasWindowOption()) GTEST_SKIP() << "vexhost was built without SDL2";
  if (vexhosttest::Xvfb::Program().empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
  const vexhosttest::Xvfb xvfb(Path("xvfb.log"));
  ASSERT_TRUE(xvfb.Started()) << vexhosttest::ReadFile(Path("xvfb.log"));

  // A white background where the plasma's alpha lets it through: no pixel of the picture is
  // black, so the bars' edges show exactly.
  const std::string sParams = Write("shape.params",
                                    "width = 32;\nheight = 32;\nspeed = 150;\n"
                                    "PaletteFromFile = opaque.bmp 1;\n");
  Viewer viewer(xvfb.Display(),
                {vexhosttest::VexhostPath(), sParams, "--window", "-s", "64x32", "--fps", "25",
                 "--background", "#FFFFFF", "-o", Path("last.png")},
                m_folder.Path());
  ASSERT_TRUE(viewer.Found()) << viewer.Err();
  ASSERT_TRUE(WaitUntil(10, [&] { return TitleFrame(viewer.Title()) > 2; })) << viewer.Title();
  viewer.Key("space");
  ASSERT_TRUE(WaitUntil(5, [&] { return viewer.Title().find("paused") != std::string::npos; }));

  struct Case {
    int nWidth, nHeight;  // the window; 0: as it opened
    int nX, nY, nW, nH;   // where the picture is expected
  };
  const Case aCases[] = {
      {0, 0, 0, 0, 512, 256},        // 64x32 enlarged 8 times
      {600, 400, 0, 50, 600, 300},   // wider than tall, but less so: letterbox
      {600, 200, 100, 0, 400, 200},  // wider still: pillarbox
  };
  std::vector<vexImage> aShots;
  int nShot = 0;
  for (const Case& c : aCases) {
    if (c.nWidth > 0) viewer.Resize(c.nWidth, c.nHeight);
    char aName[32];
    std::snprintf(aName, sizeof aName, "screenshot-%04d.png", ++nShot);
    viewer.Key("s");
    ASSERT_NE(viewer.WaitLine(std::string("screenshot saved to ") + aName), "") << viewer.Err();
    const vexImage shot = vexPng_Read(Path(aName));
    const int nWidth = c.nWidth > 0 ? c.nWidth : 512;
    const int nHeight = c.nHeight > 0 ? c.nHeight : 256;
    ASSERT_EQ(shot.nWidth, static_cast<unsigned>(nWidth));
    ASSERT_EQ(shot.nHeight, static_cast<unsigned>(nHeight));
    int nWrong = 0;
    std::string sFirst;
    for (int y = 0; y < nHeight; ++y) {
      for (int x = 0; x < nWidth; ++x) {
        const bool bPicture = x >= c.nX && x < c.nX + c.nW && y >= c.nY && y < c.nY + c.nH;
        const bool bBlack =
            (shot.aPixels[static_cast<std::size_t>(y) * nWidth + x] & 0xFFFFFFu) == 0;
        if (bPicture == bBlack && nWrong++ == 0) {
          sFirst = std::to_string(x) + "," + std::to_string(y) + (bBlack ? " black" : " lit");
        }
      }
    }
    EXPECT_EQ(nWrong, 0) << nWidth << "x" << nHeight << ": first wrong pixel at " << sFirst;
    aShots.push_back(shot);
  }
  viewer.Key("Escape");
  EXPECT_EQ(viewer.Child().Wait(20.0), 0) << viewer.Err();

  // The opening size shows the paused frame, which the output kept as its last, 8 times.
  const vexImage frame = vexPng_Read(Path("last.png"));
  ASSERT_EQ(frame.nWidth, 64u);
  int nDiffer = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 512; ++x) {
      const std::uint32_t nShown = aShots[0].aPixels[static_cast<std::size_t>(y) * 512 + x];
      const std::uint32_t nFrame = frame.aPixels[static_cast<std::size_t>(y / 8) * 64 + x / 8];
      nDiffer += (nShown & 0xFFFFFFu) != (nFrame & 0xFFFFFFu);
    }
  }
  EXPECT_EQ(nDiffer, 0) << "pixels of the enlarged window that are not the frame's";
}
