// The plasma image generator: four summed cosine waves index a 256-colour palette, and two
// more waves shear the picture sideways and vertically. All arithmetic is on 8-bit phases and
// a table of small integers.
#pragma once

#include <windows.h>

#include "vexEffectExport.h"

class VEX_EFFECT_API CPlasmaRoutine {
 public:
  CPlasmaRoutine();
  virtual ~CPlasmaRoutine();

  // Builds the tables and resets the animation. 1 when ready; 0 while no palette has been
  // set (nothing changes, and the call may be repeated). Once it has returned 1, further calls
  // return 1 and leave the animation where it is. The owner sets m_nWidth, m_nHeight and their
  // shifts first; the sizes must be powers of two.
  int InitPlasma();
  // Copies m_nPaletteSize colours (32-bit pixel values) from pColours. The caller keeps its
  // buffer. May be called again at any time; the next frame uses the new colours.
  void SetPalette(unsigned char* pColours);
  // Writes one frame into pDest, W x H pixels row after row, every pixel exactly once, and
  // advances the animation by one frame. Only after InitPlasma has returned 1.
  void Animate(DWORD* pDest);

  int m_bInitialised;
  DWORD m_aPalette[256];
  int m_nPaletteSize;
  BYTE m_aCosTable[256];
  // 0..3 drive the colour waves, 4 the sideways warp, 5 the vertical warp.
  BYTE m_aPhase[6];
  int m_aFrameStep[4];
  int m_aSpatialStep[3];
  int m_nWarpStepX;
  int m_nWarpStepY;
  DWORD m_nWidth;
  DWORD m_nHeight;
  BYTE m_nHeightShift;
  BYTE m_nWidthShift;
  int m_bPaletteSet;

 private:
  // The column-lane drawing tabulates source rows in blocks of this many.
  static constexpr DWORD kRowBlock = 256;
  // The row-by-row drawing tabulates every source row, twice over, for heights up to this.
  static constexpr DWORD kMaxTableRows = 8192;
  // Frames of at least this many pixels (16 MB) are written past the cache.
  static constexpr DWORD kStreamFromPixels = 1u << 22;
  // Neighbouring column terms differ by at most this much for W >= 128; the pair table holds
  // every colour pair whose indices lie that close.
  static constexpr int kPairReach = 7;
  static constexpr int kPairSpan = 2 * kPairReach + 1;
  // Colour indices run from 0 to 252, row terms from 0 to 126.
  static constexpr int kIndexCount = 253;
  static constexpr int kRowTermCount = 127;
  // A colour row holds two periods of up to 256 colours.
  static constexpr DWORD kColourRowSpan = 512;

  // A source row for the column-lane drawing: where its colours start (the palette, or the
  // pair table, offset by the row's colour term), where its sideways shift starts it in
  // m_aColumnCodes, and how many bytes below the block's first row it lands.
  struct SourceRow {
    const DWORD* pColours;
    DWORD nColumn;
    DWORD nAt;
  };

  // The ways of drawing a frame: all draw the same pixels, the tables' ones quicker for the
  // shapes they serve. ChooseDrawPath picks one for the frame about to be drawn.
  enum class DrawPath : BYTE { kPixelByPixel, kColumnLanes, kRowByRow };

  BYTE GetCos(BYTE k) const { return m_aCosTable[k]; }
  void MakeCosineTable();
  DrawPath ChooseDrawPath() const;
  void DrawPixelByPixel(DWORD* pDest) const;
  void DrawColumnLanes(DWORD* pDest, const BYTE* aColumnTerms);
  void DrawRowByRow(DWORD* pDest, const BYTE* aColumnTerms);
  void RefreshPairs();

  // Column-lane drawing. Per column, over two periods of the column terms so that a shifted
  // row never wraps: the column term, or the offset in aPairs of the pair it forms with the
  // next column. Entry (a, d) of aPairs holds palette colours a and a + d - kPairReach side by
  // side.
  struct LaneTables {
    WORD aColumnCodes[512];
    DWORD aPairs[kIndexCount * kPairSpan * 2];
    SourceRow aRows[kRowBlock];
  };

  // A frame is drawn one way or the other, so the two share their tables.
  union {
    // Row-by-row drawing. Row t holds the colours of one period of the column terms plus row
    // term t, twice over, so that a row shifted sideways reads on without wrapping.
    DWORD m_aColourRows[kRowTermCount * kColourRowSpan];
    LaneTables m_tLanes;
  };
  // The palette m_tLanes.aPairs was built from; m_bPairsBuilt is 0 until it has been built,
  // and again once the row-by-row drawing has used the space.
  DWORD m_aPairsPalette[kIndexCount];
  int m_bPairsBuilt;

  // Per source row, twice over: where in m_aColourRows its colours start (at most
  // 126 * 512 + 255, so a WORD holds it).
  WORD m_aRowStarts[2 * kMaxTableRows];
  // Per block of columns that share a vertical shift (W / 256 of them from W = 256 on, one
  // column below): its entry in m_aRowStarts for the image's first row.
  const WORD* m_apBlockRows[256];
};
