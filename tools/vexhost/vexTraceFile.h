// vexTraceFile: where --trace sends the call trace, one line per call the module makes into
// the host.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class vexOutputFile;

class vexTraceFile {
 public:
  vexTraceFile() = default;
  // Stops tracing and closes the file.
  ~vexTraceFile();
  vexTraceFile(const vexTraceFile&) = delete;
  vexTraceFile& operator=(const vexTraceFile&) = delete;

  // Opens sPath ("-" is standard output; folders are made) and installs the trace sink. The
  // file is written under a temporary name and takes its own in Close (vexOutputFile); a
  // FIFO without a reader is refused at once. False with a message in *pError when the file
  // cannot be created.
  // bStable: addresses print as small ids and paths relative to the source tree, so that two
  // runs give the same bytes.
  bool Open(const std::string& sPath, bool bStable, std::string* pError);
  // Writes "# frame N t=T" before the calls of frame N; nothing when no file is open.
  void MarkFrame(int nFrame, double fTime);
  // Writes "# " and sNote, for frames run outside the shown sequence (a viewer's replay).
  void Mark(const std::string& sNote);
  // Removes the sink, closes the file and renames it into place; false with a message when
  // writing failed, and the name then keeps what it had. Every run that opened the trace
  // closes it, a failed one too: the calls up to a failing Create are what it is for.
  bool Close(std::string* pError);
  // Hands a module that takes them the trace's hooks for its D3DX calls, so that they head
  // the texture calls they make.
  static void HookD3DX(const class vexModule& module);

 private:
  static void Sink(const char* pLine, void* pUser);
  std::FILE* m_pFile = nullptr;
  std::unique_ptr<vexOutputFile> m_pOutput;  // null for standard output
  std::string m_sPath;
};
