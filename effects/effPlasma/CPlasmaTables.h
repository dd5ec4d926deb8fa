// Inside the plasma generator: the arithmetic its drawing paths share. Not part of the module's
// boundary; only the generator's own files include it.
#pragma once

#include "CPlasmaRoutine.h"

namespace vexplasma {

inline BYTE Wrap(DWORD n) { return static_cast<BYTE>(n & 0xFFu); }

// How far the image moves sideways on source row i, and down in destination column x; the
// arithmetic is the pixel-by-pixel form's, in 32 bits.
inline DWORD ShiftX(const BYTE* aCos, DWORD i, unsigned nWidthShift, unsigned nHeightShift,
                    BYTE nPhase) {
  return (static_cast<DWORD>(aCos[Wrap(((i << 8) >> nHeightShift) + nPhase)]) << nWidthShift) >> 8;
}
inline DWORD ShiftY(const BYTE* aCos, DWORD x, unsigned nWidthShift, unsigned nHeightShift,
                    BYTE nPhase) {
  return (static_cast<DWORD>(aCos[Wrap(((x << 8) >> nWidthShift) + nPhase)]) << nHeightShift) >> 8;
}

// Destination pixel (x, y) comes from source row i = (y - shiftY(x)) mod H and source column
// j = (x - shiftX(i)) mod W, and its colour is colTerm(j) + rowTerm(i): one table along the
// columns, one along the rows. Phases wrap at 256, so the column terms repeat every 256
// columns, or every W when the image is narrower. Writes that one period into aTerm.
inline void MakeColumnTerms(const CPlasmaRoutine& routine, BYTE* aTerm) {
  const DWORD nPeriod = 1u << (routine.m_nWidthShift < 8 ? routine.m_nWidthShift : 8);
  const DWORD nStep0 = static_cast<DWORD>(routine.m_aSpatialStep[0]);
  const DWORD nStep2 = static_cast<DWORD>(routine.m_aSpatialStep[2]);
  const BYTE* aCos = routine.m_aCosTable;
  BYTE nCol0 = routine.m_aPhase[0];
  BYTE nCol1 = routine.m_aPhase[1];
  for (DWORD j = 0; j < nPeriod; ++j) {
    aTerm[j] = static_cast<BYTE>(aCos[nCol0] + aCos[nCol1]);
    nCol0 = Wrap(nCol0 + nStep0);
    nCol1 = Wrap(nCol1 + nStep2);
  }
}

}  // namespace vexplasma
