// Runs vexpal's command line in the test process and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "vexpalRun.h"

namespace vexpaltest {

struct RunResult {
  int nStatus;
  std::string sOut;
  std::string sErr;
};

// aArgs without the program name.
inline RunResult RunVexpal(std::vector<std::string> aArgs) {
  aArgs.insert(aArgs.begin(), "vexpal");
  std::ostringstream out;
  std::ostringstream err;
  const int nStatus = vexpalRun(aArgs, out, err);
  return {nStatus, out.str(), err.str()};
}

}  // namespace vexpaltest
