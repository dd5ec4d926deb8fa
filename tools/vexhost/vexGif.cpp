// GIF encoding and decoding with giflib 5.
#include "vexGif.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "vexQuantize.h"

namespace {

// Writes and reads animated GIFs through giflib. The writer puts the header and loop block in its
// constructor, AddFrame reduces a picture to a palette and streams it out, and Close ends the
// file. They share m_pGif, which is null once the file is closed, by Close or by a failure. A
// failed giflib write goes through Fail, which closes the file and then throws the text GifError
// builds. vexGif_Read decodes a whole file first, then paints each image over one running canvas
// and keeps a copy per frame.
std::runtime_error GifError(const char* pWhat, const std::string& sPath, int nError) {
  const char* pText = GifErrorString(nError);
  return std::runtime_error(std::string(pWhat) + " '" + sPath +
                            "': " + (pText != nullptr ? pText : "unknown giflib error"));
}

// A colour map must have a power-of-two size of at least 2.
int MapSizeFor(std::size_t nColours) {
  // Doubles from 2, so 0 to 2 colours give 2, 5 give 8 and 256 stay 256.
  int nSize = 2;
  while (static_cast<std::size_t>(nSize) < nColours) nSize *= 2;
  return nSize;
}

}  // namespace

unsigned vexGif_DelayFor(double fFramesPerSecond) {
  // 50 frames a second give 2, 30 give 3 (from 3.33), and 1000 round to 0, which the next line
  // raises to 1.
  const double fDelay = std::round(100.0 / fFramesPerSecond);
  if (!(fDelay >= 1.0)) return 1;  // also catches NaN
  // The delay field has 16 bits. The limit is tested on the double, since converting one that is
  // out of range is undefined.
  return fDelay > 65535.0 ? 65535u : static_cast<unsigned>(fDelay);
}

vexGifWriter::vexGifWriter(const std::string& sPath, unsigned nWidth, unsigned nHeight,
                           unsigned nDelayCs)
    : m_sPath(sPath), m_pGif(nullptr), m_nWidth(nWidth), m_nHeight(nHeight), m_nDelayCs(nDelayCs) {
  // GIF stores its sides in 16 bits. Tested before open, whose O_TRUNC would empty an existing
  // file.
  if (nWidth == 0 || nHeight == 0 || nWidth > 65535 || nHeight > 65535) {
    throw std::runtime_error("cannot write '" + sPath + "': GIF sides are 1 to 65535 pixels");
  }
  // Opened here rather than by giflib, which would make the file readable by its owner only.
  const int nFile = open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (nFile < 0) {
    throw std::runtime_error("cannot create '" + sPath + "': " + std::strerror(errno));
  }
  int nError = 0;
  // On success giflib owns the descriptor and EGifCloseFile closes it; on failure it must be
  // closed here.
  m_pGif = EGifOpenFileHandle(nFile, &nError);
  if (m_pGif == nullptr) {
    close(nFile);
    throw GifError("cannot create", sPath, nError);
  }
  // Selects GIF89a, which extension blocks need. It has to precede the screen descriptor, because
  // giflib writes the version along with it.
  EGifSetGifVersion(m_pGif, true);
  if (EGifPutScreenDesc(m_pGif, static_cast<int>(nWidth), static_cast<int>(nHeight), 8, 0,
                        nullptr) == GIF_ERROR) {
    Fail("cannot write", m_pGif->Error);
  }
  // The NETSCAPE2.0 application block with a loop count of 0: repeat forever.
  static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // Sub-block id 1, then the count, low byte first: the layout FindLoopCount reads back.
  static const GifByteType kLoop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(m_pGif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(m_pGif, sizeof kApplication, kApplication) == GIF_ERROR ||
      EGifPutExtensionBlock(m_pGif, sizeof kLoop, kLoop) == GIF_ERROR ||
      EGifPutExtensionTrailer(m_pGif) == GIF_ERROR) {
    Fail("cannot write", m_pGif->Error);
  }
}

vexGifWriter::~vexGifWriter() {
  if (m_pGif != nullptr) {
    int nError = 0;
    EGifCloseFile(m_pGif, &nError);
  }
}

// nError arrives by value because EGifCloseFile frees the struct it was read from. The error of
// the close itself is dropped, so the first cause is the one reported. The constructor relies on
// the close too: no destructor runs for an object whose constructor throws.
void vexGifWriter::Fail(const char* pWhat, int nError) {
  int nCloseError = 0;
  if (m_pGif != nullptr) EGifCloseFile(m_pGif, &nCloseError);
  m_pGif = nullptr;
  throw GifError(pWhat, m_sPath, nError);
}

void vexGifWriter::AddFrame(const std::uint32_t* pPixels) {
  if (m_pGif == nullptr) throw std::runtime_error("cannot write '" + m_sPath + "': closed");
  std::vector<std::uint32_t> aPalette;
  std::vector<std::uint8_t> aIndices;
  vexQuantize(pPixels, static_cast<std::size_t>(m_nWidth) * m_nHeight, &aPalette, &aIndices);

  const int nMapSize = MapSizeFor(aPalette.size());
  // Entries past the palette stay black: 5 colours make a map of 8 with 3 unused.
  std::vector<GifColorType> aColours(static_cast<std::size_t>(nMapSize), GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < aPalette.size(); ++i) {
    aColours[i].Red = static_cast<GifByteType>(aPalette[i] >> 16);
    aColours[i].Green = static_cast<GifByteType>(aPalette[i] >> 8);
    aColours[i].Blue = static_cast<GifByteType>(aPalette[i]);
  }
  ColorMapObject* pMap = GifMakeMapObject(nMapSize, aColours.data());
  if (pMap == nullptr) Fail("cannot write", E_GIF_ERR_NOT_ENOUGH_MEM);

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = static_cast<int>(m_nDelayCs);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType aControl[4];
  const std::size_t nControlSize = EGifGCBToExtension(&control, aControl);

  // The graphic control block applies to the image that follows it, so it goes first.
  const bool bHeaderOk = EGifPutExtension(m_pGif, GRAPHICS_EXT_FUNC_CODE,
                                          static_cast<int>(nControlSize), aControl) != GIF_ERROR &&
                         EGifPutImageDesc(m_pGif, 0, 0, static_cast<int>(m_nWidth),
                                          static_cast<int>(m_nHeight), false, pMap) != GIF_ERROR;
  // Freed before the result is looked at, because Fail throws; giflib holds its own copy of the
  // map.
  GifFreeMapObject(pMap);
  if (!bHeaderOk) Fail("cannot write", m_pGif->Error);
  for (unsigned y = 0; y < m_nHeight; ++y) {
    GifPixelType* pRow = aIndices.data() + static_cast<std::size_t>(y) * m_nWidth;
    if (EGifPutLine(m_pGif, pRow, static_cast<int>(m_nWidth)) == GIF_ERROR) {
      Fail("cannot write", m_pGif->Error);
    }
  }
}

void vexGifWriter::Close() {
  if (m_pGif == nullptr) return;
  int nError = 0;
  GifFileType* pGif = m_pGif;
  // Cleared first, so the destructor does not close the file again if this throws.
  m_pGif = nullptr;
  if (EGifCloseFile(pGif, &nError) == GIF_ERROR) throw GifError("cannot finish", m_sPath, nError);
}

namespace {

// The loop count of a NETSCAPE2.0 block among these extensions, or -1.
int FindLoopCount(const ExtensionBlock* pBlocks, int nBlocks) {
  // The name and the count are two consecutive blocks, so fewer than two blocks give -1.
  for (int i = 0; i + 1 < nBlocks; ++i) {
    const ExtensionBlock& block = pBlocks[i];
    const ExtensionBlock& next = pBlocks[i + 1];
    if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
        std::equal(block.Bytes, block.Bytes + 11, "NETSCAPE2.0") &&
        next.Function == CONTINUE_EXT_FUNC_CODE && next.ByteCount >= 3 && next.Bytes[0] == 1) {
      return next.Bytes[1] | next.Bytes[2] << 8;
    }
  }
  return -1;
}

}  // namespace

vexGifAnimation vexGif_Read(const std::string& sPath) {
  int nError = 0;
  GifFileType* pGif = DGifOpenFileName(sPath.c_str(), &nError);
  if (pGif == nullptr) throw GifError("cannot read", sPath, nError);
  if (DGifSlurp(pGif) == GIF_ERROR) {
    // Copied now, because closing frees pGif.
    const int nSlurpError = pGif->Error;
    DGifCloseFile(pGif, &nError);
    throw GifError("cannot decode", sPath, nSlurpError);
  }
  vexGifAnimation animation;
  animation.nWidth = static_cast<unsigned>(pGif->SWidth);
  animation.nHeight = static_cast<unsigned>(pGif->SHeight);
  animation.nLoopCount = FindLoopCount(pGif->ExtensionBlocks, pGif->ExtensionBlockCount);

  vexImage canvas;
  canvas.nWidth = animation.nWidth;
  canvas.nHeight = animation.nHeight;
  canvas.aPixels.assign(static_cast<std::size_t>(canvas.nWidth) * canvas.nHeight, 0xFF000000u);
  for (int n = 0; n < pGif->ImageCount; ++n) {
    const SavedImage& image = pGif->SavedImages[n];
    // giflib attaches blocks that precede an image to that image, so the search goes on here until
    // a count is found.
    if (animation.nLoopCount < 0) {
      animation.nLoopCount = FindLoopCount(image.ExtensionBlocks, image.ExtensionBlockCount);
    }
    GraphicsControlBlock control{};
    // This is -1, which no index from 0 to 255 equals, so an image without a control block is
    // drawn in full.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    const bool bControl = DGifSavedExtensionToGCB(pGif, n, &control) == GIF_OK;
    animation.aDelaysCs.push_back(bControl ? static_cast<unsigned>(control.DelayTime) : 0u);

    const ColorMapObject* pMap =
        image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : pGif->SColorMap;
    const GifImageDesc& desc = image.ImageDesc;
    for (int y = 0; y < desc.Height; ++y) {
      for (int x = 0; x < desc.Width; ++x) {
        const int nIndex = image.RasterBits[static_cast<std::size_t>(y) * desc.Width + x];
        const int cx = desc.Left + x;
        const int cy = desc.Top + y;
        // Transparent pixels keep what earlier frames painted; pixels beyond the right or bottom
        // edge of the screen are dropped.
        if (nIndex == control.TransparentColor || cx >= pGif->SWidth || cy >= pGif->SHeight) {
          continue;
        }
        std::uint32_t nColour = 0xFF000000u;
        // Without a map, or with an index past its end, the pixel becomes opaque black.
        if (pMap != nullptr && nIndex < pMap->ColorCount) {
          const GifColorType& c = pMap->Colors[nIndex];
          nColour |= static_cast<std::uint32_t>(c.Red) << 16 |
                     static_cast<std::uint32_t>(c.Green) << 8 | c.Blue;
        }
        canvas.aPixels[static_cast<std::size_t>(cy) * canvas.nWidth + cx] = nColour;
      }
    }
    animation.aFrames.push_back(canvas);
  }
  DGifCloseFile(pGif, &nError);
  return animation;
}
