// Frame output: GIF streaming, last-frame PNG and PNG sequences.
#include "vexFrameOutput.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "vexPng.h"

namespace {

void MakeParentFolders(const std::string& sFile) {
  const std::filesystem::path parent = std::filesystem::path(sFile).parent_path();
  if (parent.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  // The error code is tested, not the return value, because create_directories also returns false
  // when the folder already exists.
  if (error) {
    throw std::runtime_error("cannot make folder '" + parent.string() + "': " + error.message());
  }
}

}  // namespace

vexFrameOutput::vexFrameOutput(const vexOutputTarget& target, unsigned nWidth, unsigned nHeight,
                               double fFramesPerSecond)
    : m_target(target), m_nWidth(nWidth), m_nHeight(nHeight) {
  // Done before the GIF writer is made, so that its folder is there; a folder that cannot be made
  // throws before any frame is taken.
  MakeParentFolders(vexOutputTarget_FileFor(target, 1));
  if (target.nKind == vexOutputTarget::kGif) {
    m_pGif = std::make_unique<vexGifWriter>(target.sPath, nWidth, nHeight,
                                            vexGif_DelayFor(fFramesPerSecond));
  }
}

void vexFrameOutput::Frame(const std::uint32_t* pPixels, int nFrame) {
  // 0 stands for no frame yet, so frame numbers have to start at 1.
  if (m_nFirstFrame == 0) m_nFirstFrame = nFrame;
  m_nLastFrame = nFrame;
  switch (m_target.nKind) {
    case vexOutputTarget::kGif:
      m_pGif->AddFrame(pPixels);
      break;
    case vexOutputTarget::kLastPng:
      // Each frame overwrites this copy, so only the newest is left for Finish to write.
      m_aLast.assign(pPixels, pPixels + static_cast<std::size_t>(m_nWidth) * m_nHeight);
      break;
    case vexOutputTarget::kPngSequence: {
      const std::string sFile = vexOutputTarget_FileFor(m_target, nFrame);
      MakeParentFolders(sFile);
      vexPng_Write(sFile, pPixels, m_nWidth, m_nHeight, false);
      break;
    }
  }
}

// Call it after the last Frame: the last-frame PNG is written only here. If no frame came, m_aLast
// is empty and no PNG is written.
void vexFrameOutput::Finish() {
  if (m_pGif) m_pGif->Close();
  if (m_target.nKind == vexOutputTarget::kLastPng && !m_aLast.empty()) {
    vexPng_Write(m_target.sPath, m_aLast.data(), m_nWidth, m_nHeight, false);
  }
}

std::string vexFrameOutput::Describe() const {
  if (m_target.nKind != vexOutputTarget::kPngSequence) return m_target.sPath;
  // A sequence of one frame names its file once; frames 1 to 48 give the first and last names with
  // dots between.
  if (m_nFirstFrame == m_nLastFrame) return vexOutputTarget_FileFor(m_target, m_nFirstFrame);
  return vexOutputTarget_FileFor(m_target, m_nFirstFrame) + " .. " +
         vexOutputTarget_FileFor(m_target, m_nLastFrame);
}
