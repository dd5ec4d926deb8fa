// GIF writing with our own encoder (vexGifFrameEncoder), which lays out the bytes giflib 5
// would. Reading is in vexGifRead.cpp.
#include "vexGif.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "vexGifFrameEncoder.h"
#include "vexOutputFile.h"
#include "vexWriteAll.h"

namespace {

constexpr std::uint8_t kTrailer = ';';

void PutWord(std::vector<std::uint8_t>* pOut, unsigned nValue) {
  pOut->push_back(static_cast<std::uint8_t>(nValue));
  pOut->push_back(static_cast<std::uint8_t>(nValue >> 8));
}

}  // namespace

unsigned vexGif_DelayFor(double fFramesPerSecond) {
  const double fDelay = std::round(100.0 / fFramesPerSecond);
  if (!(fDelay >= 1.0)) return 1;  // also catches NaN
  return fDelay > 65535.0 ? 65535u : static_cast<unsigned>(fDelay);
}

int vexGif_ToleranceFor(int nQuality) {
  if (nQuality < 0) nQuality = kGifDefaultQuality;
  return static_cast<int>(std::lround((100 - std::min(nQuality, 100)) * 0.4));
}

std::string vexGif_DelayWarning(double fFramesPerSecond) {
  if (!(fFramesPerSecond > 50.0) || !std::isfinite(fFramesPerSecond)) return "";
  // The delays as vexGifWriter makes them over a second (at least 100 frames): how many of
  // those it writes are 1 cs.
  const auto startCs = [&](std::uint64_t k) {
    return std::llround(100.0 * static_cast<double>(k) / fFramesPerSecond);
  };
  const std::uint64_t nFrames =
      std::max<std::uint64_t>(100, static_cast<std::uint64_t>(std::min(fFramesPerSecond, 1e6)));
  std::uint64_t nWritten = 0;
  std::uint64_t nShort = 0;
  for (std::uint64_t k = 0; k < nFrames; ++k) {
    const long long nDelay = startCs(k + 1) - startCs(k);
    if (nDelay <= 0) continue;  // left out: the next frame takes its place
    ++nWritten;
    if (nDelay < 2) ++nShort;
  }
  if (nShort == 0) return "";
  const char* pHowMany = nShort == nWritten ? "all" : 2 * nShort > nWritten ? "most" : "some";
  char aText[256];
  std::snprintf(aText, sizeof aText,
                "at %g fps %s GIF delays are 1 cs, which browsers slow to 10 cs; use --fps 50 "
                "or less, or a .webp output",
                fFramesPerSecond, pHowMany);
  return aText;
}

vexGifWriter::vexGifWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight,
                           unsigned nDelayCs)
    : vexGifWriter(sPath, nWidth, nHeight,
                   vexGifFrameRate{100.0 / std::clamp(nDelayCs, 1u, 65535u)}) {}

vexGifWriter::vexGifWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight,
                           vexGifFrameRate rate, int nTolerance)
    : m_sPath(sPath),
      m_nWidth(nWidth),
      m_nHeight(nHeight),
      m_fFramesPerSecond(rate.fFramesPerSecond),
      m_nTolerance(nTolerance) {
  const double fFramesPerSecond = rate.fFramesPerSecond;
  if (nWidth == 0 || nHeight == 0 || nWidth > 65535 || nHeight > 65535) {
    throw std::runtime_error("cannot write '" + sPath + "': GIF sides are 1 to 65535 pixels");
  }
  if (!(fFramesPerSecond > 0.0) || !std::isfinite(fFramesPerSecond)) {
    throw std::runtime_error("cannot write '" + sPath + "': the frame rate must be positive");
  }
  // The nominal delay, rounded as the delays are, must fit: then no frame's own time is
  // written as more than two images, and the file stays in proportion to the frames.
  if (std::round(100.0 / fFramesPerSecond) > 65535.0) {
    char aText[160];
    std::snprintf(aText, sizeof aText,
                  "at %g fps a GIF frame would last longer than 655.35 s, the longest delay "
                  "the format holds; use --fps %.6f or more",
                  fFramesPerSecond, vexGif_SlowestFrameRate() + 5e-7);
    throw std::runtime_error("cannot write '" + sPath + "': " + aText);
  }
  m_pFile = std::make_unique<vexOutputFile>(sPath);
  // GIF89a; no global colour table (every frame brings its own) but 8 bits of colour
  // resolution, background 0, no aspect ratio; then the NETSCAPE2.0 application block with a
  // loop count of 0: repeat forever.
  std::vector<std::uint8_t> aHeader = {'G', 'I', 'F', '8', '9', 'a'};
  PutWord(&aHeader, nWidth);
  PutWord(&aHeader, nHeight);
  static const char kRest[] = "\x77\x00\x00\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
  aHeader.insert(aHeader.end(), kRest, kRest + sizeof kRest - 1);
  Write(aHeader.data(), aHeader.size());
}

vexGifWriter::~vexGifWriter() = default;

void vexGifWriter::Fail(const char* pWhat, int nError) {
  m_pFile.reset();
  throw std::runtime_error(std::string(pWhat) + " '" + m_sPath + "': " + std::strerror(nError));
}

void vexGifWriter::Write(const std::uint8_t* pBytes, std::size_t nBytes) {
  if (!m_pFile) throw std::runtime_error("cannot write '" + m_sPath + "': closed");
  const int nError = vexWriteAll(m_pFile->Descriptor(), pBytes, nBytes);
  if (nError != 0) Fail("cannot write", nError);
  m_nBytes += nBytes;
}

std::uint64_t vexGifWriter::StartCs(std::size_t k) const {
  return static_cast<std::uint64_t>(
      std::llround(100.0 * static_cast<double>(k) / m_fFramesPerSecond));
}

void vexGifWriter::WritePending() {
  if (!m_bPending) return;
  // An image of 0 cs is left out, unless it is the only one: the animation then lasts less
  // than half a centisecond, and 1 cs is the nearest GIF can say.
  if (m_nPendingCs == 0 && m_nImages > 1) {
    m_bPending = false;
    --m_nImages;
    ++m_nSkipped;
    return;
  }
  // The graphic control block comes first (vexGifFrameEncoder); its delay is at bytes 4 and
  // 5. Longer than a delay can say: the image is written again for the rest.
  std::uint64_t nLeft = std::max<std::uint64_t>(m_nPendingCs, 1);
  m_bPending = false;
  while (nLeft > 0) {
    const std::uint64_t nDelay = std::min<std::uint64_t>(nLeft, 65535);
    m_aPending[4] = static_cast<std::uint8_t>(nDelay);
    m_aPending[5] = static_cast<std::uint8_t>(nDelay >> 8);
    Write(m_aPending.data(), m_aPending.size());
    ++m_nWritten;
    nLeft -= nDelay;
  }
}

void vexGifWriter::AddEncodedFrame(std::vector<std::uint8_t>* pFrame) {
  if (!m_pFile) throw std::runtime_error("cannot write '" + m_sPath + "': closed");
  if (pFrame->size() < 6 || (*pFrame)[0] != 0x21 || (*pFrame)[1] != 0xF9) {
    throw std::runtime_error("cannot write '" + m_sPath + "': not an encoded frame");
  }
  // The image before has its time now: nothing more can be added to it.
  if (m_bPending && m_nPendingCs == 0) {
    m_bPending = false;
    --m_nImages;
    ++m_nSkipped;
  }
  WritePending();
  m_aPending.swap(*pFrame);
  m_bPending = true;
  m_nPendingCs = StartCs(m_nFrames + 1) - StartCs(m_nFrames);
  ++m_nImages;
  ++m_nFrames;
}

void vexGifWriter::AddRepeat() {
  if (!m_pFile) throw std::runtime_error("cannot write '" + m_sPath + "': closed");
  if (!m_bPending) {
    throw std::runtime_error("cannot write '" + m_sPath + "': a repeat needs a frame before it");
  }
  m_nPendingCs += StartCs(m_nFrames + 1) - StartCs(m_nFrames);
  ++m_nRepeats;
  ++m_nFrames;
}

void vexGifWriter::AddFrame(const std::uint32_t* pPixels) {
  if (!m_pFile) throw std::runtime_error("cannot write '" + m_sPath + "': closed");
  const std::size_t nPixels = std::size_t{m_nWidth} * m_nHeight;
  if (m_bPending && m_aPrevious.size() == nPixels &&
      std::equal(pPixels, pPixels + nPixels, m_aPrevious.begin())) {
    AddRepeat();
    return;
  }
  if (!m_pEncoder) m_pEncoder = std::make_unique<vexGifFrameEncoder>();
  m_aFrame.clear();
  m_pEncoder->Encode(pPixels, m_nWidth, m_nHeight, 0, &m_aFrame, m_nTolerance);
  AddEncodedFrame(&m_aFrame);
  m_aPrevious.assign(pPixels, pPixels + nPixels);
}

void vexGifWriter::Close() {
  if (m_bClosed) return;
  if (!m_pFile) throw std::runtime_error("cannot finish '" + m_sPath + "': a write failed");
  WritePending();
  Write(&kTrailer, 1);
  std::unique_ptr<vexOutputFile> pFile = std::move(m_pFile);
  pFile->Commit();
  m_bClosed = true;
}
