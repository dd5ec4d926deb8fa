// Locations relative to the executable and the source tree baked in at build time.
#include "vexPaths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <system_error>

#ifndef VEXHOST_SOURCE_DIR
#define VEXHOST_SOURCE_DIR ""
#endif

std::string vexPaths_ExecutableFolder() {
#ifdef _WIN32
  std::vector<wchar_t> aName(MAX_PATH);
  for (;;) {
    const DWORD nLength =
        GetModuleFileNameW(nullptr, aName.data(), static_cast<DWORD>(aName.size()));
    if (nLength == 0) return ".";
    if (nLength < aName.size()) {
      const std::filesystem::path self(std::wstring(aName.data(), nLength));
      return self.parent_path().empty() ? "." : self.parent_path().string();
    }
    aName.resize(aName.size() * 2);
  }
#else
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.parent_path().empty()) return ".";
  return self.parent_path().string();
#endif
}

std::vector<std::string> vexPaths_DefaultParamsCandidates() {
  const std::string sBin = vexPaths_ExecutableFolder();
  std::vector<std::string> aCandidates;
  // What sits with the program comes first: an installed prefix's examples, a copy beside it,
  // the Windows archive's. The tree it was built from, which may have moved on or be gone, is
  // the last resort.
  aCandidates.push_back(sBin + "/../share/vexPlasma/examples/plasma.params");
  aCandidates.push_back(sBin + "/examples/plasma.params");
  aCandidates.push_back(sBin + "/../../examples/plasma.params");
  aCandidates.push_back(sBin + "/plasma.params");
  if (VEXHOST_SOURCE_DIR[0] != '\0') {
    aCandidates.push_back(std::string(VEXHOST_SOURCE_DIR) + "/examples/plasma.params");
  }
  return aCandidates;
}

std::string vexPaths_DefaultParams() {
  for (const std::string& sCandidate : vexPaths_DefaultParamsCandidates()) {
    std::error_code error;
    if (std::filesystem::is_regular_file(sCandidate, error)) {
      return std::filesystem::path(sCandidate).lexically_normal().string();
    }
  }
  return "";
}

std::string vexPaths_DefaultModule() {
  const std::string sBin = vexPaths_ExecutableFolder();
  const std::string sBeside = sBin + "/" + vexPaths_DefaultModuleName();
#ifndef _WIN32
  // Installed, modules live in lib/vexPlasma/ of the prefix; in the build tree, beside vexhost.
  std::error_code error;
  if (!std::filesystem::is_regular_file(sBeside, error)) {
    const std::string sInstalled = sBin + "/../lib/vexPlasma/" + vexPaths_DefaultModuleName();
    if (std::filesystem::is_regular_file(sInstalled, error)) {
      return std::filesystem::path(sInstalled).lexically_normal().string();
    }
  }
#endif
  return sBeside;
}

const char* vexPaths_DefaultModuleName() {
#ifdef _WIN32
  return "effPlasma.dll";
#else
  return "effPlasma.so";
#endif
}
