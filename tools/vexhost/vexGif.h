// Animated GIF files through giflib: the host's animation output, and reading one back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexImage.h"

struct GifFileType;

// The frame delay GIF can express for a frame rate: 100 / fps centiseconds, rounded, at
// least 1 (0 would let viewers pick their own, usually slow, rate).
unsigned vexGif_DelayFor(double fFramesPerSecond);

// Writes frames as they come, so an animation of any length needs one frame of memory. Each
// frame gets its own palette (vexQuantize) and the same delay; the animation loops forever.
class vexGifWriter {
 public:
  // Creates the file and writes the header. Throws std::runtime_error naming the file.
  vexGifWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight, unsigned nDelayCs);
  // Closes the file when Close was not called; errors are then lost.
  ~vexGifWriter();
  vexGifWriter(const vexGifWriter&) = delete;
  vexGifWriter& operator=(const vexGifWriter&) = delete;

  // One frame of nWidth x nHeight pixels 0xAARRGGBB, alpha ignored.
  void AddFrame(const std::uint32_t* pPixels);
  // Ends the file. Throws std::runtime_error naming the file.
  void Close();

 private:
  void Fail(const char* pWhat, int nError);
  std::string m_sPath;
  GifFileType* m_pGif;
  unsigned m_nWidth;
  unsigned m_nHeight;
  unsigned m_nDelayCs;
};

struct vexGifAnimation {
  unsigned nWidth = 0;
  unsigned nHeight = 0;
  std::vector<vexImage> aFrames;    // composed onto the screen, alpha 255
  std::vector<unsigned> aDelaysCs;  // per frame; 0 when a frame has no control block
  int nLoopCount = -1;              // from the NETSCAPE2.0 block: 0 forever, -1 no block
};

// Reads every frame of a GIF. Throws std::runtime_error naming the file.
vexGifAnimation vexGif_Read(const std::string& sPath);
