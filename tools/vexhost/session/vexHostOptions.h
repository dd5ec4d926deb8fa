// vexHostOptions: vexhost's command line, parsed and checked before anything is loaded.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vexBackground.h"
#include "vexOutputTarget.h"

struct vexHostOptions {
  std::string sParams;  // "" until resolved: the bundled example
  std::string sModule;  // "" until resolved: effPlasma.so next to vexhost
  int nFrames = 150;
  bool bFramesGiven = false;  // -n was given: a window then closes after that many frames
  double fFramesPerSecond = 50.0;
  unsigned nWidth = 512;
  unsigned nHeight = 512;
  bool bSizeGiven = false;  // -s was given; else the quad scene renders at the texture's size
  bool bLoop = false;       // one period of the effect's animation instead of -n frames
  std::string sScene = "quad";
  vexBackground background;
  vexOutputTarget output;
  std::string sScale;        // --scale as given: WxH or a factor of the target's size
  bool bWriteOutput = true;  // false for a window run without -o
  std::string sDumpFolder;
  std::string sDumpGeometry;  // --dump-geometry FILE: a line per drawn frame, "" for none
  std::string sTrace;
  bool bTraceStable = false;
  // --trace-frames A-B: the host frames whose calls are traced, from 1; 0 for an open end.
  int nTraceFirst = 1;
  int nTraceLast = 0;
  // --set KEY=VALUE, in order, and --palette FILE[:ROW] ("" when not given).
  std::vector<std::pair<std::string, std::string>> aSettings;
  std::string sPalette;
  bool bBench = false;
  bool bWindow = false;
  std::string sWindowScreenshot;
  std::string sSaveTo;  // with --window: where W writes the settings ("" beside the file)
  bool bStrict = false;
  bool bQuiet = false;
  bool bStill = false;  // a run whose picture never changes may write its output
  bool bForce = false;  // write even when the output would not fit on its file system
  bool bListParams = false;
  bool bListExamples = false;
};

// Exit codes, as --help lists them.
constexpr int vexExitDone = 0;
constexpr int vexExitFailed = 1;  // an output, trace or window could not be made or written
constexpr int vexExitUsage = 2;
constexpr int vexExitModule = 3;
constexpr int vexExitCreate = 4;
constexpr int vexExitLeaks = 5;
constexpr int vexExitStill = 6;  // the effect never changed the picture; nothing was written
constexpr int vexExitInterrupted = 130;  // SIGINT, SIGTERM or SIGHUP; the output was finished first

// Parses the command line into *pOptions. Returns -1 to go on, or the exit code to stop
// with: 0 after --help or --version (printed on standard output), vexExitUsage after a
// one-line message on standard error.
int vexHostOptions_Parse(int argc, char** argv, vexHostOptions* pOptions);

// Sets pTarget's scaled size from --scale for a target of nWidth x nHeight, and checks that a
// video output can have the size it gets. False with a message in *pError.
bool vexHostOptions_ResolveScale(const vexHostOptions& options, unsigned nWidth, unsigned nHeight,
                                 vexOutputTarget* pTarget, std::string* pError);
