// Which way a frame is drawn. Every way draws the same pixels; they differ only in speed, and
// the tables hold only for the shapes the owner is asked to use.
#include "CPlasmaRoutine.h"

// The tables assume what the owner is asked to guarantee: power-of-two sizes with matching
// shifts, and a cosine table of 0..63. Sizes up to 2^16 keep every shifted coordinate within
// 32 bits, as the pixel-by-pixel form computes them. Anything else is drawn pixel by pixel.
//
// The row-by-row drawing writes memory in order but makes the colour rows its rows use (up to
// 127 of two periods each) every frame. From W = 1024 on, where blocks of W / 256 >= 4
// columns are straight copies, it always pays. Narrower, the column lanes are quicker until
// the rows they write at once (a block, and the vertical shifts of up to a quarter of the
// image) no longer stay in the processor's cache; past that the lanes' partly written lines go
// out to memory and back. The heights are where each took the lead when measured. Images
// narrower than the eight lanes are drawn pixel by pixel unless the row-by-row drawing takes
// them.
CPlasmaRoutine::DrawPath CPlasmaRoutine::ChooseDrawPath() const {
  if (m_nWidthShift > 16 || m_nHeightShift > 16) return DrawPath::kPixelByPixel;
  if (m_nWidth != (1u << m_nWidthShift) || m_nHeight != (1u << m_nHeightShift)) {
    return DrawPath::kPixelByPixel;
  }
  BYTE nTop = 0;
  for (BYTE nValue : m_aCosTable) nTop = nValue > nTop ? nValue : nTop;
  if (nTop > 63) return DrawPath::kPixelByPixel;

  const DWORD nWidth = m_nWidth;
  const DWORD nHeight = m_nHeight;
  if (nWidth >= 1024u) {
    return nWidth <= 4096u && nHeight <= kMaxTableRows ? DrawPath::kRowByRow
                                                       : DrawPath::kColumnLanes;
  }
  if (nHeight >= 1024u && nHeight <= kMaxTableRows &&
      (nHeight >= 2048u || nWidth == 512u || nWidth <= 16u)) {
    return DrawPath::kRowByRow;
  }
  return nWidth >= 8u ? DrawPath::kColumnLanes : DrawPath::kPixelByPixel;
}
