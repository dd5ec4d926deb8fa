// --window under a private Xvfb server: the window really shows the frames, read back from
// the window itself.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vexHostFixture.h"
#include "vexPng.h"

namespace {

using vexhosttest::Outcome;
using vexhosttest::RunVexhost;

class VexhostWindow : public VexhostTest {};

bool HasWindowOption() {
  const Outcome outcome = RunVexhost({"--help"});
  return outcome.sOut.find("--window-screenshot") != std::string::npos;
}

std::string Socket(int nDisplay) { return "/tmp/.X11-unix/X" + std::to_string(nDisplay); }

std::string FindXvfb() {
  for (const char* pPath : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
    if (access(pPath, X_OK) == 0) return pPath;
  }
  return "";
}

// A display number no server uses: neither its lock file nor its socket exists.
int FreeDisplay(int nFrom) {
  for (int n = nFrom; n < nFrom + 300; ++n) {
    const std::string sLock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (access(sLock.c_str(), F_OK) != 0 && access(Socket(n).c_str(), F_OK) != 0) return n;
  }
  return -1;
}

}  // namespace

TEST_F(VexhostWindow, ShowsThePlasmaInARealWindow) {
  if (!HasWindowOption()) GTEST_SKIP() << "vexhost was built without SDL2";
  const std::string sXvfb = FindXvfb();
  if (sXvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  // Another server may take the same free number at the same moment; then try the next.
  std::unique_ptr<vexhosttest::Child> pXvfb;
  int nDisplay = 90 + static_cast<int>(getpid() % 50);
  for (int nTry = 0; nTry < 3 && !pXvfb; ++nTry) {
    nDisplay = FreeDisplay(nDisplay + 1);
    ASSERT_GT(nDisplay, 0) << "no free X display number";
    pXvfb = std::make_unique<vexhosttest::Child>(
        std::vector<std::string>{sXvfb, ":" + std::to_string(nDisplay), "-screen", "0",
                                 "640x480x24", "-nolisten", "tcp"},
        Path("xvfb.log"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(Socket(nDisplay).c_str(), F_OK) != 0 && pXvfb->Running() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A socket with our server gone means the number was someone else's after all.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (access(Socket(nDisplay).c_str(), F_OK) != 0 || !pXvfb->Running()) pXvfb.reset();
  }
  ASSERT_TRUE(pXvfb) << "Xvfb did not start:\n" << vexhosttest::ReadFile(Path("xvfb.log"));
  const std::string sDisplay = ":" + std::to_string(nDisplay);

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
      RunVexhost(aArgs, "", {"DISPLAY=" + sDisplay, "ASAN_OPTIONS=detect_leaks=0"});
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
