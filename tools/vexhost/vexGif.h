// Animated GIF files: the host's animation output, with vexhost's own encoder, and reading
// one back, through giflib.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexImage.h"

class vexGifFrameEncoder;

// The frame delay GIF can express for a frame rate: 100 / fps centiseconds, rounded, at
// least 1 (0 would let viewers pick their own, usually slow, rate).
unsigned vexGif_DelayFor(double fFramesPerSecond);

// Writes frames as they come, so an animation of any length needs one frame of memory. Each
// frame gets its own palette (vexQuantize) and the same delay; the animation loops forever.
// The frames may also be encoded elsewhere (vexGifFrameEncoder, on other threads) and handed
// over as bytes in their order.
class vexGifWriter {
 public:
  // Creates the file and writes the header. Throws std::runtime_error naming the file.
  vexGifWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight, unsigned nDelayCs);
  // Ends and closes the file when Close was not called; errors are then lost.
  ~vexGifWriter();
  vexGifWriter(const vexGifWriter&) = delete;
  vexGifWriter& operator=(const vexGifWriter&) = delete;

  // One frame of nWidth x nHeight pixels 0xAARRGGBB, alpha ignored. Throws
  // std::runtime_error naming the file; the file is then closed.
  void AddFrame(const std::uint32_t* pPixels);
  // One frame as vexGifFrameEncoder made it for this size and delay. Throws as AddFrame.
  void AddEncodedFrame(const std::vector<std::uint8_t>& aFrame);
  // Ends the file. Throws std::runtime_error naming the file.
  void Close();

  unsigned DelayCs() const { return m_nDelayCs; }

 private:
  void Write(const std::uint8_t* pBytes, std::size_t nBytes);
  [[noreturn]] void Fail(const char* pWhat, int nError);
  std::string m_sPath;
  int m_nFile;
  unsigned m_nWidth;
  unsigned m_nHeight;
  unsigned m_nDelayCs;
  std::unique_ptr<vexGifFrameEncoder> m_pEncoder;  // made by the first AddFrame
  std::vector<std::uint8_t> m_aFrame;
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
