// vexhost: the reference host program. It runs an effect module as an engine would and
// turns what it draws into images, a video stream, a call trace or a live window.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "vexHostOptions.h"
#include "vexHostRun.h"
#include "vexModule.h"
#include "vexParamText.h"
#include "vexPaths.h"

namespace {

// --list-params: what the module says of its parameters, without making an effect.
int ListParams(const vexHostOptions& options) {
  const std::string sModule = options.sModule.empty() ? vexPaths_DefaultModule() : options.sModule;
  vexModule module;
  std::string sError;
  if (!module.Load(sModule, &sError)) {
    std::fprintf(stderr, "vexhost: cannot load module '%s': %s\n", sModule.c_str(), sError.c_str());
    return vexExitModule;
  }
  const char* pDescription = module.DescribeParameters();
  if (pDescription == nullptr) {
    std::printf(
        "%s describes no parameters (it exports no DescribeParameters); its parameter "
        "text is read by the module alone\n",
        sModule.c_str());
    module.Unload(&sError);
    return vexExitDone;
  }
  std::vector<vexParamInfo> aInfos;
  if (!vexParamInfo_Parse(pDescription, &aInfos, &sError)) {
    std::fprintf(stderr, "vexhost: %s: the parameter description is unreadable (%s)\n",
                 sModule.c_str(), sError.c_str());
    module.Unload(&sError);
    return vexExitModule;
  }
  std::size_t nKey = 3;
  for (const vexParamInfo& info : aInfos) nKey = std::max(nKey, info.sKey.size());
  std::printf("%-*s  %-6s  %-8s  %-10s  %s\n", static_cast<int>(nKey), "KEY", "TYPE", "ROLE",
              "DEFAULT", "HELP");
  for (const vexParamInfo& info : aInfos) {
    const std::string sDefault = info.sDefault.empty() ? "-" : info.sDefault;
    std::printf("%-*s  %-6s  %-8s  %-10s  %s\n", static_cast<int>(nKey), info.sKey.c_str(),
                info.sGetter.c_str(), info.sRole.c_str(), sDefault.c_str(), info.sHelp.c_str());
  }
  module.Unload(&sError);
  return vexExitDone;
}

// --list-examples: the parameter files beside the bundled default, with their first comment.
int ListExamples() {
  const std::string sDefault = vexPaths_DefaultParams();
  if (sDefault.empty()) {
    std::fprintf(stderr, "vexhost: the bundled examples are missing (looked for %s)\n",
                 vexPaths_DefaultParamsCandidates().front().c_str());
    return vexExitFailed;
  }
  const std::filesystem::path folder = std::filesystem::path(sDefault).parent_path();
  std::vector<std::filesystem::path> aFiles;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".params") aFiles.push_back(it->path());
  }
  std::sort(aFiles.begin(), aFiles.end());
  for (const std::filesystem::path& file : aFiles) {
    std::ifstream in(file);
    std::string sLine;
    std::string sComment;
    while (std::getline(in, sLine)) {
      const std::size_t nStart = sLine.find_first_not_of(" \t");
      if (nStart == std::string::npos || sLine[nStart] != '#') continue;
      sComment = sLine.substr(sLine.find_first_not_of("# \t", nStart) == std::string::npos
                                  ? sLine.size()
                                  : sLine.find_first_not_of("# \t", nStart));
      if (!sComment.empty()) break;
    }
    std::printf("%s\n    %s\n", file.string().c_str(), sComment.c_str());
  }
  return vexExitDone;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader of -o - or --trace - that goes away ends the run quietly, with the outputs
  // finished as a stop finishes them; the signal would kill it halfway.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  vexHostOptions options;
  const int nStop = vexHostOptions_Parse(argc, argv, &options);
  if (nStop >= 0) return nStop;
  if (options.bListExamples) return ListExamples();
  if (options.bListParams) return ListParams(options);
  return vexHost_Run(options);
}
