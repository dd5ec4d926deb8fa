// vexVideo: H.264 in MP4 and VP9 in WebM, encoded and muxed with FFmpeg's libraries (libx264
// and libvpx through libavcodec), both yuv420p so that browsers play them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Whether this vexhost can write them: false when built without FFmpeg's libraries, and in
// the Windows vexhost.
bool vexVideo_Available();
// Why not, for a message: what to install, or that it is Linux only. "" when available.
std::string vexVideo_Unavailable();

// --quality when it is not given (x264 CRF 14, VP9 CRF 16): the MP4 of the bundled example's
// 256-frame loop at 256 x 256 is 0.82 MB, every frame at least 40 dB PSNR (41.3 on average)
// against the rendered frames in yuv420p.
constexpr int vexVideo_DefaultQuality = 74;

class vexVideoWriter {
 public:
  enum Codec { kH264, kVp9 };

  // The codec's constant-quality factor for --quality N (0 .. 100, higher is better): x264's
  // CRF is 51 - N / 2 (rounded down; 1 at N = 100, as CRF 0 is lossless, which needs a
  // profile browsers do not play), VP9's is 63 - (63 N + 50) / 100 (63 .. 0).
  static constexpr int Crf(Codec nCodec, int nQuality) {
    const int n = nQuality < 0 ? 0 : nQuality > 100 ? 100 : nQuality;
    return nCodec == kH264 ? 51 - n / 2 : 63 - (63 * n + 50) / 100;
  }
  // Why a size cannot be written, or "": H.264 in 4:2:0 needs even sides (VP9 takes odd ones,
  // its colour planes round up), at most 8192.
  static std::string SizeProblem(Codec nCodec, unsigned nWidth, unsigned nHeight);

  // Creates the file under a temporary name (vexOutputFile) and sets up the encoder, at a
  // constant frame rate: the exact fraction vexY4mWriter::FrameRate gives for fFramesPerSecond
  // is the time base, frame k at k of it. Throws std::runtime_error naming sPath (also when
  // the size is refused by SizeProblem, or the library has no such encoder).
  vexVideoWriter(const std::string& sPath, Codec nCodec, unsigned nWidth, unsigned nHeight,
                 double fFramesPerSecond, int nQuality);
  // Without Close the temporary file is removed and the name keeps what it had.
  ~vexVideoWriter();
  vexVideoWriter(const vexVideoWriter&) = delete;
  vexVideoWriter& operator=(const vexVideoWriter&) = delete;

  // The next frame, nWidth x nHeight pixels 0xAARRGGBB, alpha ignored: converted to BT.601
  // limited-range Y'CbCr (the Y4M output's numbers, the colour averaged over 2 x 2 pixels) and
  // encoded. Throws std::runtime_error naming the path; nothing more is written then.
  void AddFrame(const std::uint32_t* pPixels);
  // Drains the encoder, writes the trailer (an MP4's index moved to the front) and renames the
  // file into place. Throws std::runtime_error naming the path. A second call does nothing.
  void Close();

  std::uint64_t Bytes() const { return m_nBytes; }
  std::uint64_t Frames() const { return m_nFrames; }

 private:
  struct State;
  // Writes whatever packets the encoder has ready.
  void Drain();

  std::string m_sPath;
  std::unique_ptr<State> m_pState;
  std::uint64_t m_nBytes = 0;
  std::uint64_t m_nFrames = 0;
};
