// The animated GIF output: frames encoded on the workers (vexGifFrameEncoder), a frame the same
// as the one before only lengthening that one's delay.
#include <cmath>

#include "vexFrameWriter.h"
#include "vexGif.h"
#include "vexGifFrameEncoder.h"

namespace {

// Each worker keeps one encoder, and with it its tables, for the whole run.
vexGifFrameEncoder& ThreadEncoder() {
  // Encode runs on several workers at once, so the encoder cannot be a member of the shared writer
  // without a lock; one per thread needs none.
  thread_local vexGifFrameEncoder encoder;
  return encoder;
}

// Frames reach the one vexGifWriter in two ways: with workers, Encode makes the bytes and Append
// hands them over in frame order; without, Add gives it the pixels. Start has to succeed first, as
// Add and Append use m_pGif unchecked, while Close and Detail accept that it was never made.
class vexFrameWriterGif : public vexFrameWriter {
 public:
  explicit vexFrameWriterGif(const vexFrameFormat& format)
      : vexFrameWriter(format), m_nTolerance(vexGif_ToleranceFor(format.target.nQuality)) {}

  Route Routing() const override { return kEncoded; }
  bool MergesRepeats() const override { return true; }

  void Check() const override {
    // A GIF delay is a 16-bit count of hundredths of a second. At 0.01 frames per second a frame
    // lasts 10000 and passes; at 0.001 it lasts 100000 and is over the limit.
    if (std::round(100.0 / m_format.fFramesPerSecond) > 65535.0) {
      // vexGifWriter says why; here, so that it is said before anything is rendered.
      vexGifWriter(m_format.target.sPath, m_format.nWidth, m_format.nHeight,
                   vexGifFrameRate{m_format.fFramesPerSecond});
    }
  }

  void Start() override {
    if (m_pGif) return;
    m_pGif = std::make_unique<vexGifWriter>(
        m_format.target.sPath, m_format.nOutWidth, m_format.nOutHeight,
        vexGifFrameRate{m_format.fFramesPerSecond}, m_nTolerance);
  }

  void Add(const std::uint32_t* pPixels, std::size_t, int) override { m_pGif->AddFrame(pPixels); }

  void Encode(const std::uint32_t* pPixels, int, std::vector<std::uint8_t>* pBytes) const override {
    ThreadEncoder().Encode(pPixels, m_format.nOutWidth, m_format.nOutHeight, 0, pBytes,
                           m_nTolerance);
  }

  void Append(std::size_t, std::vector<std::uint8_t>* pBytes, bool bSame,
              const std::uint32_t*) override {
    // A repeat comes without bytes, so pBytes is left alone here.
    if (bSame) {
      m_pGif->AddRepeat();
    } else {
      m_pGif->AddEncodedFrame(pBytes);
    }
  }

  void Close(std::size_t, const std::vector<std::uint32_t>*) override {
    if (m_pGif) m_pGif->Close();
  }

  std::string Detail() const override {
    if (!m_pGif) return "";
    const vexGifWriter& gif = *m_pGif;
    std::string sText = vexFrameWriter_Size(gif.Bytes()) + ", " +
                        vexFrameWriter_Count(gif.Frames(), "frame") + " as " +
                        vexFrameWriter_Count(gif.Images(), "image");
    // "The rest" can stand for one cause only, so when frames were both merged and skipped each
    // gets its own count: 2 repeats and 1 skipped read "2 repeats merged into delays, 1 frame left
    // out as shown for 0 cs".
    if (gif.Repeats() > 0 && gif.Skipped() == 0) {
      sText += ", the rest merged into delays";
    } else if (gif.Repeats() == 0 && gif.Skipped() > 0) {
      sText += ", the rest left out as shown for 0 cs";
    } else if (gif.Repeats() > 0) {
      sText += ", " + vexFrameWriter_Count(gif.Repeats(), "repeat") + " merged into delays, " +
               vexFrameWriter_Count(gif.Skipped(), "frame") + " left out as shown for 0 cs";
    }
    if (gif.Written() > gif.Images()) {
      sText += "; " + vexFrameWriter_Count(gif.Written(), "image block") +
               " in the file, as an image longer on screen than 655.35 s is written again";
    }
    return sText;
  }

 private:
  // Goes both to the writer and to the workers' encoders, so that the two ways of adding a frame
  // work to the same tolerance.
  const int m_nTolerance;
  std::unique_ptr<vexGifWriter> m_pGif;
};

}  // namespace

std::unique_ptr<vexFrameWriter> vexFrameWriter_Gif(const vexFrameFormat& format) {
  return std::make_unique<vexFrameWriterGif>(format);
}
