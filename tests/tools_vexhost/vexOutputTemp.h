// What vexhost's outputs leave in a folder under their temporary names (vexOutputFile): the
// tests look for them while a run goes on and make sure none stay after it.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vexhosttest {

// The temporary output files in sFolder (not below it), by full path.
inline std::vector<std::string> TemporaryOutputs(const std::string& sFolder) {
  std::vector<std::string> aFound;
  std::error_code error;
  for (std::filesystem::directory_iterator it(sFolder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string sName = it->path().filename().string();
    if (sName.size() > 4 && sName[0] == '.' && sName.find(".vexhost-") != std::string::npos &&
        sName.compare(sName.size() - 4, 4, ".tmp") == 0) {
      aFound.push_back(it->path().string());
    }
  }
  return aFound;
}

}  // namespace vexhosttest
