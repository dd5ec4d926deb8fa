// A private Xvfb server for the window tests, on a display number no other server uses.
#pragma once

#include <memory>
#include <string>

#include "vexHostProcess.h"

namespace vexhosttest {

class Xvfb {
 public:
  // Starts the server, logging into sLog. Started() tells whether it came up.
  explicit Xvfb(const std::string& sLog);
  bool Started() const { return m_pServer != nullptr; }
  // ":N", for DISPLAY.
  const std::string& Display() const { return m_sDisplay; }
  // The path of the Xvfb program, or "" when it is not installed.
  static std::string Program();

 private:
  std::unique_ptr<Child> m_pServer;
  std::string m_sDisplay;
};

}  // namespace vexhosttest
