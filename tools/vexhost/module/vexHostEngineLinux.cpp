// vexHostEngine over the Linux engine's own C++ controls.
#include "hxFileIOControl.h"
#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "vexHostEngine.h"

// Forwards each call to the file, kernel or leak library and keeps no state of its own; only flag
// and count types are converted.
void vexHostEngine_SetBaseFolder(const std::string& sFolder) { hxFileIO_SetBaseFolder(sFolder); }
std::string vexHostEngine_BaseFolder() { return hxFileIO_GetBaseFolder(); }
std::string vexHostEngine_LastFailedName() { return hxFileIO_LastFailedName(); }
// Any nonzero flag reads as true, so a 2 saved and restored through this pair becomes 1.
bool vexHostEngine_ShowFps() { return hxKernel_GetShowFPS() != 0; }
void vexHostEngine_SetShowFps(bool bShow) { hxKernel_SetShowFPS(bShow ? 1 : 0); }
std::string vexHostEngine_LeakReport() { return hxMemLeak_Report(); }
long vexHostEngine_LiveBlocks() { return static_cast<long>(hxMemLeak_LiveBlockCount()); }
int vexHostEngine_OpenFiles() { return static_cast<int>(hxFileIO_OpenHandleCount()); }
