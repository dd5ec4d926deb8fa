// vexHostEngine over the Windows host DLLs' C controls (hxHostControl.h). They keep no name of
// a failed open and hand back no base folder, so messages say less than on Linux.
#include <string>
#include <vector>

#include "hxHostControl.h"
#include "hxKernel.h"
#include "vexHostEngine.h"

namespace {
std::string g_sBaseFolder;
}

void vexHostEngine_SetBaseFolder(const std::string& sFolder) {
  g_sBaseFolder = sFolder;
  hxFileIO_SetBase(sFolder.c_str());
}
std::string vexHostEngine_BaseFolder() { return g_sBaseFolder; }
std::string vexHostEngine_LastFailedName() { return ""; }
bool vexHostEngine_ShowFps() { return hxKernel_FrameRateShown() != 0; }
void vexHostEngine_SetShowFps(bool bShow) {
  // The DLL's flag has no setter of its own; the console command it stands for sets it.
  char aLine[] = "Kernel:ShowFPS 0";
  aLine[sizeof aLine - 2] = bShow ? '1' : '0';
  vexConsole_ExecuteString(aLine);
}
std::string vexHostEngine_LeakReport() {
  const int nLength = hxMemLeak_CopyReport(nullptr, 0);
  if (nLength <= 0) return nLength < 0 ? "vexhost: no memory to build the leak report" : "";
  std::vector<char> aReport(static_cast<std::size_t>(nLength) + 1);
  hxMemLeak_CopyReport(aReport.data(), nLength + 1);
  return aReport.data();
}
long vexHostEngine_LiveBlocks() { return hxMemLeak_LiveCount(); }
int vexHostEngine_OpenFiles() { return hxFileIO_OpenCount(); }
