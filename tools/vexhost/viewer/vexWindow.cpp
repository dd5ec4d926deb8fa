// The SDL2 window: a streaming texture the frame is copied into, scaled to fit the window
// with its aspect ratio kept.
#include "vexWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "vexPng.h"

namespace {

std::runtime_error SdlError(const char* pWhat) {
  return std::runtime_error(std::string(pWhat) + ": " + SDL_GetError());
}

bool IsSet(const char* pName) {
  const char* pValue = std::getenv(pName);
  return pValue != nullptr && *pValue != '\0';
}

// The whole factor a small target is shown at: the least that makes its longer side 512 or
// more, but no more than the screen's usable area holds (and never below 1).
int OpeningScale(unsigned nWidth, unsigned nHeight) {
  const unsigned nLonger = std::max(nWidth, nHeight);
  int nScale = nLonger >= 512 ? 1 : static_cast<int>((512 + nLonger - 1) / nLonger);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    while (nScale > 1 && (static_cast<long long>(nWidth) * nScale > usable.w ||
                          static_cast<long long>(nHeight) * nScale > usable.h)) {
      --nScale;
    }
  }
  return nScale;
}

// The largest rectangle of the target's aspect ratio that fits the window, centred: the
// picture, with black bars beside it (pillarbox) or above and below it (letterbox).
SDL_Rect FitRect(unsigned nWidth, unsigned nHeight, int nWindowWidth, int nWindowHeight) {
  SDL_Rect rect{0, 0, nWindowWidth, nWindowHeight};
  // Compared as cross products, in 64 bits, so that no rounding picks the wrong side.
  const long long nWide = static_cast<long long>(nWindowWidth) * nHeight;
  const long long nTall = static_cast<long long>(nWindowHeight) * nWidth;
  if (nWide > nTall) {
    rect.w =
        static_cast<int>((static_cast<long long>(nWindowHeight) * nWidth + nHeight / 2) / nHeight);
    rect.x = (nWindowWidth - rect.w) / 2;
  } else if (nTall > nWide) {
    rect.h =
        static_cast<int>((static_cast<long long>(nWindowWidth) * nHeight + nWidth / 2) / nWidth);
    rect.y = (nWindowHeight - rect.h) / 2;
  }
  return rect;
}

class SdlWindow : public vexWindow {
 public:
  SdlWindow(unsigned nWidth, unsigned nHeight);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  void Poll(std::vector<vexWindowAction>* pActions) override;
  void Show(const std::uint32_t* pPixels) override;
  void Screenshot(const std::string& sPath) override;
  void SetTitle(const std::string& sTitle) override;

 private:
  // Draws the last frame into the back buffer, fitted to the window's size now.
  void Draw();

  unsigned m_nWidth;
  unsigned m_nHeight;
  SDL_Window* m_pWindow = nullptr;
  SDL_Renderer* m_pRenderer = nullptr;
  SDL_Texture* m_pTexture = nullptr;
  std::vector<std::uint32_t> m_aShown;  // the last frame, for screenshots
};

SdlWindow::SdlWindow(unsigned nWidth, unsigned nHeight) : m_nWidth(nWidth), m_nHeight(nHeight) {
  // SDL falls back to its off-screen driver when there is no display, and a user would see
  // nothing while the run seemed to work. Only a driver asked for by name may be one of those.
  const bool bDriverChosen = IsSet("SDL_VIDEODRIVER");
  if (!bDriverChosen && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    throw std::runtime_error("--window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) throw SdlError("--window: cannot start SDL video");
  const char* pDriver = SDL_GetCurrentVideoDriver();
  if (!bDriverChosen && pDriver != nullptr &&
      (std::strcmp(pDriver, "offscreen") == 0 || std::strcmp(pDriver, "dummy") == 0)) {
    SDL_Quit();
    throw std::runtime_error(std::string("--window: no display (SDL found only its '") + pDriver +
                             "' driver)");
  }
  const int nScale = OpeningScale(nWidth, nHeight);
  m_pWindow = SDL_CreateWindow("vexhost", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               static_cast<int>(nWidth) * nScale,
                               static_cast<int>(nHeight) * nScale, SDL_WINDOW_RESIZABLE);
  if (m_pWindow == nullptr) {
    const std::runtime_error error = SdlError("--window: cannot open a window");
    SDL_Quit();
    throw error;
  }
  m_pRenderer = SDL_CreateRenderer(m_pWindow, -1, 0);
  // Without a usable accelerated driver (as under Xvfb without GL) the software one will do.
  if (m_pRenderer == nullptr)
    m_pRenderer = SDL_CreateRenderer(m_pWindow, -1, SDL_RENDERER_SOFTWARE);
  if (m_pRenderer != nullptr) {
    m_pTexture =
        SDL_CreateTexture(m_pRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          static_cast<int>(nWidth), static_cast<int>(nHeight));
  }
  if (m_pTexture == nullptr) {
    const std::runtime_error error = SdlError("--window: cannot draw into the window");
    if (m_pRenderer != nullptr) SDL_DestroyRenderer(m_pRenderer);
    SDL_DestroyWindow(m_pWindow);
    SDL_Quit();
    throw error;
  }
  // The frame's alpha is what blending left behind, not a wish to see the desktop through.
  SDL_SetTextureBlendMode(m_pTexture, SDL_BLENDMODE_NONE);
  // Whole pixels, so that an enlarged target shows its pixels as they are.
  SDL_SetTextureScaleMode(m_pTexture, SDL_ScaleModeNearest);
}

SdlWindow::~SdlWindow() {
  SDL_DestroyTexture(m_pTexture);
  SDL_DestroyRenderer(m_pRenderer);
  SDL_DestroyWindow(m_pWindow);
  SDL_Quit();
}

void SdlWindow::Poll(std::vector<vexWindowAction>* pActions) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      pActions->push_back(vexWindowAction::kQuit);
      continue;
    }
    // A resized or uncovered window shows the last frame again at once, paused or not.
    if (event.type == SDL_WINDOWEVENT && !m_aShown.empty() &&
        (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
         event.window.event == SDL_WINDOWEVENT_EXPOSED)) {
      Draw();
      SDL_RenderPresent(m_pRenderer);
      continue;
    }
    if (event.type != SDL_KEYDOWN) continue;
    switch (event.key.keysym.sym) {
      case SDLK_ESCAPE:
      case SDLK_q:
        pActions->push_back(vexWindowAction::kQuit);
        break;
      case SDLK_SPACE:
        pActions->push_back(vexWindowAction::kPause);
        break;
      case SDLK_RIGHT:
      case SDLK_PERIOD:
        pActions->push_back(vexWindowAction::kStep);
        break;
      case SDLK_RIGHTBRACKET:
        pActions->push_back(vexWindowAction::kPaletteNext);
        break;
      case SDLK_LEFTBRACKET:
        pActions->push_back(vexWindowAction::kPalettePrev);
        break;
      case SDLK_PLUS:
      case SDLK_EQUALS:
      case SDLK_KP_PLUS:
        pActions->push_back(vexWindowAction::kFaster);
        break;
      case SDLK_MINUS:
      case SDLK_KP_MINUS:
        pActions->push_back(vexWindowAction::kSlower);
        break;
      case SDLK_s:
        pActions->push_back(vexWindowAction::kScreenshot);
        break;
      case SDLK_r:
        pActions->push_back(vexWindowAction::kReload);
        break;
      case SDLK_w:
        pActions->push_back(vexWindowAction::kWrite);
        break;
      default:
        break;
    }
  }
}

void SdlWindow::Draw() {
  SDL_UpdateTexture(m_pTexture, nullptr, m_aShown.data(), static_cast<int>(m_nWidth * 4));
  int nWidth = 0;
  int nHeight = 0;
  if (SDL_GetRendererOutputSize(m_pRenderer, &nWidth, &nHeight) != 0) {
    SDL_GetWindowSize(m_pWindow, &nWidth, &nHeight);
  }
  const SDL_Rect rect = FitRect(m_nWidth, m_nHeight, nWidth, nHeight);
  SDL_SetRenderDrawColor(m_pRenderer, 0, 0, 0, 255);
  SDL_RenderClear(m_pRenderer);
  SDL_RenderCopy(m_pRenderer, m_pTexture, nullptr, &rect);
}

void SdlWindow::Show(const std::uint32_t* pPixels) {
  m_aShown.assign(pPixels, pPixels + std::size_t{m_nWidth} * m_nHeight);
  Draw();
  SDL_RenderPresent(m_pRenderer);
}

void SdlWindow::Screenshot(const std::string& sPath) {
  // The back buffer's content is undefined after a present, so the last frame is drawn
  // again and read back before it is presented once more.
  if (m_aShown.empty()) throw std::runtime_error("no frame shown yet for '" + sPath + "'");
  Draw();
  int nWidth = 0;
  int nHeight = 0;
  if (SDL_GetRendererOutputSize(m_pRenderer, &nWidth, &nHeight) != 0) {
    throw SdlError("cannot read the window back");
  }
  std::vector<std::uint32_t> aPixels(static_cast<std::size_t>(nWidth) * nHeight);
  if (SDL_RenderReadPixels(m_pRenderer, nullptr, SDL_PIXELFORMAT_ARGB8888, aPixels.data(),
                           nWidth * 4) != 0) {
    throw SdlError("cannot read the window back");
  }
  SDL_RenderPresent(m_pRenderer);
  for (std::uint32_t& c : aPixels) c |= 0xFF000000u;
  vexPng_Write(sPath, aPixels.data(), static_cast<unsigned>(nWidth), static_cast<unsigned>(nHeight),
               false);
}

void SdlWindow::SetTitle(const std::string& sTitle) {
  SDL_SetWindowTitle(m_pWindow, sTitle.c_str());
}

}  // namespace

bool vexHost_HasWindow() { return true; }

std::unique_ptr<vexWindow> vexWindow::Open(unsigned nWidth, unsigned nHeight) {
  return std::make_unique<SdlWindow>(nWidth, nHeight);
}
