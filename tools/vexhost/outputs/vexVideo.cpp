// MP4 and WebM through libavformat and libavcodec. The container is written through an
// AVIOContext of our own on the descriptor of a vexOutputFile, so that the file goes under its
// temporary name and takes the user's name only when whole, and every message names the
// user's path. The MP4 muxer reads its own output back to move the index to the front; it is
// given a reader on the same file for that, opened again through /proc/self/fd (the
// temporary file is open for writing only, and its name is vexOutputFile's).
#include "vexVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "vexOutputFile.h"
#include "vexWriteAll.h"
#include "vexY4m.h"

namespace {

constexpr int kIoBufferBytes = 1 << 16;
// The encoders' own threads, fixed rather than taken from the machine, so that a run makes
// the same bytes everywhere.
constexpr int kCodecThreads = 4;

// The libraries' last error on this thread, for the message; they print nothing themselves.
thread_local std::string t_sLibraryError;

void LogToMessage(void* pClass, int nLevel, const char* pFormat, va_list args) {
  if (nLevel > AV_LOG_ERROR) return;
  char aLine[512];
  int nPrefix = 1;
  av_log_format_line2(pClass, nLevel, pFormat, args, aLine, sizeof aLine, &nPrefix);
  std::string sLine = aLine;
  while (!sLine.empty() && (sLine.back() == '\n' || sLine.back() == ' ')) sLine.pop_back();
  if (!sLine.empty()) t_sLibraryError = sLine;
}

void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(LogToMessage); });
}

std::string ErrorText(int nError) {
  char aText[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(nError, aText, sizeof aText);
  std::string sText = aText;
  if (!t_sLibraryError.empty()) sText += " (" + t_sLibraryError + ")";
  return sText;
}

// The file's descriptor as libavformat sees it: a position of its own, so that the reader the
// MP4 muxer opens for moving its index does not disturb the writer.
struct Descriptor {
  int nFile = -1;
  std::int64_t nPosition = 0;
  int nError = 0;       // the first failed write's errno
  bool bOwned = false;  // a reader's own descriptor, closed with it
};

int WritePacket(void* pOpaque, std::uint8_t* pBytes, int nBytes) {
  auto* p = static_cast<Descriptor*>(pOpaque);
  const std::uint8_t* pAt = pBytes;
  std::size_t nLeft = static_cast<std::size_t>(nBytes);
  while (nLeft > 0) {
    const ssize_t nWritten = pwrite(p->nFile, pAt, nLeft, static_cast<off_t>(p->nPosition));
    if (nWritten < 0 && errno == EINTR) continue;
    if (nWritten < 0 && errno == ESPIPE) {
      // A FIFO or a device: no positions, the bytes go out in order.
      const int nError = vexWriteAll(p->nFile, pAt, nLeft);
      if (nError != 0) break;
      p->nPosition += static_cast<std::int64_t>(nLeft);
      return nBytes;
    }
    if (nWritten < 0) break;
    pAt += nWritten;
    nLeft -= static_cast<std::size_t>(nWritten);
    p->nPosition += nWritten;
  }
  if (nLeft == 0) return nBytes;
  if (p->nError == 0) p->nError = errno;
  return AVERROR(errno);
}

int ReadPacket(void* pOpaque, std::uint8_t* pBytes, int nBytes) {
  auto* p = static_cast<Descriptor*>(pOpaque);
  for (;;) {
    const ssize_t nRead =
        pread(p->nFile, pBytes, static_cast<std::size_t>(nBytes), static_cast<off_t>(p->nPosition));
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead < 0) return AVERROR(errno);
    if (nRead == 0) return AVERROR_EOF;
    p->nPosition += nRead;
    return static_cast<int>(nRead);
  }
}

std::int64_t Seek(void* pOpaque, std::int64_t nOffset, int nWhence) {
  auto* p = static_cast<Descriptor*>(pOpaque);
  struct stat status;
  if (fstat(p->nFile, &status) != 0) return AVERROR(errno);
  if (!S_ISREG(status.st_mode)) return AVERROR(ESPIPE);
  nWhence &= ~AVSEEK_FORCE;
  if (nWhence == AVSEEK_SIZE) return status.st_size;
  std::int64_t nTo = nOffset;
  if (nWhence == SEEK_CUR) nTo += p->nPosition;
  if (nWhence == SEEK_END) nTo += status.st_size;
  if (nTo < 0) return AVERROR(EINVAL);
  p->nPosition = nTo;
  return nTo;
}

AVIOContext* MakeContext(Descriptor* pDescriptor, bool bWrite) {
  auto* pBuffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (pBuffer == nullptr) return nullptr;
  AVIOContext* pIo =
      avio_alloc_context(pBuffer, kIoBufferBytes, bWrite ? 1 : 0, pDescriptor,
                         bWrite ? nullptr : ReadPacket, bWrite ? WritePacket : nullptr, Seek);
  if (pIo == nullptr) {
    av_free(pBuffer);
    return nullptr;
  }
  struct stat status;
  pIo->seekable =
      fstat(pDescriptor->nFile, &status) == 0 && S_ISREG(status.st_mode) ? AVIO_SEEKABLE_NORMAL : 0;
  return pIo;
}

void FreeContext(AVIOContext** ppIo) {
  if (*ppIo == nullptr) return;
  av_freep(&(*ppIo)->buffer);
  avio_context_free(ppIo);
}

// The muxer's second look at its own output, whatever name it asks for: a reader on the
// descriptor the format context writes to.
int OpenReader(AVFormatContext* pFormat, AVIOContext** ppIo, const char* /*pUrl*/, int nFlags,
               AVDictionary** /*ppOptions*/) {
  if ((nFlags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
  const auto* pWriter = static_cast<const Descriptor*>(pFormat->pb->opaque);
  const std::string sSame = "/proc/self/fd/" + std::to_string(pWriter->nFile);
  const int nFile = open(sSame.c_str(), O_RDONLY | O_CLOEXEC);
  if (nFile < 0) {
    const int nError = errno;
    av_log(pFormat, AV_LOG_ERROR, "cannot read the file back to move its index: %s\n",
           std::strerror(nError));
    return AVERROR(nError);
  }
  auto* pReader = static_cast<Descriptor*>(av_mallocz(sizeof(Descriptor)));
  if (pReader != nullptr) {
    pReader->nFile = nFile;
    pReader->bOwned = true;
    *ppIo = MakeContext(pReader, false);
  }
  if (pReader == nullptr || *ppIo == nullptr) {
    close(nFile);
    av_free(pReader);
    return AVERROR(ENOMEM);
  }
  return 0;
}

int CloseReader(AVFormatContext* /*pFormat*/, AVIOContext* pIo) {
  auto* pReader = static_cast<Descriptor*>(pIo->opaque);
  if (pReader->bOwned) close(pReader->nFile);
  av_free(pReader);
  FreeContext(&pIo);
  return 0;
}

}  // namespace

bool vexVideo_Available() { return true; }

std::string vexVideo_Unavailable() { return ""; }

struct vexVideoWriter::State {
  std::unique_ptr<vexOutputFile> pFile;
  Descriptor descriptor;
  AVIOContext* pIo = nullptr;
  AVFormatContext* pFormat = nullptr;
  AVCodecContext* pCodec = nullptr;
  AVStream* pStream = nullptr;
  AVFrame* pFrame = nullptr;
  AVPacket* pPacket = nullptr;
  bool bHeader = false;
  bool bFailed = false;
  bool bClosed = false;

  ~State() {
    av_packet_free(&pPacket);
    av_frame_free(&pFrame);
    avcodec_free_context(&pCodec);
    avformat_free_context(pFormat);
    FreeContext(&pIo);
    // pFile, when not committed, removes the temporary file.
  }
};

std::string vexVideoWriter::SizeProblem(Codec nCodec, unsigned nWidth, unsigned nHeight) {
  if (nWidth < 1 || nHeight < 1 || nWidth > 8192 || nHeight > 8192) {
    return "sides are 1 to 8192 pixels";
  }
  if (nCodec == kH264 && (nWidth % 2 != 0 || nHeight % 2 != 0)) {
    return "H.264 in yuv420p needs even sides, and " + std::to_string(nWidth) + "x" +
           std::to_string(nHeight) +
           " has an odd one; give -s or --scale an even size (or "
           "write .webm, which takes odd sides)";
  }
  return "";
}

vexVideoWriter::vexVideoWriter(const std::string& sPath, Codec nCodec, unsigned nWidth,
                               unsigned nHeight, double fFramesPerSecond, int nQuality)
    : m_sPath(sPath), m_pState(std::make_unique<State>()) {
  QuietLibraries();
  t_sLibraryError.clear();
  const std::string sName = "'" + sPath + "'";
  const auto fail = [&](const std::string& sWhy) {
    throw std::runtime_error("cannot write " + sName + ": " + sWhy);
  };
  const std::string sSize = SizeProblem(nCodec, nWidth, nHeight);
  if (!sSize.empty()) fail(sSize);
  if (!(fFramesPerSecond > 0.0)) fail("the frame rate must be positive");
  std::uint32_t nNum = 0, nDen = 0;
  vexY4mWriter::FrameRate(fFramesPerSecond, &nNum, &nDen);
  const AVRational rate{static_cast<int>(nNum), static_cast<int>(nDen)};
  const bool bH264 = nCodec == kH264;
  const char* pEncoder = bH264 ? "libx264" : "libvpx-vp9";

  State& s = *m_pState;
  const AVCodec* pCodec = avcodec_find_encoder_by_name(pEncoder);
  if (pCodec == nullptr) fail(std::string("this FFmpeg has no ") + pEncoder + " encoder");
  int nError =
      avformat_alloc_output_context2(&s.pFormat, nullptr, bH264 ? "mp4" : "webm", sPath.c_str());
  if (nError < 0 || s.pFormat == nullptr) fail("cannot set up the muxer: " + ErrorText(nError));
  s.pCodec = avcodec_alloc_context3(pCodec);
  s.pFrame = av_frame_alloc();
  s.pPacket = av_packet_alloc();
  s.pStream = avformat_new_stream(s.pFormat, nullptr);
  if (s.pCodec == nullptr || s.pFrame == nullptr || s.pPacket == nullptr || s.pStream == nullptr) {
    fail("out of memory");
  }

  AVCodecContext& codec = *s.pCodec;
  codec.width = static_cast<int>(nWidth);
  codec.height = static_cast<int>(nHeight);
  codec.pix_fmt = AV_PIX_FMT_YUV420P;
  codec.time_base = av_inv_q(rate);
  codec.framerate = rate;
  codec.sample_aspect_ratio = AVRational{1, 1};
  // What vexY4mWriter::ToYCbCr makes, said in the stream so that players convert it back so.
  codec.color_range = AVCOL_RANGE_MPEG;
  codec.colorspace = AVCOL_SPC_SMPTE170M;
  codec.color_primaries = AVCOL_PRI_SMPTE170M;
  codec.color_trc = AVCOL_TRC_SMPTE170M;
  // Each colour sample is its 2 x 2 block's mean, so it sits at the block's centre.
  codec.chroma_sample_location = AVCHROMA_LOC_CENTER;
  codec.thread_count = kCodecThreads;
  if ((s.pFormat->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  const std::string sCrf = std::to_string(Crf(nCodec, nQuality));
  AVDictionary* pOptions = nullptr;
  av_dict_set(&pOptions, "crf", sCrf.c_str(), 0);
  if (bH264) {
    // High profile, which every browser plays; the preset's other choices stand.
    av_dict_set(&pOptions, "profile", "high", 0);
    av_dict_set(&pOptions, "preset", "medium", 0);
  } else {
    // Constant quality: no bit rate to keep to.
    codec.bit_rate = 0;
    av_dict_set(&pOptions, "deadline", "good", 0);
    av_dict_set(&pOptions, "cpu-used", "2", 0);
    av_dict_set(&pOptions, "row-mt", "1", 0);
  }
  nError = avcodec_open2(s.pCodec, pCodec, &pOptions);
  av_dict_free(&pOptions);
  if (nError < 0) fail(std::string("cannot set up ") + pEncoder + ": " + ErrorText(nError));

  s.pFrame->format = codec.pix_fmt;
  s.pFrame->width = codec.width;
  s.pFrame->height = codec.height;
  s.pFrame->color_range = codec.color_range;
  s.pFrame->colorspace = codec.colorspace;
  s.pFrame->color_primaries = codec.color_primaries;
  s.pFrame->color_trc = codec.color_trc;
  nError = av_frame_get_buffer(s.pFrame, 0);
  if (nError < 0) fail("out of memory");

  s.pStream->time_base = codec.time_base;
  s.pStream->avg_frame_rate = rate;
  s.pStream->r_frame_rate = rate;
  nError = avcodec_parameters_from_context(s.pStream->codecpar, s.pCodec);
  if (nError < 0) fail("cannot set up the stream: " + ErrorText(nError));

  // Only now the file: what failed above left nothing behind.
  s.pFile = std::make_unique<vexOutputFile>(sPath);
  s.descriptor.nFile = s.pFile->Descriptor();
  s.pIo = MakeContext(&s.descriptor, true);
  if (s.pIo == nullptr) fail("out of memory");
  s.pFormat->pb = s.pIo;
  s.pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  s.pFormat->io_open = OpenReader;
  s.pFormat->io_close2 = CloseReader;
  AVDictionary* pMuxOptions = nullptr;
  // The index ahead of the frames, so that a browser starts playing before it has the whole.
  if (bH264) av_dict_set(&pMuxOptions, "movflags", "+faststart", 0);
  nError = avformat_write_header(s.pFormat, &pMuxOptions);
  av_dict_free(&pMuxOptions);
  if (nError < 0) {
    if (s.descriptor.nError != 0) fail(std::strerror(s.descriptor.nError));
    fail("cannot write the header: " + ErrorText(nError));
  }
  s.bHeader = true;
}

vexVideoWriter::~vexVideoWriter() = default;

namespace {

// Frame k's pixels as Y'CbCr 4:2:0; the colour of each 2 x 2 block (of what is left of one at
// an odd edge) is the rounded mean of its pixels' own.
void Convert(const std::uint32_t* pPixels, unsigned nWidth, unsigned nHeight, AVFrame* pFrame) {
  for (unsigned y = 0; y < nHeight; y += 2) {
    const unsigned nRows = std::min(2u, nHeight - y);
    std::uint8_t* pCb = pFrame->data[1] + static_cast<std::ptrdiff_t>(y / 2) * pFrame->linesize[1];
    std::uint8_t* pCr = pFrame->data[2] + static_cast<std::ptrdiff_t>(y / 2) * pFrame->linesize[2];
    for (unsigned x = 0; x < nWidth; x += 2) {
      const unsigned nColumns = std::min(2u, nWidth - x);
      unsigned nCb = 0, nCr = 0;
      for (unsigned dy = 0; dy < nRows; ++dy) {
        std::uint8_t* pY =
            pFrame->data[0] + static_cast<std::ptrdiff_t>(y + dy) * pFrame->linesize[0];
        const std::uint32_t* pRow = pPixels + static_cast<std::size_t>(y + dy) * nWidth;
        for (unsigned dx = 0; dx < nColumns; ++dx) {
          std::uint8_t nCbHere = 0, nCrHere = 0;
          vexY4mWriter::ToYCbCr(pRow[x + dx], &pY[x + dx], &nCbHere, &nCrHere);
          nCb += nCbHere;
          nCr += nCrHere;
        }
      }
      const unsigned nCount = nRows * nColumns;
      pCb[x / 2] = static_cast<std::uint8_t>((nCb + nCount / 2) / nCount);
      pCr[x / 2] = static_cast<std::uint8_t>((nCr + nCount / 2) / nCount);
    }
  }
}

}  // namespace

void vexVideoWriter::AddFrame(const std::uint32_t* pPixels) {
  State& s = *m_pState;
  const std::string sName = "'" + m_sPath + "'";
  if (s.bFailed || s.bClosed) throw std::runtime_error("cannot write " + sName + ": closed");
  t_sLibraryError.clear();
  s.bFailed = true;  // until this frame is through
  int nError = av_frame_make_writable(s.pFrame);
  if (nError < 0) throw std::runtime_error("cannot write " + sName + ": out of memory");
  Convert(pPixels, static_cast<unsigned>(s.pCodec->width), static_cast<unsigned>(s.pCodec->height),
          s.pFrame);
  s.pFrame->pts = static_cast<std::int64_t>(m_nFrames);
  nError = avcodec_send_frame(s.pCodec, s.pFrame);
  if (nError < 0) throw std::runtime_error("cannot encode " + sName + ": " + ErrorText(nError));
  ++m_nFrames;
  Drain();
  s.bFailed = false;
}

void vexVideoWriter::Drain() {
  State& s = *m_pState;
  const std::string sName = "'" + m_sPath + "'";
  for (;;) {
    int nError = avcodec_receive_packet(s.pCodec, s.pPacket);
    if (nError == AVERROR(EAGAIN) || nError == AVERROR_EOF) return;
    if (nError < 0) throw std::runtime_error("cannot encode " + sName + ": " + ErrorText(nError));
    // Every frame is shown for one period of the rate, the last one too.
    if (s.pPacket->duration <= 0) s.pPacket->duration = 1;
    av_packet_rescale_ts(s.pPacket, s.pCodec->time_base, s.pStream->time_base);
    s.pPacket->stream_index = s.pStream->index;
    nError = av_interleaved_write_frame(s.pFormat, s.pPacket);
    if (nError < 0) {
      if (s.descriptor.nError != 0) {
        throw std::runtime_error("cannot write " + sName + ": " +
                                 std::strerror(s.descriptor.nError));
      }
      throw std::runtime_error("cannot write " + sName + ": " + ErrorText(nError));
    }
  }
}

void vexVideoWriter::Close() {
  State& s = *m_pState;
  if (s.bClosed) return;
  const std::string sName = "'" + m_sPath + "'";
  if (s.bFailed) throw std::runtime_error("cannot finish " + sName + ": a write failed");
  t_sLibraryError.clear();
  s.bFailed = true;
  int nError = avcodec_send_frame(s.pCodec, nullptr);
  if (nError < 0) throw std::runtime_error("cannot encode " + sName + ": " + ErrorText(nError));
  Drain();
  nError = av_write_trailer(s.pFormat);
  if (nError >= 0) {
    avio_flush(s.pIo);
    if (s.pIo->error < 0) nError = s.pIo->error;
  }
  if (nError < 0 || s.descriptor.nError != 0) {
    const std::string sWhy =
        s.descriptor.nError != 0 ? std::strerror(s.descriptor.nError) : ErrorText(nError);
    throw std::runtime_error("cannot finish " + sName + ": " + sWhy);
  }
  struct stat status;
  if (fstat(s.descriptor.nFile, &status) == 0 && S_ISREG(status.st_mode)) {
    m_nBytes = static_cast<std::uint64_t>(status.st_size);
  } else {
    m_nBytes = static_cast<std::uint64_t>(s.descriptor.nPosition);
  }
  s.pFile->Commit();
  s.bClosed = true;
  s.bFailed = false;
}
