// vexViewer: --window's side of a run. It shows each frame as the session draws it, paces
// frames to their times, and steers the session from the keys: pause and step, palette row
// and speed, reload, screenshot and saving the settings; edits of the parameter or palette
// file reload the effect. The title says where the run is.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "vexWindow.h"

class vexSession;

// Frame rate over the last second or so, for the window title.
class vexFrameRateMeter {
 public:
  void Tick();
  void Restart();
  double Rate() const { return m_fRate; }

 private:
  std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
  int m_nFrames = 0;
  double m_fRate = 0.0;
};

// The rows of a palette file as its header gives them, or 0 when it cannot tell: a BMP's
// height (bytes 22-25) or a TGA's (bytes 14-15), the type taken from the name's suffix as the
// effect's reader takes it.
int vexViewer_PaletteRows(const std::string& sPath);
// A speed stepped by a quarter, kept to three significant digits so that it reads well.
std::string vexViewer_SteppedSpeed(double fSpeed, bool bFaster);

class vexViewer {
 public:
  vexViewer(vexSession& session, std::unique_ptr<vexWindow> pWindow);

  // The live loop, until a key or the window's close button quits, a stop signal, the end
  // of a loop or, with -n, that many frames; then --window-screenshot.
  void Run();

 private:
  void HandleAction(vexWindowAction action, bool* pQuit);
  // Session::Reload, and a reload while paused shows at once.
  void Reload(const std::string& sWhy, bool bFileWins = false);
  // A viewer change of one key: kept only when the effect takes it.
  void TryLive(const std::string& sKey, const std::string& sValue, const std::string& sWhy);
  // Steps the palette row within the palette file's rows.
  void StepPalette(bool bNext);
  // Steps the speed by a quarter, from the text's value or else the module's default.
  void StepSpeed(bool bFaster);
  // W: the settings in use, written as a parameter file (see --save-to).
  void SaveSettings();
  void Screenshot();
  void UpdateTitle(bool bForce);

  vexSession& m_session;
  std::unique_ptr<vexWindow> m_pWindow;
  bool m_bPaused = false;
  bool m_bRedraw = false;  // a reload while paused: show it without running a frame
  std::string m_sNote;     // the title's word on the last key ("last palette row", "saved ...")
  std::string m_sTitle;
  vexFrameRateMeter m_meter;
};
