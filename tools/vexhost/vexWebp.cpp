// Animated WebP writing with WebPAnimEncoder (libwebpmux) and reading with WebPAnimDecoder
// (libwebpdemux).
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
#include <stdexcept>
#include <string>

#include "vexOutputFile.h"
#include "vexWriteAll.h"

namespace {

// The largest side the format can hold (14 bits).
constexpr unsigned kMaxSide = 16383;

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

// The encoder's own words for its last failure when it has some, else the picture's code.
std::string EncoderError(WebPAnimEncoder* pEncoder, WebPEncodingError nError) {
  const char* pText = WebPAnimEncoderGetError(pEncoder);
  return pText != nullptr && *pText != '\0' ? pText : EncodingErrorText(nError);
}

}  // namespace

vexWebpWriter::vexWebpWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight,
                             int nQuality)
    : m_sPath(sPath), m_nWidth(nWidth), m_nHeight(nHeight), m_nQuality(std::min(nQuality, 100)) {
  if (nWidth == 0 || nHeight == 0 || nWidth > kMaxSide || nHeight > kMaxSide) {
    throw std::runtime_error("cannot write '" + sPath + "': WebP sides are 1 to 16383 pixels");
  }
  // Before the file exists, so that running out of memory here leaves nothing behind.
  m_aPending.resize(static_cast<std::size_t>(nWidth) * nHeight);
  m_pFile = std::make_unique<vexOutputFile>(sPath);
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) Fail("libwebp version mismatch");
  options.anim_params.loop_count = 0;  // forever
  // Opaque black (the field holds blue, green, red, alpha from the top byte down); the frames
  // cover the canvas, so it only shows in viewers that draw around them.
  options.anim_params.bgcolor = 0x000000FFu;
  m_pEncoder = WebPAnimEncoderNew(static_cast<int>(nWidth), static_cast<int>(nHeight), &options);
  if (m_pEncoder == nullptr) Fail("out of memory");
}

vexWebpWriter::~vexWebpWriter() { Discard(); }

void vexWebpWriter::Discard() noexcept {
  if (m_pEncoder != nullptr) WebPAnimEncoderDelete(m_pEncoder);
  m_pEncoder = nullptr;
  m_pFile.reset();
}

void vexWebpWriter::Fail(const std::string& sWhy) {
  Discard();
  throw std::runtime_error("cannot write '" + m_sPath + "': " + sWhy);
}

void vexWebpWriter::AddFrame(const std::uint32_t* pPixels, int nTimestampMs) {
  if (m_pEncoder == nullptr) throw std::runtime_error("cannot write '" + m_sPath + "': closed");
  if (m_bPending && nTimestampMs < m_nPendingMs) {
    throw std::runtime_error("cannot write '" + m_sPath + "': frame at " +
                             std::to_string(nTimestampMs) + " ms comes after one at " +
                             std::to_string(m_nPendingMs) + " ms");
  }
  if (m_bPending && nTimestampMs > m_nPendingMs) Encode();
  if (m_bPending) ++m_nReplaced;
  ++m_nFrames;
  // The encoder takes pixels as 32-bit ARGB, our own layout; only alpha needs setting.
  std::transform(pPixels, pPixels + m_aPending.size(), m_aPending.begin(),
                 [](std::uint32_t c) { return c | 0xFF000000u; });
  m_nPendingMs = nTimestampMs;
  m_bPending = true;
}

void vexWebpWriter::Encode() {
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) Fail("libwebp version mismatch");
  // A view of the held-back frame: the encoder copies what it keeps, and WebPPictureFree
  // frees only what libwebp allocated itself.
  picture.use_argb = 1;
  picture.width = static_cast<int>(m_nWidth);
  picture.height = static_cast<int>(m_nHeight);
  picture.argb = m_aPending.data();
  picture.argb_stride = static_cast<int>(m_nWidth);

  WebPConfig config;
  if (m_nQuality < 0) {
    if (!WebPConfigInit(&config)) Fail("libwebp version mismatch");
    config.lossless = 1;
    config.quality = kLosslessEffort;
    config.method = kLosslessMethod;
  } else {
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(m_nQuality))) {
      Fail("libwebp version mismatch");
    }
    // The encoder makes the pixels that barely changed since the last frame transparent, so
    // that the last frame shows through. Left to itself it then recolours those pixels, and
    // as colour is stored at half resolution, their opaque neighbours take on that colour:
    // up to 100 levels off around the moving edges of a fast plasma at quality 90. Kept as
    // they are, the worst channel is about half that off, and the file no larger.
    config.exact = 1;
    // Colour is stored at half resolution; the sharper conversion keeps saturated palette
    // edges closer. Measured on 50 tunnel frames: quality 85 with it is smaller than 90
    // without (3.2 against 3.5 MB) and closer on average (5.8 against 7.0 levels).
    config.use_sharp_yuv = 1;
    config.method = kLossyMethod;
  }
  const bool bAdded = WebPAnimEncoderAdd(m_pEncoder, &picture, m_nPendingMs, &config) != 0;
  const WebPEncodingError nError = picture.error_code;
  WebPPictureFree(&picture);
  if (!bAdded) Fail(EncoderError(m_pEncoder, nError));
  m_bPending = false;
}

void vexWebpWriter::Close(int nEndTimestampMs) {
  if (m_pEncoder == nullptr) {
    if (!m_pFile && m_nBytes > 0) return;
    throw std::runtime_error("cannot write '" + m_sPath + "': closed");
  }
  if (!m_bPending) Fail("no frames");
  // At the very end of the time line no time is left for the last frame; the encoder then
  // refuses it, and that is the error.
  const int nEndMs = m_nPendingMs < INT_MAX ? std::max(nEndTimestampMs, m_nPendingMs + 1) : INT_MAX;
  Encode();
  if (!WebPAnimEncoderAdd(m_pEncoder, nullptr, nEndMs, nullptr)) {
    Fail(EncoderError(m_pEncoder, VP8_ENC_OK));
  }
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(m_pEncoder, &data)) {
    WebPDataClear(&data);
    Fail(EncoderError(m_pEncoder, VP8_ENC_OK));
  }
  WebPAnimEncoderDelete(m_pEncoder);
  m_pEncoder = nullptr;

  const int nWriteError = vexWriteAll(m_pFile->Descriptor(), data.bytes, data.size);
  const std::size_t nSize = data.size;
  WebPDataClear(&data);
  if (nWriteError != 0) Fail(std::strerror(nWriteError));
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
