// vexHostEngine: the controls of the engine's services (file names, console, leak tracking)
// that vexhost uses around a run. The Linux engine (libhxFileIO, libhxKernel, libhxMemLeak)
// and the Windows host DLLs offer them under different names; each build has its file.
#pragma once

#include <string>

// The folder the module's relative file names resolve against, as the engine gives it back
// for messages ("" for the current folder).
void vexHostEngine_SetBaseFolder(const std::string& sFolder);
std::string vexHostEngine_BaseFolder();
// The name of the last file the module failed to open, or "" (also when the engine does not
// keep it).
std::string vexHostEngine_LastFailedName();
// The frame-rate display flag that "Kernel:ShowFPS" sets.
bool vexHostEngine_ShowFps();
void vexHostEngine_SetShowFps(bool bShow);
// The leak report ("" when nothing is wrong), the blocks still held and the files the module
// left open.
std::string vexHostEngine_LeakReport();
long vexHostEngine_LiveBlocks();
int vexHostEngine_OpenFiles();
