// The WebP writer of the Windows vexhost: the cross compiler has no libwebp, so asking for a
// .webp output fails, before any rendering, with the reason.
#include <stdexcept>

#include "vexOutputFile.h"
#include "vexWebp.h"

vexWebpWriter::vexWebpWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight,
                             int nQuality)
    : m_sPath(sPath), m_nWidth(nWidth), m_nHeight(nHeight), m_nQuality(nQuality) {
  throw std::runtime_error("cannot write '" + sPath +
                           "': WebP output is Linux only; use .gif, .png, a %d sequence or .y4m");
}

vexWebpWriter::~vexWebpWriter() = default;

// Frames are encoded only for a writer, and no writer is ever made.
void vexWebp_EncodeFrame(const std::uint32_t*, unsigned, unsigned, int,
                         std::vector<std::uint8_t>*) {
  throw std::runtime_error("WebP output is Linux only");
}

// No writer is ever made, so these are never called.
void vexWebpWriter::AddFrame(const std::uint32_t*, int) {}

void vexWebpWriter::AddEncodedFrame(std::vector<std::uint8_t>*, int) {}

void vexWebpWriter::Close(int) {}
