// Animated WebP files: frames encoded each on its own by libwebp (lossless, or lossy at a
// quality) and put together by its muxer, and reading one back through its animation decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexImage.h"

struct WebPMux;
class vexOutputFile;

// One frame as a WebP file of its own, as vexWebpWriter takes it: pixels nWidth x nHeight
// 0xAARRGGBB, alpha ignored (written opaque), lossless when nQuality < 0, else lossy at that
// quality (above 100 counts as 100). Replaces *pOut. Any thread may encode frames at once;
// the same pixels always make the same bytes. Throws std::runtime_error with libwebp's reason.
void vexWebp_EncodeFrame(const std::uint32_t* pPixels, unsigned nWidth, unsigned nHeight,
                         int nQuality, std::vector<std::uint8_t>* pOut);

// Collects frames, each encoded whole on its own (vexWebp_EncodeFrame, so that they can be
// encoded on any thread), in libwebp's muxer and writes the whole file in Close. A frame that
// encodes to the bytes of the one before just lengthens that one. The animation loops
// forever; when all its frames are the same, the file is a still image, without durations.
class vexWebpWriter {
 public:
  // nQuality < 0: lossless; 0..100: lossy at that quality (above 100 counts as 100). Creates
  // the file now under a temporary name (vexOutputFile), so a bad place fails before
  // rendering, and leaves the name alone until Close; throws std::runtime_error naming the
  // file, also for sides of 0 or above 16383 pixels.
  vexWebpWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight, int nQuality);
  // Without a successful Close the temporary file is removed and the name keeps what it
  // had. Never throws.
  ~vexWebpWriter();
  vexWebpWriter(const vexWebpWriter&) = delete;
  vexWebpWriter& operator=(const vexWebpWriter&) = delete;

  // One frame of nWidth x nHeight pixels 0xAARRGGBB, alpha ignored, shown from nTimestampMs
  // (ms since the start; frame k of a run at F fps is shown from round(1000 (k - 1) / F)).
  // Timestamps must not decrease; a frame with the same timestamp as the one before replaces
  // it, as that one would be shown for no time at all (Replaced counts them). Encodes it here.
  // Throws std::runtime_error naming the file.
  void AddFrame(const std::uint32_t* pPixels, int nTimestampMs);
  // The same for a frame vexWebp_EncodeFrame made at this writer's size and quality. The
  // bytes are taken: *pFrame gets another buffer in exchange, of unspecified content.
  void AddEncodedFrame(std::vector<std::uint8_t>* pFrame, int nTimestampMs);
  // Ends the animation at nEndTimestampMs (the last frame is shown for at least 1 ms) and
  // writes the file. Needs at least one frame. Throws std::runtime_error naming the file;
  // the file is then removed as by the destructor. A second call does nothing.
  void Close(int nEndTimestampMs);
  // Bytes written by Close (0 before).
  std::size_t Bytes() const { return m_nBytes; }
  // Frames given, and those of them replaced by the next for sharing its millisecond.
  std::size_t Frames() const { return m_nFrames; }
  std::size_t Replaced() const { return m_nReplaced; }

 private:
  // Hands the held-back image to the muxer, shown until nEndMs.
  void Push(int nEndMs);
  [[noreturn]] void Fail(const std::string& sWhy);
  void Discard() noexcept;

  std::string m_sPath;
  std::unique_ptr<vexOutputFile> m_pFile;
  unsigned m_nWidth;
  unsigned m_nHeight;
  int m_nQuality;
  WebPMux* m_pMux = nullptr;
  bool m_bOpen = true;  // until Close or a failure
  // The image on screen, held back until a frame that differs shows how long it stays.
  std::vector<std::uint8_t> m_aPending;
  std::vector<std::uint8_t> m_aFrame;  // AddFrame: the frame being encoded
  int m_nPendingMs = 0;                // when the image on screen was first shown
  int m_nLastMs = 0;  // when the last frame given was (the image, or a repeat of it)
  bool m_bPending = false;
  std::size_t m_nPushed = 0;  // images in the muxer
  std::size_t m_nBytes = 0;
  std::size_t m_nFrames = 0;
  std::size_t m_nReplaced = 0;
};

// An animated WebP as its decoder composes it.
struct vexWebpAnimation {
  unsigned nWidth = 0;
  unsigned nHeight = 0;
  std::vector<vexImage> aFrames;   // the whole canvas after each frame, 0xAARRGGBB
  std::vector<int> aTimestampsMs;  // when each frame is shown from (the first from 0)
  std::vector<int> aDurationsMs;   // how long each frame is shown
  int nLoopCount = -1;             // 0 forever
};

// Reads every frame of an animated (or still) WebP file. Throws std::runtime_error naming the
// file.
vexWebpAnimation vexWebp_Read(const std::string& sPath);
