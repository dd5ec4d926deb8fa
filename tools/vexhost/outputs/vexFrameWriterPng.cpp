// The PNG outputs: the last frame alone, written once at the end, or one file per frame, each
// written whole by the worker that takes it.
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "vexFrameWriter.h"
#include "vexPng.h"
#include "vexScale.h"

namespace {

// Writes frames as PNG files, either the last one alone or each under its own name. The first
// class lets the frames pass and does its work in Close, from the pixels as drawn. The second has
// no file open between frames: Accept notes the frame's number and makes its folder, then Encode
// or Add writes the file. Its Close and Describe rely on the numbers noted by Accept, which
// therefore has to run before the frame is written.
class vexFrameWriterLastPng : public vexFrameWriter {
 public:
  explicit vexFrameWriterLastPng(const vexFrameFormat& format) : vexFrameWriter(format) {}

  Route Routing() const override { return kLastOnly; }
  void Start() override {}
  void Add(const std::uint32_t*, std::size_t, int) override {}

  void Close(std::size_t, const std::vector<std::uint32_t>* pLast) override {
    // No frame came, so no file is made and this is not an error.
    if (pLast == nullptr || pLast->empty()) return;
    const vexFrameFormat& f = m_format;
    std::vector<std::uint32_t> aScaled;
    const std::uint32_t* pPixels = pLast->data();
    // A frame drawn at 640 x 480 for a 320 x 240 file is scaled into a buffer of 76800 pixels; at
    // equal sizes the drawn pixels are written without a copy.
    if (f.nWidth != f.nOutWidth || f.nHeight != f.nOutHeight) {
      // Widened before the multiplication, which would otherwise be done in unsigned.
      aScaled.resize(std::size_t{f.nOutWidth} * f.nOutHeight);
      vexScale(pPixels, f.nWidth, f.nHeight, aScaled.data(), f.nOutWidth, f.nOutHeight);
      pPixels = aScaled.data();
    }
    vexPng_Write(f.target.sPath, pPixels, f.nOutWidth, f.nOutHeight, false);
  }
};

// Encode leaves pBytes untouched, as the frame is finished once its file is written; Append stays
// the base class's empty one.
class vexFrameWriterPngSequence : public vexFrameWriter {
 public:
  explicit vexFrameWriterPngSequence(const vexFrameFormat& format) : vexFrameWriter(format) {}

  Route Routing() const override { return kEncoded; }
  void Start() override {}

  void Accept(std::size_t k, int nFrame) override {
    // Numbers need not begin at 0: a run of frames 10 to 12 comes with k from 0 to 2 and leaves 10
    // and 12 here.
    if (k == 0) m_nFirstFrame = nFrame;
    m_nLastFrame = nFrame;
    vexFrameWriter_MakeParentFolders(vexOutputTarget_FileFor(m_format.target, nFrame));
  }

  void Add(const std::uint32_t* pPixels, std::size_t, int nFrame) override {
    Write(pPixels, nFrame);
  }

  void Encode(const std::uint32_t* pPixels, int nFrame, std::vector<std::uint8_t>*) const override {
    Write(pPixels, nFrame);
  }

  // Each frame took its name as it was written; a folder removed meanwhile (and made again by
  // a later frame) must not let the run report files that are gone.
  void Close(std::size_t nFrames, const std::vector<std::uint32_t>*) override {
    // Looks at each number from first to last, so it expects them to run without gaps: 10 to 12
    // checks 10, 11 and 12. With no frames the loop is skipped, as the starting values of 0 would
    // name a file that was never written.
    for (int n = m_nFirstFrame; nFrames > 0 && n <= m_nLastFrame; ++n) {
      const std::string sFile = vexOutputTarget_FileFor(m_format.target, n);
      std::error_code error;
      if (!std::filesystem::is_regular_file(sFile, error)) {
        throw std::runtime_error("cannot finish '" + sFile + "': it is gone since it was written");
      }
    }
  }

  std::string Describe() const override {
    const vexOutputTarget& target = m_format.target;
    if (m_nFirstFrame == m_nLastFrame) return vexOutputTarget_FileFor(target, m_nFirstFrame);
    return vexOutputTarget_FileFor(target, m_nFirstFrame) + " .. " +
           vexOutputTarget_FileFor(target, m_nLastFrame);
  }

 private:
  void Write(const std::uint32_t* pPixels, int nFrame) const {
    vexPng_Write(vexOutputTarget_FileFor(m_format.target, nFrame), pPixels, m_format.nOutWidth,
                 m_format.nOutHeight, false);
  }

  // Set by Accept on the drawing thread; the workers get their number as an argument and do not
  // read these.
  int m_nFirstFrame = 0;
  int m_nLastFrame = 0;
};

}  // namespace

std::unique_ptr<vexFrameWriter> vexFrameWriter_LastPng(const vexFrameFormat& format) {
  return std::make_unique<vexFrameWriterLastPng>(format);
}

std::unique_ptr<vexFrameWriter> vexFrameWriter_PngSequence(const vexFrameFormat& format) {
  return std::make_unique<vexFrameWriterPngSequence>(format);
}
