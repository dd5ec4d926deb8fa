// The column-lane drawing: source row after source row, written into eight lanes of columns
// at once, with neighbouring colours taken in pairs from a table where the column terms allow.
// Draws exactly what CPlasmaRoutine::DrawPixelByPixel draws, for the shapes ChooseDrawPath
// gives it.
#include <cstddef>
#include <cstring>

#include "CPlasmaRoutine.h"
#include "CPlasmaTables.h"

using vexplasma::ShiftX;
using vexplasma::ShiftY;
using vexplasma::Wrap;

namespace {

// The column-lane kernels write source rows pRow..pEnd into eight lanes: a lane is one
// column, or a block of columns sharing a vertical shift, and source row n lands pRow->nAt
// bytes past anLane[k]. The caller cuts the rows where a lane reaches the bottom of the image
// and moves that lane's base up by the image. pCodes is the column codes offset to the lanes'
// first column. TRow is CPlasmaRoutine::SourceRow.
//
// Lane bases are addresses held as integers: a lane that goes on from the top of the image has
// its base one image above the buffer, which as a pointer would lie outside it. Every address
// written is inside the buffer.
static_assert(sizeof(std::size_t) == sizeof(DWORD*), "lane bases hold addresses");
inline DWORD* LaneAt(std::size_t nLane, std::size_t nAt) {
  return reinterpret_cast<DWORD*>(nLane + nAt);
}

// Two neighbouring colours of a row come from one look-up in the pair table.
template <int kPairs>
inline void CopyPairs(DWORD* pDst, const WORD* pCodes, const DWORD* pColours) {
  if constexpr (kPairs > 1) CopyPairs<kPairs - 1>(pDst, pCodes, pColours);
  std::memcpy(pDst + 2 * (kPairs - 1), pColours + pCodes[2 * (kPairs - 1)], 8);
}

// Lanes of kColumns (even) columns each, through the pair table.
template <int kColumns, class TRow>
void DrawBlockLanes(const std::size_t* anLane, const TRow* pRow, const TRow* pEnd,
                    const WORD* pCodes) {
  const std::size_t n0 = anLane[0], n1 = anLane[1], n2 = anLane[2], n3 = anLane[3];
  const std::size_t n4 = anLane[4], n5 = anLane[5], n6 = anLane[6], n7 = anLane[7];
  for (; pRow != pEnd; ++pRow) {
    const std::size_t nAt = pRow->nAt;
    const WORD* pC = pCodes + pRow->nColumn;
    const DWORD* pP = pRow->pColours;
    CopyPairs<kColumns / 2>(LaneAt(n0, nAt), pC, pP);
    CopyPairs<kColumns / 2>(LaneAt(n1, nAt), pC + kColumns, pP);
    CopyPairs<kColumns / 2>(LaneAt(n2, nAt), pC + 2 * kColumns, pP);
    CopyPairs<kColumns / 2>(LaneAt(n3, nAt), pC + 3 * kColumns, pP);
    CopyPairs<kColumns / 2>(LaneAt(n4, nAt), pC + 4 * kColumns, pP);
    CopyPairs<kColumns / 2>(LaneAt(n5, nAt), pC + 5 * kColumns, pP);
    CopyPairs<kColumns / 2>(LaneAt(n6, nAt), pC + 6 * kColumns, pP);
    CopyPairs<kColumns / 2>(LaneAt(n7, nAt), pC + 7 * kColumns, pP);
  }
}

// Single-column lanes through the pair table: a pair's two colours go to two lanes, or, where
// both lanes have the same vertical shift (bit m of kJoined for lanes 2m and 2m + 1), side by
// side into the first. Two rows share each pass of the loop.
template <bool kJoined>
inline void CopyPair(std::size_t nLeft, std::size_t nRight, std::size_t nAt, const DWORD* pPair) {
  if constexpr (kJoined) {
    std::memcpy(LaneAt(nLeft, nAt), pPair, 8);
  } else {
    *LaneAt(nLeft, nAt) = pPair[0];
    *LaneAt(nRight, nAt) = pPair[1];
  }
}

template <unsigned kJoined, class TRow>
void DrawColumnPairLanes(const std::size_t* anLane, const TRow* pRow, const TRow* pEnd,
                         const WORD* pCodes) {
  const std::size_t n0 = anLane[0], n1 = anLane[1], n2 = anLane[2], n3 = anLane[3];
  const std::size_t n4 = anLane[4], n5 = anLane[5], n6 = anLane[6], n7 = anLane[7];
  const auto DrawRow = [&](const TRow& row) {
    const std::size_t nAt = row.nAt;
    const WORD* pC = pCodes + row.nColumn;
    const DWORD* pP = row.pColours;
    CopyPair<(kJoined & 1u) != 0>(n0, n1, nAt, pP + pC[0]);
    CopyPair<(kJoined & 2u) != 0>(n2, n3, nAt, pP + pC[2]);
    CopyPair<(kJoined & 4u) != 0>(n4, n5, nAt, pP + pC[4]);
    CopyPair<(kJoined & 8u) != 0>(n6, n7, nAt, pP + pC[6]);
  };
  const TRow* pTwosEnd = pRow + ((pEnd - pRow) & ~std::ptrdiff_t{1});
  for (; pRow != pTwosEnd; pRow += 2) {
    DrawRow(pRow[0]);
    DrawRow(pRow[1]);
  }
  if (pRow != pEnd) DrawRow(*pRow);
}

// One kernel for each of the sixteen ways four pairs of lanes can be joined.
template <class TRow>
using ColumnPairKernel = void (*)(const std::size_t*, const TRow*, const TRow*, const WORD*);
template <class TRow>
ColumnPairKernel<TRow> ColumnPairKernelFor(unsigned nJoined) {
  static constexpr ColumnPairKernel<TRow> aKernels[16] = {
      DrawColumnPairLanes<0, TRow>,  DrawColumnPairLanes<1, TRow>,  DrawColumnPairLanes<2, TRow>,
      DrawColumnPairLanes<3, TRow>,  DrawColumnPairLanes<4, TRow>,  DrawColumnPairLanes<5, TRow>,
      DrawColumnPairLanes<6, TRow>,  DrawColumnPairLanes<7, TRow>,  DrawColumnPairLanes<8, TRow>,
      DrawColumnPairLanes<9, TRow>,  DrawColumnPairLanes<10, TRow>, DrawColumnPairLanes<11, TRow>,
      DrawColumnPairLanes<12, TRow>, DrawColumnPairLanes<13, TRow>, DrawColumnPairLanes<14, TRow>,
      DrawColumnPairLanes<15, TRow>};
  return aKernels[nJoined];
}

// Single-column lanes straight from the palette, for column terms too far apart for pairs.
template <class TRow>
void DrawPaletteLanes(const std::size_t* anLane, const TRow* pRow, const TRow* pEnd,
                      const WORD* pCodes) {
  const std::size_t n0 = anLane[0], n1 = anLane[1], n2 = anLane[2], n3 = anLane[3];
  const std::size_t n4 = anLane[4], n5 = anLane[5], n6 = anLane[6], n7 = anLane[7];
  for (; pRow != pEnd; ++pRow) {
    const std::size_t nAt = pRow->nAt;
    const WORD* pC = pCodes + pRow->nColumn;
    const DWORD* pP = pRow->pColours;
    *LaneAt(n0, nAt) = pP[pC[0]];
    *LaneAt(n1, nAt) = pP[pC[1]];
    *LaneAt(n2, nAt) = pP[pC[2]];
    *LaneAt(n3, nAt) = pP[pC[3]];
    *LaneAt(n4, nAt) = pP[pC[4]];
    *LaneAt(n5, nAt) = pP[pC[5]];
    *LaneAt(n6, nAt) = pP[pC[6]];
    *LaneAt(n7, nAt) = pP[pC[7]];
  }
}

}  // namespace

void CPlasmaRoutine::RefreshPairs() {
  if (m_bPairsBuilt && std::memcmp(m_aPairsPalette, m_aPalette, sizeof m_aPairsPalette) == 0) {
    return;
  }
  DWORD* pPair = m_tLanes.aPairs;
  for (int a = 0; a < kIndexCount; ++a) {
    for (int d = -kPairReach; d <= kPairReach; ++d, pPair += 2) {
      pPair[0] = m_aPalette[a];
      // Pairs reaching outside 0..252 cannot occur; they are filled only to be defined.
      pPair[1] = a + d >= 0 && a + d < kIndexCount ? m_aPalette[a + d] : 0u;
    }
  }
  std::memcpy(m_aPairsPalette, m_aPalette, sizeof m_aPairsPalette);
  m_bPairsBuilt = 1;
}

// Source row after source row, each written into eight lanes of columns at once: within a
// lane each row lands one image row further down, until the lane reaches the bottom of the
// image and goes on from the top.
void CPlasmaRoutine::DrawColumnLanes(DWORD* pDest, const BYTE* aColumnTerms) {
  const DWORD nWidth = m_nWidth;
  const DWORD nHeight = m_nHeight;
  const unsigned nWidthShift = m_nWidthShift;
  const unsigned nHeightShift = m_nHeightShift;
  const DWORD nHeightMask = nHeight - 1u;
  const DWORD nPeriod = 1u << (nWidthShift < 8 ? nWidthShift : 8);
  const DWORD nPeriodMask = nPeriod - 1u;
  const DWORD nStep0 = static_cast<DWORD>(m_aSpatialStep[0]);
  const DWORD nStep1 = static_cast<DWORD>(m_aSpatialStep[1]);

  // Two periods, so that a row shifted by up to one period reads on without wrapping. Pairs
  // serve while neighbouring terms lie close enough, as they do for W >= 128.
  int nReach = 0;
  for (DWORD j = 0; j < nPeriod; ++j) {
    const int nTerm = aColumnTerms[j];
    const int nDiff = aColumnTerms[(j + 1u) & nPeriodMask] - nTerm;
    nReach = nDiff > nReach ? nDiff : -nDiff > nReach ? -nDiff : nReach;
    m_tLanes.aColumnCodes[j] = static_cast<WORD>(2 * (nTerm * kPairSpan + nDiff + kPairReach));
  }
  const bool bPairs = nReach <= kPairReach;
  if (!bPairs) {
    for (DWORD j = 0; j < nPeriod; ++j) m_tLanes.aColumnCodes[j] = aColumnTerms[j];
  }
  std::memcpy(m_tLanes.aColumnCodes + nPeriod, m_tLanes.aColumnCodes, nPeriod * sizeof(WORD));
  if (bPairs) RefreshPairs();

  // Beyond W = 256 the vertical shift is the same for blocks of W / 256 columns, so a lane can
  // take a block of them (up to 8), a pair of columns at a time.
  DWORD nLaneColumns = 1;
  if (bPairs) {
    nLaneColumns = nWidth >> 8;
    nLaneColumns = nLaneColumns < 1u ? 1u : nLaneColumns > 8u ? 8u : nLaneColumns;
  }
  const DWORD nGroupColumns = 8u * nLaneColumns;
  const std::size_t nImageBytes = static_cast<std::size_t>(nHeight) * nWidth * 4u;

  BYTE nRow2 = m_aPhase[2];
  BYTE nRow3 = m_aPhase[3];
  for (DWORD i0 = 0; i0 < nHeight; i0 += kRowBlock) {
    const DWORD nRows = nHeight - i0 < kRowBlock ? nHeight - i0 : kRowBlock;
    const DWORD nEnd = i0 + nRows;
    for (DWORD n = 0; n < nRows; ++n) {
      const DWORD nShift = ShiftX(m_aCosTable, i0 + n, nWidthShift, nHeightShift, m_aPhase[4]);
      const DWORD nRowTerm = static_cast<DWORD>(GetCos(nRow2)) + GetCos(nRow3);
      m_tLanes.aRows[n].pColours =
          bPairs ? m_tLanes.aPairs + nRowTerm * (2u * kPairSpan) : m_aPalette + nRowTerm;
      m_tLanes.aRows[n].nColumn = (0u - nShift) & nPeriodMask;
      m_tLanes.aRows[n].nAt = n * nWidth * 4u;
      nRow2 = Wrap(nRow2 + nStep1);
      nRow3 = Wrap(nRow3 + nStep0);
    }

    for (DWORD x0 = 0; x0 < nWidth; x0 += nGroupColumns) {
      // Lane k reaches the bottom of the image after source row nHeight - shift - 1. The block
      // is cut there; the lanes that do so within it are listed in that order.
      std::size_t anLane[8];
      unsigned anOrder[8] = {};
      DWORD anCut[8] = {};
      int nWrapping = 0;
      DWORD anShift[8];
      unsigned nJoined = 0;
      for (unsigned k = 0; k < 8; ++k) {
        const DWORD x = x0 + k * nLaneColumns;
        const DWORD nShift = ShiftY(m_aCosTable, x, nWidthShift, nHeightShift, m_aPhase[5]);
        anShift[k] = nShift;
        if ((k & 1u) != 0 && anShift[k - 1] == nShift) nJoined |= 1u << (k / 2);
        anLane[k] = reinterpret_cast<std::size_t>(
            pDest + static_cast<std::size_t>((i0 + nShift) & nHeightMask) * nWidth + x);
        const DWORD nCut = nHeight - nShift;
        if (nCut <= i0 || nCut >= nEnd) continue;
        int n = nWrapping++;
        for (; n > 0 && anCut[n - 1] > nCut; --n) {
          anOrder[n] = anOrder[n - 1];
          anCut[n] = anCut[n - 1];
        }
        anOrder[n] = k;
        anCut[n] = nCut;
      }

      const WORD* pCodes = m_tLanes.aColumnCodes + (x0 & nPeriodMask);
      const ColumnPairKernel<SourceRow> DrawColumnPairs = ColumnPairKernelFor<SourceRow>(nJoined);
      DWORD a = i0;
      for (int n = 0;;) {
        const DWORD b = n < nWrapping ? anCut[n] : nEnd;
        const SourceRow* pFirst = m_tLanes.aRows + (a - i0);
        const SourceRow* pLast = m_tLanes.aRows + (b - i0);
        if (!bPairs) {
          DrawPaletteLanes(anLane, pFirst, pLast, pCodes);
        } else if (nLaneColumns == 1) {
          DrawColumnPairs(anLane, pFirst, pLast, pCodes);
        } else if (nLaneColumns == 2) {
          DrawBlockLanes<2>(anLane, pFirst, pLast, pCodes);
        } else if (nLaneColumns == 4) {
          DrawBlockLanes<4>(anLane, pFirst, pLast, pCodes);
        } else {
          DrawBlockLanes<8>(anLane, pFirst, pLast, pCodes);
        }
        if (n == nWrapping) break;
        for (; n < nWrapping && anCut[n] == b; ++n) anLane[anOrder[n]] -= nImageBytes;
        a = b;
      }
    }
  }
}
