// The SDL2 window: a streaming texture the frame is copied into, stretched to the window.
#include "vexWindow.h"

#include <SDL.h>

#include <stdexcept>
#include <vector>

#include "vexPng.h"

namespace {

// SDL_GetError holds only the latest message, so this has to run straight after the failing call,
// before any cleanup call can replace the text.
std::runtime_error SdlError(const char* pWhat) {
  return std::runtime_error(std::string(pWhat) + ": " + SDL_GetError());
}

}  // namespace

// A constructor that throws never gets its destructor run, so each failure branch undoes by hand
// what was built before it. The width is kept because Show needs it for the row pitch.
vexWindow::vexWindow(unsigned nWidth, unsigned nHeight) : m_nWidth(nWidth) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) throw SdlError("cannot start SDL video");
  m_pWindow = SDL_CreateWindow("vexhost", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               static_cast<int>(nWidth), static_cast<int>(nHeight), 0);
  if (m_pWindow == nullptr) {
    // The exception is built before SDL_Quit, since the cleanup may change SDL's message.
    const std::runtime_error error = SdlError("cannot open a window");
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
  // One test covers both failures: without a renderer no texture was tried, and the pointer still
  // has its null initialiser.
  if (m_pTexture == nullptr) {
    const std::runtime_error error = SdlError("cannot draw into the window");
    if (m_pRenderer != nullptr) SDL_DestroyRenderer(m_pRenderer);
    SDL_DestroyWindow(m_pWindow);
    SDL_Quit();
    throw error;
  }
  // The frame's alpha is what blending left behind, not a wish to see the desktop through.
  SDL_SetTextureBlendMode(m_pTexture, SDL_BLENDMODE_NONE);
}

vexWindow::~vexWindow() {
  // Reverse order of creation, as the texture belongs to the renderer and the renderer to the
  // window.
  SDL_DestroyTexture(m_pTexture);
  SDL_DestroyRenderer(m_pRenderer);
  SDL_DestroyWindow(m_pWindow);
  SDL_Quit();
}

// Empties the whole queue on each call. The closed flag is never cleared, so after a close every
// later call returns false too.
bool vexWindow::Poll() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      m_bClosed = true;
    }
  }
  return !m_bClosed;
}

void vexWindow::Show(const std::uint32_t* pPixels, const std::string& sScreenshot) {
  // The pitch is in bytes: a 640 pixel row is 2560. The caller's buffer must hold a full frame of
  // tightly packed rows.
  SDL_UpdateTexture(m_pTexture, nullptr, pPixels, static_cast<int>(m_nWidth * 4));
  SDL_RenderClear(m_pRenderer);
  SDL_RenderCopy(m_pRenderer, m_pTexture, nullptr, nullptr);
  if (!sScreenshot.empty()) {
    // Before the present: afterwards the back buffer's content is undefined.
    int nWidth = 0;
    int nHeight = 0;
    // The read-back is sized by the renderer's output, which need not equal the frame's size.
    if (SDL_GetRendererOutputSize(m_pRenderer, &nWidth, &nHeight) != 0) {
      throw SdlError("cannot read the window back");
    }
    std::vector<std::uint32_t> aPixels(static_cast<std::size_t>(nWidth) * nHeight);
    if (SDL_RenderReadPixels(m_pRenderer, nullptr, SDL_PIXELFORMAT_ARGB8888, aPixels.data(),
                             nWidth * 4) != 0) {
      throw SdlError("cannot read the window back");
    }
    // Makes each pixel opaque, so 0x00102030 is saved as 0xFF102030.
    for (std::uint32_t& c : aPixels) c |= 0xFF000000u;
    vexPng_Write(sScreenshot, aPixels.data(), static_cast<unsigned>(nWidth),
                 static_cast<unsigned>(nHeight), false);
  }
  SDL_RenderPresent(m_pRenderer);
}

void vexWindow::SetTitle(const std::string& sTitle) {
  SDL_SetWindowTitle(m_pWindow, sTitle.c_str());
}
