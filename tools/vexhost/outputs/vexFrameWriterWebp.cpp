// The animated WebP output: frames encoded on the workers, each shown from its millisecond.
#include <climits>
#include <cmath>
#include <stdexcept>

#include "vexFrameWriter.h"
#include "vexWebp.h"

namespace {

// The millisecond frame k (from 0) of a run at fFramesPerSecond starts at. A WebP says its
// times in 31 bits: a time past them is an error, never a frame merged into the one before.
int StartMs(std::size_t k, double fFramesPerSecond, const std::string& sPath) {
  const double fMs = std::round(1000.0 * static_cast<double>(k) / fFramesPerSecond);
  if (!(fMs <= static_cast<double>(INT_MAX))) {
    throw std::runtime_error("cannot write '" + sPath + "': frame " + std::to_string(k + 1) +
                             " would be shown from " + std::to_string(fMs / 1000.0) +
                             " s, past the 2147483647 ms (24.8 days) a WebP animation can hold");
  }
  return static_cast<int>(fMs);
}

class vexFrameWriterWebp : public vexFrameWriter {
 public:
  explicit vexFrameWriterWebp(const vexFrameFormat& format) : vexFrameWriter(format) {}

  Route Routing() const override { return kEncoded; }

  void Start() override {
    if (m_pWebp) return;
    m_pWebp = std::make_unique<vexWebpWriter>(m_format.target.sPath, m_format.nOutWidth,
                                              m_format.nOutHeight, m_format.target.nQuality);
  }

  // Said on the drawing thread, before the frame is taken.
  void Accept(std::size_t k, int) override { Ms(k); }

  void Add(const std::uint32_t* pPixels, std::size_t k, int) override {
    m_pWebp->AddFrame(pPixels, Ms(k));
  }

  void Encode(const std::uint32_t* pPixels, int, std::vector<std::uint8_t>* pBytes) const override {
    vexWebp_EncodeFrame(pPixels, m_format.nOutWidth, m_format.nOutHeight, m_format.target.nQuality,
                        pBytes);
  }

  void Append(std::size_t k, std::vector<std::uint8_t>* pBytes, bool,
              const std::uint32_t*) override {
    m_pWebp->AddEncodedFrame(pBytes, Ms(k));
  }

  // A WebP needs a frame; without one (a run stopped before its first) its writer removes the
  // file.
  void Close(std::size_t nFrames, const std::vector<std::uint32_t>*) override {
    if (m_pWebp && nFrames > 0) m_pWebp->Close(Ms(nFrames));
  }

  std::string Detail() const override {
    if (!m_pWebp || m_pWebp->Bytes() == 0) return "";
    std::string sText = vexFrameWriter_Size(m_pWebp->Bytes());
    const std::size_t nReplaced = m_pWebp->Replaced();
    if (nReplaced > 0) {
      sText += ", " + vexFrameWriter_Count(m_pWebp->Frames(), "frame") + " as " +
               vexFrameWriter_Count(m_pWebp->Frames() - nReplaced, "image") +
               ", the rest left out as shown for 0 ms";
    }
    return sText;
  }

 private:
  int Ms(std::size_t k) const {
    return StartMs(k, m_format.fFramesPerSecond, m_format.target.sPath);
  }

  std::unique_ptr<vexWebpWriter> m_pWebp;
};

}  // namespace

std::unique_ptr<vexFrameWriter> vexFrameWriter_Webp(const vexFrameFormat& format) {
  return std::make_unique<vexFrameWriterWebp>(format);
}
