// --preview: a PNG strip that shows the rows of a palette file to a person.
//
// The picture is 256 pixels wide, entry n in column n, palette 1 at the top. Each palette is a
// band: 16 pixel rows of its colours as they are, alpha ignored, and, when the file holds
// alpha (32-bit TGA), 16 more rows with the colours composited over a checker of 8-pixel
// squares, #c0c0c0 at the top-left of the half and #404040 beside it, rounded to nearest.
// Between two bands are two separator rows, black then white, so that a boundary shows
// against any colour. The PNG is 8-bit RGB.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vexpalColour.h"

constexpr unsigned kVexpalPreviewWidth = 256;

// The tallest preview: libpng refuses taller pictures, reading and writing, unless a program
// raises its limit, so viewers built on it would not open one.
constexpr std::uint64_t kVexpalMaxPreviewHeight = 1000000;

// The preview's height in pixels for nRows palettes (nRows >= 1).
std::uint64_t vexpalPreviewHeight(std::size_t nRows, bool bAlpha);

// Checks, before anything is written, that sPath ends in .png (any case) and that the preview
// of nRows palettes is at most kVexpalMaxPreviewHeight tall. Throws vexpalInputError.
void vexpalCheckPreview(const std::string& sPath, std::size_t nRows, bool bAlpha);

// Pixel row nY of the preview (nY < vexpalPreviewHeight) as 256 red, green, blue triples.
void vexpalPreviewScanline(const std::vector<vexpalRow>& aRows, bool bAlpha, std::uint64_t nY,
                           std::uint8_t* pRgb);

// Encodes the preview of aRows, nHeight pixel rows as vexpalPreviewScanline draws them, as an
// 8-bit RGB PNG into pFile. False when it could not, with *pWriteError the errno of a write
// that failed (0 if none) and *pMessage the encoder's reason. Apart from the layout so that a
// build can bring the PNG library it has: vexpalPreviewPng.cpp uses libpng and streams the
// rows; the Windows build's (windows/vexpal) uses stb_image_write and holds the picture whole.
bool vexpalWritePreviewPng(std::FILE* pFile, const std::vector<vexpalRow>& aRows, bool bAlpha,
                           std::uint32_t nHeight, int* pWriteError, std::string* pMessage);

// The preview file. It is created when constructed, so that a path that cannot be written
// fails before the palette is written; with libpng the picture is streamed row by row, so
// even the tallest preview needs no more memory than one row.
class vexpalPreviewFile {
 public:
  // Creates sPath, or empties the file there. Throws vexpalIoError naming it.
  explicit vexpalPreviewFile(const std::string& sPath);
  // Removes the file again unless Write succeeded, so that no empty or cut-off preview stays.
  ~vexpalPreviewFile();
  vexpalPreviewFile(const vexpalPreviewFile&) = delete;
  vexpalPreviewFile& operator=(const vexpalPreviewFile&) = delete;

  // Writes the preview of aRows (as vexpalCheckPreview allows) and closes the file. Throws
  // vexpalIoError naming the file and the reason; the file is then removed.
  void Write(const std::vector<vexpalRow>& aRows, bool bAlpha);

 private:
  std::string m_sPath;
  std::FILE* m_pFile = nullptr;
  bool m_bDone = false;
};
