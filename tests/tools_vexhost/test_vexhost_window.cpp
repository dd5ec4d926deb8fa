// --window under a private Xvfb server: the window really shows the frames, read back from
// the window itself; its keys and the reload on file changes, driven by synthetic X events
// (xdotool); and no window without a display.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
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

  const vexImage shot = vexPng_Read(Path("shot.png"));
  EXPECT_EQ(shot.nWidth, 160u);
  EXPECT_EQ(shot.nHeight, 120u);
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
    const Outcome outcome =
        RunVexhost(aArgs, "",
                   {pDisplay, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_RUN(1, aArgs, outcome);
    EXPECT_NE(outcome.sErr.find("--window: "), std::string::npos) << pDisplay << outcome.sErr;
  }
}

// The viewer as a user drives it: pause and step, a screenshot, palette row and speed keys,
// and the parameter file edited under it, badly and then well.
TEST_F(VexhostWindow, KeysAndReloadSteerTheRunningViewer) {
  if (!HasWindowOption()) GTEST_SKIP() << "vexhost was built without SDL2";
  if (vexhosttest::Xvfb::Program().empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
  const vexhosttest::Xvfb xvfb(Path("xvfb.log"));
  ASSERT_TRUE(xvfb.Started()) << vexhosttest::ReadFile(Path("xvfb.log"));
  const std::string sDisplay = xvfb.Display();

  // Two palettes, so that the row keys have somewhere to go.
  std::vector<std::vector<std::uint8_t>> aRows(2);
  for (int n = 0; n < 256; ++n) {
    for (std::vector<std::uint8_t>& row : aRows) row.push_back(static_cast<std::uint8_t>(n));
    aRows[0].insert(aRows[0].end(), {0, static_cast<std::uint8_t>(255 - n)});
    aRows[1].insert(aRows[1].end(), {static_cast<std::uint8_t>(n), 40});
  }
  m_folder.Write("two.bmp", vextest::MakeBmp(256, 2, aRows));
  const std::string sGood =
      "width = 32;\nheight = 32;\nspeed = 150;\nPaletteFromFile = two.bmp 1;\n";
  const std::string sParams = Write("view.params", sGood);
  const std::string sErr = Path("viewer.err");
  vexhosttest::Child viewer({vexhosttest::VexhostPath(), sParams, "--window", "-s", "64x64",
                             "--fps", "25"},
                            Path("viewer.out"), sErr,
                            {"DISPLAY=" + sDisplay, "ASAN_OPTIONS=detect_leaks=0"},
                            m_folder.Path());
  ASSERT_TRUE(viewer.Started());
  const std::string sWindow = Xdotool(sDisplay, "search --sync --name '^vexhost'");
  ASSERT_FALSE(sWindow.empty()) << vexhosttest::ReadFile(sErr);
  const std::string sId = sWindow.substr(0, sWindow.find('\n'));
  Xdotool(sDisplay, "windowfocus --sync " + sId);
  const auto title = [&] { return Xdotool(sDisplay, "getwindowname " + sId); };
  const auto key = [&](const char* pKey) { Xdotool(sDisplay, std::string("key ") + pKey); };
  const auto said = [&](const std::string& sText) {
    return vexhosttest::ReadFile(sErr).find(sText) != std::string::npos;
  };

  EXPECT_TRUE(WaitUntil(10, [&] { return TitleFrame(title()) > 2; })) << title();
  EXPECT_NE(title().find(" updates"), std::string::npos) << title();

  key("space");
  ASSERT_TRUE(WaitUntil(5, [&] { return title().find("paused") != std::string::npos; }))
      << title();
  const int nPaused = TitleFrame(title());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(TitleFrame(title()), nPaused) << "frames ran on while paused";
  key("Right");
  EXPECT_TRUE(WaitUntil(5, [&] { return TitleFrame(title()) == nPaused + 1; })) << title();

  key("s");
  EXPECT_TRUE(WaitUntil(5, [&] { return Exists(Path("screenshot-0001.png")); }));

  key("bracketright");
  EXPECT_TRUE(WaitUntil(5, [&] { return said("reloaded (PaletteFromFile row 2)"); }))
      << vexhosttest::ReadFile(sErr);
  // There is no third row: the effect refuses it, says why, and the second stays.
  key("bracketright");
  EXPECT_TRUE(WaitUntil(5, [&] { return said("failed, keeping the running effect"); }))
      << vexhosttest::ReadFile(sErr);
  key("plus");
  EXPECT_TRUE(WaitUntil(5, [&] { return said("reloaded (speed 188)"); }))
      << vexhosttest::ReadFile(sErr);

  // An edit that breaks the file keeps the running effect and shows why in the title; the
  // fix is picked up in turn.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new modification time
  vexhosttest::WriteFile(sParams, "width = 3;\nheight = 32;\nPaletteFromFile = two.bmp 1;\n");
  EXPECT_TRUE(WaitUntil(5, [&] { return title().find("reload failed") != std::string::npos; }))
      << title() << "\n" << vexhosttest::ReadFile(sErr);
  EXPECT_TRUE(viewer.Running());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  vexhosttest::WriteFile(sParams, sGood);
  EXPECT_TRUE(WaitUntil(5, [&] { return said("view.params changed)"); }));
  EXPECT_TRUE(WaitUntil(5, [&] { return title().find("reload failed") == std::string::npos; }))
      << title();

  key("Escape");
  EXPECT_EQ(viewer.Wait(20.0), 0) << vexhosttest::ReadFile(sErr);
  EXPECT_TRUE(said("reloads, ")) << vexhosttest::ReadFile(sErr);
}
