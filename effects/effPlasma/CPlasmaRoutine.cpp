// The plasma image generator as it is defined: the cosine table, the phases and their steps,
// and the drawing of a frame pixel by pixel. The quicker ways of drawing the same frame from
// tables are in CPlasmaColumnLanes.cpp and CPlasmaRowByRow.cpp; ChooseDrawPath
// (CPlasmaDrawPath.cpp) says which one draws each frame.
#include "CPlasmaRoutine.h"

#include <cstddef>
#include <cstring>

#include "CPlasmaTables.h"

using vexplasma::MakeColumnTerms;
using vexplasma::Wrap;

namespace {

// (cos(k * 0.02454369260617026) + 1) * 32 truncated, with the one 64 (k = 0) held at 63; the
// angle step is 2 pi / 256 as a double. Stored rather than computed: Direct3D puts the x87 unit
// into single precision unless the host asks it not to, and entries 64 and 192 lie within
// 1e-14 of 32, so a table computed at run time would depend on the host's FPU mode. The tests
// check these values against the double-precision computation.
// Sixteen entries a row: k is the number at the end of the row plus the column.
// clang-format off
constexpr BYTE kCosTable[256] = {
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 62, 62, 62, 62, 61,  // 0
    61, 61, 60, 60, 60, 59, 59, 59, 58, 58, 57, 57, 56, 56, 55, 55,  // 16
    54, 54, 53, 52, 52, 51, 51, 50, 49, 49, 48, 47, 47, 46, 45, 44,  // 32
    44, 43, 42, 42, 41, 40, 39, 39, 38, 37, 36, 35, 35, 34, 33, 32,  // 48
    32, 31, 30, 29, 28, 28, 27, 26, 25, 24, 24, 23, 22, 21, 21, 20,  // 64
    19, 19, 18, 17, 16, 16, 15, 14, 14, 13, 12, 12, 11, 11, 10,  9,  // 80
     9,  8,  8,  7,  7,  6,  6,  5,  5,  4,  4,  4,  3,  3,  3,  2,  // 96
     2,  2,  1,  1,  1,  1,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 112
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  2,  // 128
     2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  // 144
     9,  9, 10, 11, 11, 12, 12, 13, 14, 14, 15, 16, 16, 17, 18, 19,  // 160
    19, 20, 21, 21, 22, 23, 24, 24, 25, 26, 27, 28, 28, 29, 30, 31,  // 176
    31, 32, 33, 34, 35, 35, 36, 37, 38, 39, 39, 40, 41, 42, 42, 43,  // 192
    44, 44, 45, 46, 47, 47, 48, 49, 49, 50, 51, 51, 52, 52, 53, 54,  // 208
    54, 55, 55, 56, 56, 57, 57, 58, 58, 59, 59, 59, 60, 60, 60, 61,  // 224
    61, 61, 62, 62, 62, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,  // 240
};
// clang-format on

}  // namespace

// The palette is filled in the body: every entry starts as opaque white.
// cppcheck-suppress uninitMemberVar
CPlasmaRoutine::CPlasmaRoutine()
    : m_bInitialised(0),
      m_nPaletteSize(256),
      m_aPhase{},
      m_aFrameStep{},
      m_aSpatialStep{},
      m_nWarpStepX(0),
      m_nWarpStepY(0),
      m_nWidth(64),
      m_nHeight(64),
      m_nHeightShift(6),
      m_nWidthShift(6),
      m_bPaletteSet(0),
      m_bPairsBuilt(0) {
  for (DWORD& nColour : m_aPalette) nColour = 0xFFFFFFFFu;
  std::memset(m_aCosTable, 0, sizeof m_aCosTable);
}

CPlasmaRoutine::~CPlasmaRoutine() = default;

void CPlasmaRoutine::MakeCosineTable() { std::memcpy(m_aCosTable, kCosTable, sizeof m_aCosTable); }

int CPlasmaRoutine::InitPlasma() {
  if (m_bInitialised) return 1;
  if (!m_bPaletteSet) return 0;

  m_bInitialised = 1;
  MakeCosineTable();

  m_aFrameStep[0] = -4;
  m_aFrameStep[1] = 3;
  m_aFrameStep[2] = -2;
  m_aFrameStep[3] = 1;
  m_nWarpStepX = 3;
  m_nWarpStepY = -3;
  m_aSpatialStep[0] = 3;
  m_aSpatialStep[1] = 4;
  m_aSpatialStep[2] = 1;

  std::memset(m_aPhase, 0, sizeof m_aPhase);
  m_aPhase[5] = 1;

  // Narrow images stretch the waves so that one period still spans about 256 / S pixels'
  // worth of the image. An empty image has no pixels to stretch across, so its steps stay.
  if (m_nWidth != 0 && m_nWidth < 256) {
    for (int& nStep : m_aSpatialStep) {
      nStep = static_cast<int>((static_cast<DWORD>(nStep) * 256u) / m_nWidth);
    }
  }
  return 1;
}

void CPlasmaRoutine::SetPalette(unsigned char* pColours) {
  std::memcpy(m_aPalette, pColours, static_cast<std::size_t>(m_nPaletteSize) * 4u);
  m_bPaletteSet = 1;
}

void CPlasmaRoutine::Animate(DWORD* pDest) {
  const DrawPath ePath = ChooseDrawPath();
  if (ePath == DrawPath::kPixelByPixel) {
    DrawPixelByPixel(pDest);
  } else {
    BYTE aTerm[256];
    MakeColumnTerms(*this, aTerm);
    if (ePath == DrawPath::kRowByRow) {
      DrawRowByRow(pDest, aTerm);
    } else {
      DrawColumnLanes(pDest, aTerm);
    }
  }
  for (int k = 0; k < 4; ++k) m_aPhase[k] = Wrap(m_aPhase[k] + static_cast<DWORD>(m_aFrameStep[k]));
  m_aPhase[4] = Wrap(m_aPhase[4] + static_cast<DWORD>(m_nWarpStepX));
  m_aPhase[5] = Wrap(m_aPhase[5] + static_cast<DWORD>(m_nWarpStepY));
}

// Pixel by pixel in source order, for the shapes the tables do not serve (very narrow or very
// large images, or shifts the owner set apart from the sizes).
void CPlasmaRoutine::DrawPixelByPixel(DWORD* pDest) const {
  const DWORD nWidth = m_nWidth;
  const DWORD nHeight = m_nHeight;
  const unsigned nWidthShift = m_nWidthShift;
  const unsigned nHeightShift = m_nHeightShift;
  const DWORD nWidthMask = nWidth - 1u;
  const DWORD nHeightMask = nHeight - 1u;
  const DWORD nStep0 = static_cast<DWORD>(m_aSpatialStep[0]);
  const DWORD nStep1 = static_cast<DWORD>(m_aSpatialStep[1]);
  const DWORD nStep2 = static_cast<DWORD>(m_aSpatialStep[2]);
  const BYTE nWarpX = m_aPhase[4];
  const BYTE nWarpY = m_aPhase[5];

  BYTE nRow2 = m_aPhase[2];
  BYTE nRow3 = m_aPhase[3];
  for (DWORD i = 0; i < nHeight; ++i) {
    BYTE nCol0 = m_aPhase[0];
    BYTE nCol1 = m_aPhase[1];
    // Both the row's colour terms and its sideways shift are the same for every pixel of it.
    const DWORD nRowSum = static_cast<DWORD>(GetCos(nRow2)) + GetCos(nRow3);
    const DWORD nShiftX =
        (static_cast<DWORD>(GetCos(Wrap(((i << 8) >> nHeightShift) + nWarpX))) << nWidthShift) >> 8;
    for (DWORD j = 0; j < nWidth; ++j) {
      const DWORD u = j + nShiftX;
      const DWORD v = i + ((static_cast<DWORD>(GetCos(Wrap(((u << 8) >> nWidthShift) + nWarpY)))
                            << nHeightShift) >>
                           8);
      const DWORD nIndex = nRowSum + GetCos(nCol0) + GetCos(nCol1);
      pDest[((v & nHeightMask) << nWidthShift) + (u & nWidthMask)] = m_aPalette[nIndex];
      nCol0 = Wrap(nCol0 + nStep0);
      nCol1 = Wrap(nCol1 + nStep2);
    }
    nRow2 = Wrap(nRow2 + nStep1);
    nRow3 = Wrap(nRow3 + nStep0);
  }
}
