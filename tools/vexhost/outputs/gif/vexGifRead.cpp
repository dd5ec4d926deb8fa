// Reading an animated GIF back with giflib 5, for the tests and tools that check what the
// writer made.
#include <gif_lib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "vexGif.h"

namespace {

// Returns the exception rather than throwing it. GifErrorString gives null for a code it does not
// know, and a null pointer must not be appended to a std::string.
std::runtime_error GifError(const char* pWhat, const std::string& sPath, int nError) {
  const char* pText = GifErrorString(nError);
  return std::runtime_error(std::string(pWhat) + " '" + sPath +
                            "': " + (pText != nullptr ? pText : "unknown giflib error"));
}

// The loop count of a NETSCAPE2.0 block among these extensions, or -1.
int FindLoopCount(const ExtensionBlock* pBlocks, int nBlocks) {
  // The count sits in the sub-block after the name, so the last block is never tried as a name;
  // with no blocks nothing is read.
  for (int i = 0; i + 1 < nBlocks; ++i) {
    const ExtensionBlock& block = pBlocks[i];
    const ExtensionBlock& next = pBlocks[i + 1];
    if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
        std::equal(block.Bytes, block.Bytes + 11, "NETSCAPE2.0") &&
        next.Function == CONTINUE_EXT_FUNC_CODE && next.ByteCount >= 3 && next.Bytes[0] == 1) {
      // Low byte first: bytes 44 and 1 give 44 | 1 << 8 = 300. 0 means loop forever, so -1 marks
      // absence.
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
    // Read before DGifCloseFile frees pGif.
    const int nSlurpError = pGif->Error;
    DGifCloseFile(pGif, &nError);
    throw GifError("cannot decode", sPath, nSlurpError);
  }
  vexGifAnimation animation;
  animation.nWidth = static_cast<unsigned>(pGif->SWidth);
  animation.nHeight = static_cast<unsigned>(pGif->SHeight);
  // giflib keeps here only the extensions after the last image; those before an image hang on that
  // image, so the loop below searches them too.
  animation.nLoopCount = FindLoopCount(pGif->ExtensionBlocks, pGif->ExtensionBlockCount);

  vexImage canvas;
  canvas.nWidth = animation.nWidth;
  canvas.nHeight = animation.nHeight;
  // One canvas serves all frames: pixels a frame skips keep what earlier frames drew, or opaque
  // black.
  canvas.aPixels.assign(static_cast<std::size_t>(canvas.nWidth) * canvas.nHeight, 0xFF000000u);
  for (int n = 0; n < pGif->ImageCount; ++n) {
    const SavedImage& image = pGif->SavedImages[n];
    if (animation.nLoopCount < 0) {
      animation.nLoopCount = FindLoopCount(image.ExtensionBlocks, image.ExtensionBlockCount);
    }
    GraphicsControlBlock control{};
    // Without a control block this value stays, and it is -1, which no index equals; the zero from
    // the initialiser would make index 0 transparent.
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
        // A frame may reach past the screen; clipping keeps the write below inside the canvas.
        if (nIndex == control.TransparentColor || cx >= pGif->SWidth || cy >= pGif->SHeight) {
          continue;
        }
        std::uint32_t nColour = 0xFF000000u;
        if (pMap != nullptr && nIndex < pMap->ColorCount) {
          const GifColorType& c = pMap->Colors[nIndex];
          nColour |= static_cast<std::uint32_t>(c.Red) << 16 |
                     static_cast<std::uint32_t>(c.Green) << 8 | c.Blue;
        }
        canvas.aPixels[static_cast<std::size_t>(cy) * canvas.nWidth + cx] = nColour;
      }
    }
    // A copy of the whole canvas, so every frame is a full picture.
    animation.aFrames.push_back(canvas);
  }
  DGifCloseFile(pGif, &nError);
  return animation;
}
