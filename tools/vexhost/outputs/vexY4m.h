// YUV4MPEG2 streams, the raw video that ffmpeg and most encoders read from a pipe:
// `vexhost ... -o - | ffmpeg -i - out.mp4`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The stream is 4:4:4 (C444), so any size works, odd sides too, and no colour is averaged
// away; the colours are BT.601 in the limited (studio) range, marked XCOLORRANGE=LIMITED,
// which is also what readers assume of a stream that carries no mark at all.
class vexOutputFile;

class vexY4mWriter {
 public:
  // sPath "-" is standard output. Creates the file now, under a temporary name renamed into
  // place by Close (vexOutputFile), and writes the stream header; throws std::runtime_error
  // naming the file, also for a frame rate that is not a positive finite number or a side of
  // 0 or more than 65535 pixels.
  vexY4mWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight,
               double fFramesPerSecond);
  // Without Close, a file is removed and its name keeps what it had; standard output stays
  // open. Never throws.
  ~vexY4mWriter();
  vexY4mWriter(const vexY4mWriter&) = delete;
  vexY4mWriter& operator=(const vexY4mWriter&) = delete;

  // One frame of nWidth x nHeight pixels 0xAARRGGBB, alpha ignored, written at once. Throws
  // std::runtime_error naming the file, e.g. when the reader closed the pipe (EPIPE, when
  // SIGPIPE is ignored, as vexhost does); the file is then closed.
  void AddFrame(const std::uint32_t* pPixels);
  // Closes the file and renames it into place. Throws std::runtime_error naming the file,
  // also after a failed AddFrame. A second call does nothing.
  void Close();

  // The header's frame rate: the exact fraction when one with terms below 2^31 is within a
  // billionth of fFramesPerSecond (50 -> 50:1, 29.97 -> 2997:100, 30000/1001 -> 30000:1001),
  // else the best approximation with such terms that its continued fraction gives. Requires a
  // positive finite rate.
  static void FrameRate(double fFramesPerSecond, std::uint32_t* pNumerator,
                        std::uint32_t* pDenominator);
  // One pixel 0x..RRGGBB as BT.601 limited-range Y, Cb, Cr, rounded.
  static void ToYCbCr(std::uint32_t nPixel, std::uint8_t* pY, std::uint8_t* pCb, std::uint8_t* pCr);

 private:
  void Write(const std::uint8_t* pBytes, std::size_t nBytes);
  [[noreturn]] void Fail(const char* pWhat, int nError);

  std::string m_sPath;
  std::string m_sName;  // what messages call it: the path, or "standard output"
  int m_nFile = -1;
  std::unique_ptr<vexOutputFile> m_pFile;  // null for standard output
  bool m_bClosed = false;
  unsigned m_nWidth;
  unsigned m_nHeight;
  std::vector<std::uint8_t> m_aFrame;  // "FRAME\n" and the three planes
};
