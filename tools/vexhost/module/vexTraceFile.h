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
  // Only the calls of host frames nFirst .. nLast (0: to the end) are written; set-up and
  // shut-down always are.
  void SetFrames(int nFirst, int nLast);
  // Starts frame N: its calls are held until EndFrame, which writes "# frame N t=T" above
  // them, with "not shown (pre-roll)" for a frame run before the effect's first image update.
  // Each call line starts with its number within the frame ("3: "); remarks ("#") do not.
  void MarkFrame(int nFrame, double fTime);
  // Writes "# " and sNote, for frames run outside the shown sequence (a viewer's replay); the
  // calls after it are numbered from 1 again.
  void Mark(const std::string& sNote);
  // pNotShown: null for a frame that is shown, else why it is not ("pre-roll").
  void EndFrame(const char* pNotShown);
  // Writes "# shut-down"; the calls after it are numbered from 1 again.
  void MarkShutDown();
  // True once the reader of a trace on standard output has gone away (a closed pipe): the
  // run is to stop as on a stop signal, and Close says nothing of it.
  bool ReaderGone() const { return m_bReaderGone; }
  // True when standard output is a pipe whose reader has gone away.
  static bool StandardOutputGone();
  // Removes the sink, closes the file and renames it into place; false with a message when
  // writing failed, and the name then keeps what it had. Every run that opened the trace
  // closes it, a failed one too: the calls up to a failing Create are what it is for.
  bool Close(std::string* pError);
  // Hands a module that takes them the trace's hooks for its D3DX calls, so that they head
  // the texture calls they make.
  static void HookD3DX(const class vexModule& module);

 private:
  static void Sink(const char* pLine, void* pUser);
  void Put(const std::string& sText);
  std::FILE* m_pFile = nullptr;
  int m_nFirst = 1;
  int m_nLast = 0;
  bool m_bInFrame = false;
  bool m_bFrameTraced = false;  // the open frame is in the range
  int m_nFrame = 0;
  double m_fTime = 0.0;
  int m_nCall = 0;       // calls so far in the frame, set-up or shut-down
  std::string m_sFrame;  // the open frame's lines
  bool m_bReaderGone = false;
  std::unique_ptr<vexOutputFile> m_pOutput;  // null for standard output
  std::string m_sPath;
};
