// Animated WebP writing with WebPEncode per frame and WebPMux (libwebpmux), and reading with
// WebPAnimDecoder (libwebpdemux).
#include "vexWebp.h"

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "vexOutputFile.h"
#include "vexWriteAll.h"

namespace {

// The largest side the format can hold (14 bits), and the longest a frame can be shown (24
// bits of milliseconds): an image shown longer goes in again for the rest.
constexpr unsigned kMaxSide = 16383;
constexpr int kMaxDurationMs = (1 << 24) - 1;

// How hard the encoder looks for a smaller file. Lossless: effort 50, method 2 (of 0..100 and
// 0..6); on 512x512 plasma frames effort 75 at method 4 saves 1.4 % for 1.6 times the time,
// effort 25 at method 1 costs 9 % more bytes. Lossy: method 4, libwebp's own default.
constexpr float kLosslessEffort = 50.0f;
constexpr int kLosslessMethod = 2;
constexpr int kLossyMethod = 4;

const char* EncodingErrorText(WebPEncodingError nError) {
  switch (nError) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "bad picture size";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "partition too big";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "file too big";
    default:
      return "encoding failed";
  }
}

const char* MuxErrorText(WebPMuxError nError) {
  return nError == WEBP_MUX_MEMORY_ERROR ? "out of memory" : "cannot put the frames together";
}

int AppendBytes(const std::uint8_t* pData, std::size_t nSize, const WebPPicture* pPicture) {
  auto* pOut = static_cast<std::vector<std::uint8_t>*>(pPicture->custom_ptr);
  try {
    pOut->insert(pOut->end(), pData, pData + nSize);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

}  // namespace

void vexWebp_EncodeFrame(const std::uint32_t* pPixels, unsigned nWidth, unsigned nHeight,
                         int nQuality, std::vector<std::uint8_t>* pOut) {
  WebPConfig config;
  if (nQuality < 0) {
    if (!WebPConfigInit(&config)) throw std::runtime_error("libwebp version mismatch");
    config.lossless = 1;
    config.quality = kLosslessEffort;
    config.method = kLosslessMethod;
  } else {
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT,
                          static_cast<float>(std::min(nQuality, 100)))) {
      throw std::runtime_error("libwebp version mismatch");
    }
    // Colour is stored at half resolution; the sharper conversion keeps saturated palette
    // edges closer. Measured on 50 tunnel frames: quality 85 with it is smaller than 90
    // without (3.2 against 3.5 MB) and closer on average (5.8 against 7.0 levels).
    config.use_sharp_yuv = 1;
    config.method = kLossyMethod;
  }
  // The encoder takes pixels as 32-bit ARGB, our own layout; only alpha needs setting, in a
  // copy of our own, which the picture only views (WebPPictureFree frees what libwebp
  // allocated itself).
  const std::size_t nPixels = std::size_t{nWidth} * nHeight;
  std::vector<std::uint32_t> aArgb(nPixels);
  std::transform(pPixels, pPixels + nPixels, aArgb.begin(),
                 [](std::uint32_t n) { return n | 0xFF000000u; });
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw std::runtime_error("libwebp version mismatch");
  picture.use_argb = 1;
  picture.width = static_cast<int>(nWidth);
  picture.height = static_cast<int>(nHeight);
  picture.argb = aArgb.data();
  picture.argb_stride = static_cast<int>(nWidth);
  pOut->clear();
  picture.writer = AppendBytes;
  picture.custom_ptr = pOut;
  const bool bEncoded = WebPEncode(&config, &picture) != 0;
  const WebPEncodingError nError = picture.error_code;
  WebPPictureFree(&picture);
  if (!bEncoded) throw std::runtime_error(EncodingErrorText(nError));
}

vexWebpWriter::vexWebpWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight,
                             int nQuality)
    : m_sPath(sPath), m_nWidth(nWidth), m_nHeight(nHeight), m_nQuality(std::min(nQuality, 100)) {
  if (nWidth == 0 || nHeight == 0 || nWidth > kMaxSide || nHeight > kMaxSide) {
    throw std::runtime_error("cannot write '" + sPath + "': WebP sides are 1 to 16383 pixels");
  }
  // Before the file exists, so that running out of memory here leaves nothing behind.
  m_pMux = WebPMuxNew();
  if (m_pMux == nullptr) throw std::runtime_error("cannot write '" + sPath + "': out of memory");
  try {
    m_pFile = std::make_unique<vexOutputFile>(sPath);
  } catch (...) {
    Discard();
    throw;
  }
}

vexWebpWriter::~vexWebpWriter() { Discard(); }

void vexWebpWriter::Discard() noexcept {
  if (m_pMux != nullptr) WebPMuxDelete(m_pMux);
  m_pMux = nullptr;
  m_bOpen = false;
  m_pFile.reset();
}

void vexWebpWriter::Fail(const std::string& sWhy) {
  Discard();
  throw std::runtime_error("cannot write '" + m_sPath + "': " + sWhy);
}

void vexWebpWriter::AddFrame(const std::uint32_t* pPixels, int nTimestampMs) {
  if (!m_bOpen) throw std::runtime_error("cannot write '" + m_sPath + "': closed");
  try {
    vexWebp_EncodeFrame(pPixels, m_nWidth, m_nHeight, m_nQuality, &m_aFrame);
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  AddEncodedFrame(&m_aFrame, nTimestampMs);
}

void vexWebpWriter::AddEncodedFrame(std::vector<std::uint8_t>* pFrame, int nTimestampMs) {
  if (!m_bOpen) throw std::runtime_error("cannot write '" + m_sPath + "': closed");
  if (m_bPending && nTimestampMs < m_nLastMs) {
    throw std::runtime_error("cannot write '" + m_sPath + "': frame at " +
                             std::to_string(nTimestampMs) + " ms comes after one at " +
                             std::to_string(m_nLastMs) + " ms");
  }
  ++m_nFrames;
  const bool bSameTime = m_bPending && nTimestampMs == m_nLastMs;
  if (bSameTime) ++m_nReplaced;
  if (m_bPending && *pFrame == m_aPending) {
    // The same picture again: the image on screen stays longer.
    m_nLastMs = nTimestampMs;
    return;
  }
  if (bSameTime && m_nLastMs == m_nPendingMs) {
    // The image on screen would be shown for no time at all: this one takes its place.
    m_aPending.swap(*pFrame);
    return;
  }
  // A frame that differs ends the image on screen (when it replaces a repeat of that image,
  // the repeat's time is the image's).
  if (m_bPending) Push(nTimestampMs);
  m_aPending.swap(*pFrame);
  m_nPendingMs = nTimestampMs;
  m_nLastMs = nTimestampMs;
  m_bPending = true;
}

void vexWebpWriter::Push(int nEndMs) {
  // Each frame covers the canvas and replaces it: no blending, nothing to dispose of.
  WebPMuxFrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  frame.bitstream.bytes = m_aPending.data();
  frame.bitstream.size = m_aPending.size();
  frame.id = WEBP_CHUNK_ANMF;
  frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
  frame.blend_method = WEBP_MUX_NO_BLEND;
  int nLeft = nEndMs - m_nPendingMs;
  do {
    frame.duration = std::min(nLeft, kMaxDurationMs);
    const WebPMuxError nError = WebPMuxPushFrame(m_pMux, &frame, 1);
    if (nError != WEBP_MUX_OK) Fail(MuxErrorText(nError));
    ++m_nPushed;
    nLeft -= frame.duration;
  } while (nLeft > 0);
  m_bPending = false;
}

void vexWebpWriter::Close(int nEndTimestampMs) {
  if (!m_bOpen) {
    if (!m_pFile && m_nBytes > 0) return;
    throw std::runtime_error("cannot write '" + m_sPath + "': closed");
  }
  if (!m_bPending) Fail("no frames");
  // The last frame is shown for at least 1 ms; at the very end of the time line no time is
  // left for it.
  if (m_nLastMs == INT_MAX) Fail("no time is left for a frame at 2147483647 ms");
  const int nEndMs = std::max(nEndTimestampMs, m_nLastMs + 1);
  WebPData data;
  WebPDataInit(&data);
  const std::uint8_t* pBytes = m_aPending.data();
  std::size_t nSize = m_aPending.size();
  if (m_nPushed > 0) {
    Push(nEndMs);
    // Opaque black (the field holds blue, green, red, alpha from the top byte down); the
    // frames cover the canvas, so it only shows in viewers that draw around them.
    const WebPMuxAnimParams params = {0x000000FFu, 0};  // loop forever
    WebPMuxError nError = WebPMuxSetAnimationParams(m_pMux, &params);
    if (nError == WEBP_MUX_OK) nError = WebPMuxAssemble(m_pMux, &data);
    if (nError != WEBP_MUX_OK) {
      WebPDataClear(&data);
      Fail(MuxErrorText(nError));
    }
    pBytes = data.bytes;
    nSize = data.size;
  }
  // A single image is a file of its own already: a still image.
  const int nWriteError = vexWriteAll(m_pFile->Descriptor(), pBytes, nSize);
  WebPDataClear(&data);
  if (nWriteError != 0) Fail(std::strerror(nWriteError));
  WebPMuxDelete(m_pMux);
  m_pMux = nullptr;
  m_bOpen = false;
  std::unique_ptr<vexOutputFile> pFile = std::move(m_pFile);
  pFile->Commit();
  m_nBytes = nSize;
}

vexWebpAnimation vexWebp_Read(const std::string& sPath) {
  std::ifstream file(sPath, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read '" + sPath + "': " + std::strerror(errno));
  const std::vector<std::uint8_t> aBytes((std::istreambuf_iterator<char>(file)), {});
  WebPData data;
  data.bytes = aBytes.data();
  data.size = aBytes.size();
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    throw std::runtime_error("cannot read '" + sPath + "': libwebp version mismatch");
  }
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> pDecoder(
      WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
  WebPAnimInfo info;
  if (!pDecoder || !WebPAnimDecoderGetInfo(pDecoder.get(), &info)) {
    throw std::runtime_error("cannot decode '" + sPath + "': not a WebP file");
  }
  vexWebpAnimation animation;
  animation.nWidth = info.canvas_width;
  animation.nHeight = info.canvas_height;
  animation.nLoopCount = static_cast<int>(info.loop_count);
  const std::size_t nPixels = static_cast<std::size_t>(info.canvas_width) * info.canvas_height;
  int nStartMs = 0;
  while (WebPAnimDecoderHasMoreFrames(pDecoder.get())) {
    std::uint8_t* pRgba = nullptr;
    int nEndMs = 0;  // the decoder gives the time each frame ends
    if (!WebPAnimDecoderGetNext(pDecoder.get(), &pRgba, &nEndMs)) {
      throw std::runtime_error("cannot decode '" + sPath + "': frame " +
                               std::to_string(animation.aFrames.size() + 1) + " is damaged");
    }
    vexImage image;
    image.nWidth = info.canvas_width;
    image.nHeight = info.canvas_height;
    image.aPixels.resize(nPixels);
    for (std::uint32_t& c : image.aPixels) {
      c = static_cast<std::uint32_t>(pRgba[3]) << 24 | static_cast<std::uint32_t>(pRgba[0]) << 16 |
          static_cast<std::uint32_t>(pRgba[1]) << 8 | pRgba[2];
      pRgba += 4;
    }
    animation.aFrames.push_back(std::move(image));
    animation.aTimestampsMs.push_back(nStartMs);
    animation.aDurationsMs.push_back(nEndMs - nStartMs);
    nStartMs = nEndMs;
  }
  return animation;
}
