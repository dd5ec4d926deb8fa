// vexWindow: the live view of --window, an SDL2 window showing each frame as it is rendered.
// Built only when SDL2 was found.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class vexWindow {
 public:
  // Opens a window of the target's size. Throws std::runtime_error with SDL's reason.
  vexWindow(unsigned nWidth, unsigned nHeight);
  ~vexWindow();
  vexWindow(const vexWindow&) = delete;
  vexWindow& operator=(const vexWindow&) = delete;

  // Handles pending events; false once the user has closed the window.
  bool Poll();
  // Shows a frame (pixels 0xAARRGGBB, alpha ignored). With a screenshot path, what the
  // window holds is read back just before it is presented and saved as PNG; throws
  // std::runtime_error when that fails.
  void Show(const std::uint32_t* pPixels, const std::string& sScreenshot = std::string());
  void SetTitle(const std::string& sTitle);

 private:
  unsigned m_nWidth;
  SDL_Window* m_pWindow = nullptr;
  SDL_Renderer* m_pRenderer = nullptr;
  SDL_Texture* m_pTexture = nullptr;
  bool m_bClosed = false;
};
