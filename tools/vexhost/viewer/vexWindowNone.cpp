// The window of a vexhost built without SDL2: there is none, and asking for one says why.
#include <stdexcept>

#include "vexWindow.h"

bool vexHost_HasWindow() { return false; }

std::unique_ptr<vexWindow> vexWindow::Open(unsigned /*nWidth*/, unsigned /*nHeight*/) {
#ifdef _WIN32
  throw std::runtime_error("--window: the Windows vexhost has no live window; it is Linux only");
#else
  throw std::runtime_error(
      "--window: this vexhost was built without SDL2 (install libsdl2-dev and build again)");
#endif
}
