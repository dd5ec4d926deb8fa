// The outputs written as the frames come, in order: a Y4M stream, and MP4 and WebM videos
// (vexVideo), whose frames are converted and encoded by the worker whose turn it is.
#include <stdexcept>

#include "vexFrameWriter.h"
#include "vexVideo.h"
#include "vexY4m.h"

namespace {

// Feeds frames in order, as pixels, to a single writer that owns the output, for Y4M and for video
// alike. Start makes that writer, Append (or Add, without workers) passes it each frame, and Close
// ends it. Start has to succeed before the first frame, as Add and Append use the writer
// unchecked, while Close accepts that there is none. The video class can also refuse a run in
// Check and sums up its file in Detail.
class vexFrameWriterY4m : public vexFrameWriter {
 public:
  explicit vexFrameWriterY4m(const vexFrameFormat& format) : vexFrameWriter(format) {}

  Route Routing() const override { return kInOrder; }

  void Start() override {
    // A second call must not replace the writer, and with it the output already begun.
    if (m_pY4m) return;
    m_pY4m = std::make_unique<vexY4mWriter>(m_format.target.sPath, m_format.nOutWidth,
                                            m_format.nOutHeight, m_format.fFramesPerSecond);
  }

  void Add(const std::uint32_t* pPixels, std::size_t, int) override { m_pY4m->AddFrame(pPixels); }

  void Append(std::size_t, std::vector<std::uint8_t>*, bool,
              const std::uint32_t* pPixels) override {
    // Null pixels mean the frame could not be made; it is left out and the stream goes on with the
    // next.
    if (pPixels != nullptr) m_pY4m->AddFrame(pPixels);
  }

  void Close(std::size_t, const std::vector<std::uint32_t>*) override {
    if (m_pY4m) m_pY4m->Close();
  }

 private:
  std::unique_ptr<vexY4mWriter> m_pY4m;
};

// The codec follows from the kind: H.264 for kMp4 and VP9 for anything else, which in the table of
// writers is only kWebm. A negative quality stands for "not given" and becomes the default, while
// 0 is kept as a real choice. Both are settled on construction, so Check, Start and Detail agree
// on them.
class vexFrameWriterVideo : public vexFrameWriter {
 public:
  explicit vexFrameWriterVideo(const vexFrameFormat& format)
      : vexFrameWriter(format),
        m_nCodec(format.target.nKind == vexOutputTarget::kMp4 ? vexVideoWriter::kH264
                                                              : vexVideoWriter::kVp9),
        m_nQuality(format.target.nQuality >= 0 ? format.target.nQuality : vexVideo_DefaultQuality) {
  }

  Route Routing() const override { return kInOrder; }

  // Said before anything is rendered, as the writer itself is made with the first frame.
  void Check() const override {
    const std::string& sPath = m_format.target.sPath;
    if (!vexVideo_Available()) {
      throw std::runtime_error("cannot write '" + sPath + "': " + vexVideo_Unavailable());
    }
    // Judged by the output size, as that is what gets encoded: scaling can decide whether a drawn
    // size is accepted. An empty answer means no problem.
    const std::string sSize =
        vexVideoWriter::SizeProblem(m_nCodec, m_format.nOutWidth, m_format.nOutHeight);
    if (!sSize.empty()) throw std::runtime_error("cannot write '" + sPath + "': " + sSize);
  }

  void Start() override {
    if (m_pVideo) return;
    // Should the constructor throw, m_pVideo stays null, so a later Start tries again.
    m_pVideo = std::make_unique<vexVideoWriter>(m_format.target.sPath, m_nCodec, m_format.nOutWidth,
                                                m_format.nOutHeight, m_format.fFramesPerSecond,
                                                m_nQuality);
  }

  void Add(const std::uint32_t* pPixels, std::size_t, int) override { m_pVideo->AddFrame(pPixels); }

  void Append(std::size_t, std::vector<std::uint8_t>*, bool,
              const std::uint32_t* pPixels) override {
    if (pPixels != nullptr) m_pVideo->AddFrame(pPixels);
  }

  void Close(std::size_t, const std::vector<std::uint32_t>*) override {
    if (m_pVideo) m_pVideo->Close();
  }

  std::string Detail() const override {
    // With no writer or nothing written there is nothing to sum up.
    if (!m_pVideo || m_pVideo->Bytes() == 0) return "";
    const bool bH264 = m_nCodec == vexVideoWriter::kH264;
    // For 2100000 bytes and 60 frames at quality 50 in an MP4 this begins "2.1 MB, 60 frames,
    // H.264 at quality 50"; the CRF after it depends on the codec as well as the quality.
    return vexFrameWriter_Size(m_pVideo->Bytes()) + ", " +
           vexFrameWriter_Count(m_pVideo->Frames(), "frame") + ", " + (bH264 ? "H.264" : "VP9") +
           " at quality " + std::to_string(m_nQuality) + " (CRF " +
           std::to_string(vexVideoWriter::Crf(m_nCodec, m_nQuality)) + ")";
  }

 private:
  const vexVideoWriter::Codec m_nCodec;
  const int m_nQuality;
  std::unique_ptr<vexVideoWriter> m_pVideo;
};

}  // namespace

std::unique_ptr<vexFrameWriter> vexFrameWriter_Y4m(const vexFrameFormat& format) {
  return std::make_unique<vexFrameWriterY4m>(format);
}

std::unique_ptr<vexFrameWriter> vexFrameWriter_Video(const vexFrameFormat& format) {
  return std::make_unique<vexFrameWriterVideo>(format);
}
