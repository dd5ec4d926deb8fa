// vexWindow: the live view of --window, a window showing each frame as it is rendered, and
// the keys a user steers the run with. With SDL2 it is a real window (vexWindow.cpp);
// without, opening one fails with the reason (vexWindowNone.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// True when this vexhost can open a window (it was built with SDL2).
bool vexHost_HasWindow();

// What a key asks the run to do.
enum class vexWindowAction {
  kQuit,         // Esc, Q, or the window's close button
  kPause,        // Space: pause or resume
  kStep,         // Right or period: one frame, while paused
  kPaletteNext,  // ]
  kPalettePrev,  // [
  kFaster,       // + or =
  kSlower,       // -
  kScreenshot,   // S
  kReload,       // R
  kWrite,        // W: save the settings in use as a parameter file
};

class vexWindow {
 public:
  virtual ~vexWindow() = default;

  // Opens a window showing a target of this size, enlarged by a whole factor when the target
  // is small (to at least 512 pixels on its longer side, as far as the screen has room), and
  // resizable: the picture keeps its aspect ratio at any window size, scaled to fit over black.
  // Throws std::runtime_error saying why not: no display (also when SDL would quietly fall
  // back to an off-screen driver), SDL's reason, or a build without SDL2.
  static std::unique_ptr<vexWindow> Open(unsigned nWidth, unsigned nHeight);

  // Handles pending events and appends the actions they ask for, in order.
  virtual void Poll(std::vector<vexWindowAction>* pActions) = 0;
  // Shows a frame (pixels 0xAARRGGBB, alpha ignored).
  virtual void Show(const std::uint32_t* pPixels) = 0;
  // Saves what the window shows now, as PNG at the window's size, bars included. Throws
  // std::runtime_error naming the file.
  virtual void Screenshot(const std::string& sPath) = 0;
  virtual void SetTitle(const std::string& sTitle) = 0;
};
