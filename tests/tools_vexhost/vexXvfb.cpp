// Xvfb start-up: pick a free number, start, wait for its socket.
#include "vexXvfb.h"

#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vexhosttest {

namespace {

std::string Socket(int nDisplay) { return "/tmp/.X11-unix/X" + std::to_string(nDisplay); }

// A display number no server uses: neither its lock file nor its socket exists.
int FreeDisplay(int nFrom) {
  for (int n = nFrom; n < nFrom + 300; ++n) {
    const std::string sLock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (access(sLock.c_str(), F_OK) != 0 && access(Socket(n).c_str(), F_OK) != 0) return n;
  }
  return -1;
}

}  // namespace

std::string Xvfb::Program() {
  for (const char* pPath : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
    if (access(pPath, X_OK) == 0) return pPath;
  }
  return "";
}

Xvfb::Xvfb(const std::string& sLog) {
  const std::string sProgram = Program();
  if (sProgram.empty()) return;
  // Another server may take the same free number at the same moment; then try the next.
  int nDisplay = 90 + static_cast<int>(getpid() % 50);
  for (int nTry = 0; nTry < 3 && !m_pServer; ++nTry) {
    nDisplay = FreeDisplay(nDisplay + 1);
    if (nDisplay < 0) return;
    m_pServer = std::make_unique<Child>(
        std::vector<std::string>{sProgram, ":" + std::to_string(nDisplay), "-screen", "0",
                                 "640x480x24", "-nolisten", "tcp"},
        sLog);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(Socket(nDisplay).c_str(), F_OK) != 0 && m_pServer->Running() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A socket with our server gone means the number was someone else's after all.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (access(Socket(nDisplay).c_str(), F_OK) != 0 || !m_pServer->Running()) m_pServer.reset();
  }
  if (m_pServer) m_sDisplay = ":" + std::to_string(nDisplay);
}

}  // namespace vexhosttest
