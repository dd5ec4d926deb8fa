// The call trace of the Windows vexhost: the Windows host DLLs record no calls, so --trace
// fails before the module is loaded, with the reason.
#include "vexOutputFile.h"
#include "vexTraceFile.h"

vexTraceFile::~vexTraceFile() = default;

bool vexTraceFile::Open(const std::string& sPath, bool, std::string* pError) {
  *pError =
      "--trace '" + sPath + "': the Windows host DLLs record no calls; the trace is Linux only";
  return false;
}

void vexTraceFile::SetFrames(int, int) {}

void vexTraceFile::MarkFrame(int, double) {}

void vexTraceFile::EndFrame(const char*) {}

void vexTraceFile::Mark(const std::string&) {}

void vexTraceFile::MarkShutDown() {}

bool vexTraceFile::StandardOutputGone() { return false; }

bool vexTraceFile::Close(std::string*) { return true; }

void vexTraceFile::HookD3DX(const vexModule&) {}

void vexTraceFile::Sink(const char*, void*) {}
