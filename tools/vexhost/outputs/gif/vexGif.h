// Animated GIF files: the host's animation output, with vexhost's own encoder, and reading
// one back, through giflib.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexImage.h"

class vexGifFrameEncoder;
class vexOutputFile;

// A frame rate for vexGifWriter, a type of its own so that it is never taken for a delay.
struct vexGifFrameRate {
  double fFramesPerSecond;
};

// A warning for frame rates whose delays most viewers do not play as written (under 2 cs,
// which browsers slow to 10 cs); "" when there is nothing to say.
std::string vexGif_DelayWarning(double fFramesPerSecond);

// The nominal frame delay for a frame rate: 100 / fps centiseconds, rounded, at least 1 (0
// would let viewers pick their own, usually slow, rate). vexGifWriter carries the remainders
// from frame to frame instead, so its delays vary around this one.
unsigned vexGif_DelayFor(double fFramesPerSecond);

// The slowest frame rate a GIF can play: one frame per longest delay, 65535 cs. Slower, each
// frame would have to be written again and again for its time (at 1e-9 fps, 1.5 million
// copies of every frame), so vexGifWriter refuses it.
constexpr double vexGif_SlowestFrameRate() { return 100.0 / 65535.0; }

// How far (on each channel, 0 to 255) a GIF pixel may be from its true colour at --quality
// nQuality: 100 is exact to each frame's palette, lower qualities lose 0.4 levels a step
// (vexGifLzw::EncodeLossy), so 75 allows 10; below 0 means no --quality was given: the
// default, kGifDefaultQuality.
constexpr int kGifDefaultQuality = 75;
int vexGif_ToleranceFor(int nQuality);

// Writes frames as they come, so an animation of any length needs about two frames of memory.
// Each frame gets its own palette (vexQuantize); the animation loops forever.
//
// Timing: frame k (from 0) starts at round(100 k / fps) centiseconds and its delay is the
// difference to the next start, so that any frame rate plays for the right time (49 fps: 150
// frames in 3.06 s). A frame identical to the one before is not stored again: its time goes
// into the delay of the image already on screen. A frame whose time rounds to 0 cs is never
// on screen long enough to be seen; it is left out and the next one takes its place (GIF
// cannot say 0 cs: viewers then pick a delay of their own). So each image is held back until
// the next frame shows how long it stays. The frames may also be encoded elsewhere
// (vexGifFrameEncoder, on other threads) and handed over as bytes in their order.
class vexGifWriter {
 public:
  // Creates the file under a temporary name (vexOutputFile) and writes the header; the name
  // itself is replaced only by Close. Throws std::runtime_error naming the file, also for a
  // frame rate that is not a positive finite number or slower than vexGif_SlowestFrameRate.
  // nTolerance: vexGifFrameEncoder's, for the frames given to AddFrame.
  vexGifWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight, vexGifFrameRate rate,
               int nTolerance = 0);
  // Every frame nDelayCs (1 to 65535) centiseconds: the frame rate 100 / nDelayCs.
  vexGifWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight, unsigned nDelayCs);
  // Without Close the file is removed and the name keeps what it had: a run that failed
  // leaves no part of a GIF behind (a stopped one calls Close).
  ~vexGifWriter();
  vexGifWriter(const vexGifWriter&) = delete;
  vexGifWriter& operator=(const vexGifWriter&) = delete;

  // One frame of nWidth x nHeight pixels 0xAARRGGBB, alpha ignored; compared with the frame
  // before, and encoded only when it differs. Throws std::runtime_error naming the file; the
  // file is then closed.
  void AddFrame(const std::uint32_t* pPixels);
  // The next frame as vexGifFrameEncoder made it for this size (its delay is set here). The
  // bytes are taken: *pFrame gets another buffer in exchange, of unspecified content. Throws
  // as AddFrame.
  void AddEncodedFrame(std::vector<std::uint8_t>* pFrame);
  // The next frame has the same pixels as the one before.
  void AddRepeat();
  // Writes the image held back, ends the file and renames it into place. Throws
  // std::runtime_error naming the file; the name then keeps what it had.
  void Close();

  // Counts so far: frames given, images written (or held back), frames merged into the
  // delay of the one before, frames left out as shown for 0 cs, and bytes written. Written():
  // the image blocks in the file, more than Images() when an image stays on screen longer than
  // one delay can say (655.35 s) and is written again for the rest.
  std::size_t Frames() const { return m_nFrames; }
  std::size_t Images() const { return m_nImages; }
  std::size_t Written() const { return m_nWritten; }
  std::size_t Repeats() const { return m_nRepeats; }
  std::size_t Skipped() const { return m_nSkipped; }
  std::uint64_t Bytes() const { return m_nBytes; }

 private:
  // The centisecond frame k (from 0) starts at.
  std::uint64_t StartCs(std::size_t k) const;
  void WritePending();
  void Write(const std::uint8_t* pBytes, std::size_t nBytes);
  [[noreturn]] void Fail(const char* pWhat, int nError);
  std::string m_sPath;
  std::unique_ptr<vexOutputFile> m_pFile;  // null once closed or failed
  bool m_bClosed = false;
  unsigned m_nWidth;
  unsigned m_nHeight;
  double m_fFramesPerSecond;
  int m_nTolerance;
  std::unique_ptr<vexGifFrameEncoder> m_pEncoder;  // made by the first AddFrame
  std::vector<std::uint8_t> m_aFrame;              // AddFrame: the frame being encoded
  std::vector<std::uint8_t> m_aPending;            // the image on screen, not yet written
  std::uint64_t m_nPendingCs = 0;                  // how long it has been on screen so far
  bool m_bPending = false;
  std::vector<std::uint32_t> m_aPrevious;  // AddFrame: the pixels of the frame before
  std::size_t m_nFrames = 0;
  std::size_t m_nImages = 0;
  std::size_t m_nWritten = 0;
  std::size_t m_nRepeats = 0;
  std::size_t m_nSkipped = 0;
  std::uint64_t m_nBytes = 0;
};

struct vexGifAnimation {
  unsigned nWidth = 0;
  unsigned nHeight = 0;
  std::vector<vexImage> aFrames;    // per image in the file, composed onto the screen, alpha 255
  std::vector<unsigned> aDelaysCs;  // per image; 0 when an image has no control block
  int nLoopCount = -1;              // from the NETSCAPE2.0 block: 0 forever, -1 no block
};

// Reads every frame of a GIF. Throws std::runtime_error naming the file.
vexGifAnimation vexGif_Read(const std::string& sPath);
