// YUV4MPEG2 writing: a text header, then per frame "FRAME\n" and the Y, Cb and Cr planes at
// full resolution, written straight to the file descriptor (no stdio buffer to lose).
#include "vexY4m.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "vexOpenFlags.h"
#include "vexOutputFile.h"
#include "vexWriteAll.h"

namespace {

constexpr char kFrameMark[] = "FRAME\n";
constexpr std::size_t kFrameMarkSize = sizeof kFrameMark - 1;
constexpr std::uint64_t kMaxTerm = 0x7FFFFFFF;  // readers parse the terms as int

// BT.601 in 16-bit fixed point, scaled to the limited range: Y 16..235 takes 219 / 255 of
// the luma weights, Cb and Cr 16..240 take 224 / 255 of the colour differences.
constexpr int Fixed(double f) { return static_cast<int>(f * 65536.0 + (f < 0 ? -0.5 : 0.5)); }
constexpr int kYR = Fixed(219.0 / 255 * 0.299);
constexpr int kYG = Fixed(219.0 / 255 * 0.587);
constexpr int kYB = Fixed(219.0 / 255 * 0.114);
constexpr int kCbR = Fixed(224.0 / 255 * -0.299 / 1.772);
constexpr int kCbG = Fixed(224.0 / 255 * -0.587 / 1.772);
constexpr int kCbB = -kCbR - kCbG;  // so that every grey has no colour at all: Cb = 128
constexpr int kCrG = Fixed(224.0 / 255 * -0.587 / 1.402);
constexpr int kCrB = Fixed(224.0 / 255 * -0.114 / 1.402);
constexpr int kCrR = -kCrG - kCrB;
constexpr int kHalf = 1 << 15;

std::uint8_t Clamp(int n) { return static_cast<std::uint8_t>(n < 0 ? 0 : n > 255 ? 255 : n); }

}  // namespace

void vexY4mWriter::ToYCbCr(std::uint32_t nPixel, std::uint8_t* pY, std::uint8_t* pCb,
                           std::uint8_t* pCr) {
  const int r = static_cast<int>(nPixel >> 16 & 0xFF);
  const int g = static_cast<int>(nPixel >> 8 & 0xFF);
  const int b = static_cast<int>(nPixel & 0xFF);
  // The offsets go in before the shift, so that it rounds non-negative numbers only.
  *pY = Clamp((kYR * r + kYG * g + kYB * b + (16 << 16) + kHalf) >> 16);
  *pCb = Clamp((kCbR * r + kCbG * g + kCbB * b + (128 << 16) + kHalf) >> 16);
  *pCr = Clamp((kCrR * r + kCrG * g + kCrB * b + (128 << 16) + kHalf) >> 16);
}

void vexY4mWriter::FrameRate(double fFramesPerSecond, std::uint32_t* pNumerator,
                             std::uint32_t* pDenominator) {
  // The continued fraction's convergents, up to the first within a billionth: the simplest
  // fraction that says what was meant (29.97 is 2997:100, not the double's exact binary value).
  std::uint64_t nNum = 1, nDen = 0, nPrevNum = 0, nPrevDen = 1;
  std::uint64_t nBestNum = fFramesPerSecond >= 1.0 ? kMaxTerm : 1;
  std::uint64_t nBestDen = fFramesPerSecond >= 1.0 ? 1 : kMaxTerm;
  double x = fFramesPerSecond;
  for (int i = 0; i < 64; ++i) {
    const double fTerm = std::floor(x);
    if (fTerm > static_cast<double>(kMaxTerm)) break;
    const auto nTerm = static_cast<std::uint64_t>(fTerm);
    const std::uint64_t nNextNum = nTerm * nNum + nPrevNum;
    const std::uint64_t nNextDen = nTerm * nDen + nPrevDen;
    if (nNextNum > kMaxTerm || nNextDen > kMaxTerm) break;
    nPrevNum = nNum;
    nPrevDen = nDen;
    nNum = nNextNum;
    nDen = nNextDen;
    if (nNum > 0) {
      nBestNum = nNum;
      nBestDen = nDen;
      const double fValue = static_cast<double>(nNum) / static_cast<double>(nDen);
      if (std::fabs(fValue - fFramesPerSecond) <= 1e-9 * fFramesPerSecond) break;
    }
    const double fRest = x - fTerm;
    if (fRest <= 0.0) break;
    x = 1.0 / fRest;
  }
  *pNumerator = static_cast<std::uint32_t>(nBestNum);
  *pDenominator = static_cast<std::uint32_t>(nBestDen);
}

vexY4mWriter::vexY4mWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight,
                           double fFramesPerSecond)
    : m_sPath(sPath),
      m_sName(sPath == "-" ? "standard output" : "'" + sPath + "'"),
      m_nWidth(nWidth),
      m_nHeight(nHeight) {
  if (nWidth == 0 || nHeight == 0 || nWidth > 65535 || nHeight > 65535) {
    throw std::runtime_error("cannot write " + m_sName + ": sides are 1 to 65535 pixels");
  }
  if (!(fFramesPerSecond > 0.0) || !std::isfinite(fFramesPerSecond)) {
    throw std::runtime_error("cannot write " + m_sName + ": the frame rate must be positive");
  }
  if (sPath == "-") {
    // Whatever stdio still holds for standard output belongs before the stream.
    std::fflush(stdout);
    m_nFile = STDOUT_FILENO;
#ifdef _WIN32
    _setmode(m_nFile, O_BINARY);  // the stream's bytes, not text with its line ends rewritten
#endif
  } else {
    m_pFile = std::make_unique<vexOutputFile>(sPath);
    m_nFile = m_pFile->Descriptor();
  }
  std::uint32_t nNum = 0, nDen = 0;
  FrameRate(fFramesPerSecond, &nNum, &nDen);
  char aHeader[128];
  const int nHeader = std::snprintf(aHeader, sizeof aHeader,
                                    "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C444 XCOLORRANGE=LIMITED\n",
                                    nWidth, nHeight, nNum, nDen);
  Write(reinterpret_cast<const std::uint8_t*>(aHeader), static_cast<std::size_t>(nHeader));

  const std::size_t nPlane = static_cast<std::size_t>(nWidth) * nHeight;
  m_aFrame.resize(kFrameMarkSize + 3 * nPlane);
  std::memcpy(m_aFrame.data(), kFrameMark, kFrameMarkSize);
}

vexY4mWriter::~vexY4mWriter() = default;

void vexY4mWriter::Fail(const char* pWhat, int nError) {
  m_pFile.reset();
  m_nFile = -1;
  throw std::runtime_error(std::string(pWhat) + " " + m_sName + ": " + std::strerror(nError));
}

void vexY4mWriter::Write(const std::uint8_t* pBytes, std::size_t nBytes) {
  const int nError = vexWriteAll(m_nFile, pBytes, nBytes);
  if (nError != 0) Fail("cannot write", nError);
}

void vexY4mWriter::AddFrame(const std::uint32_t* pPixels) {
  if (m_nFile < 0) throw std::runtime_error("cannot write " + m_sName + ": closed");
  const std::size_t nPlane = static_cast<std::size_t>(m_nWidth) * m_nHeight;
  std::uint8_t* pY = m_aFrame.data() + kFrameMarkSize;
  std::uint8_t* pCb = pY + nPlane;
  std::uint8_t* pCr = pCb + nPlane;
  for (std::size_t i = 0; i < nPlane; ++i) ToYCbCr(pPixels[i], pY + i, pCb + i, pCr + i);
  Write(m_aFrame.data(), m_aFrame.size());
}

void vexY4mWriter::Close() {
  if (m_bClosed) return;
  if (m_nFile < 0) throw std::runtime_error("cannot finish " + m_sName + ": a write failed");
  m_bClosed = true;
  m_nFile = -1;
  // Every frame went to the descriptor as it came; what is left is to see the file close
  // cleanly (a full disk may only show here) and take its name. Standard output stays open
  // for the program.
  if (m_pFile) {
    std::unique_ptr<vexOutputFile> pFile = std::move(m_pFile);
    pFile->Commit();
  }
}
