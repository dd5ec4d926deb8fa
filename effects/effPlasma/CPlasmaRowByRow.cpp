// The row-by-row drawing: each image row written in memory order as runs copied from colour
// rows made for this frame. Draws exactly what CPlasmaRoutine::DrawPixelByPixel draws, for the
// shapes ChooseDrawPath gives it.
#include <cstddef>
#include <cstring>

#include "CPlasmaRoutine.h"
#include "CPlasmaTables.h"

// x86 and x86-64 builds always have SSE2 (the i686 Windows builds ask for it); elsewhere large
// frames are written with plain stores.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VEX_PLASMA_STREAM 1
#include <emmintrin.h>
#endif

using vexplasma::ShiftX;
using vexplasma::ShiftY;
using vexplasma::Wrap;

namespace {

// The row-by-row kernel: each image row is stretches of kBlocks blocks of kColumns columns,
// and block k of row y is a straight copy from m_aColourRows at apBlock[k][y], plus the block's
// place in the period the colour rows repeat with. For wide blocks kRows rows at a time share
// each block's look-up of where its rows start.
// With kStream the run goes past the cache, in 16-byte stores to 16-byte aligned addresses.
template <int kColumns, bool kStream>
[[gnu::always_inline]] inline void CopyRun(DWORD* pOut, const DWORD* pColours) {
#ifdef VEX_PLASMA_STREAM
  if constexpr (kStream) {
    if constexpr (kColumns > 4) CopyRun<kColumns - 4, true>(pOut, pColours);
    constexpr int n = kColumns - 4;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pColours + n));
    _mm_stream_si128(reinterpret_cast<__m128i*>(pOut + n), v);
    return;
  }
#endif
  std::memcpy(pOut, pColours, kColumns * 4);
}

template <int kColumns, int kRows, bool kStream>
[[gnu::always_inline]] inline void CopyBlock(DWORD* pOut, std::size_t nWidth, const WORD* pStarts,
                                             const DWORD* pColours) {
  static_assert(kRows == 1 || kRows == 4, "one row or four");
  CopyRun<kColumns, kStream>(pOut, pColours + pStarts[0]);
  if constexpr (kRows == 4) {
    CopyRun<kColumns, kStream>(pOut + nWidth, pColours + pStarts[1]);
    CopyRun<kColumns, kStream>(pOut + 2 * nWidth, pColours + pStarts[2]);
    CopyRun<kColumns, kStream>(pOut + 3 * nWidth, pColours + pStarts[3]);
  }
}

template <int kColumns, int kBlocks, int kRows, bool kStream>
inline void CopyBlocks(DWORD* pOut, std::size_t nWidth, const WORD* const* apBlock, std::size_t y,
                       const DWORD* pColourRows) {
  if constexpr (kBlocks > 1) {
    CopyBlocks<kColumns, kBlocks - 1, kRows, kStream>(pOut, nWidth, apBlock, y, pColourRows);
  }
  constexpr int kAt = (kBlocks - 1) * kColumns;
  CopyBlock<kColumns, kRows, kStream>(pOut + kAt, nWidth, apBlock[kBlocks - 1] + y,
                                      pColourRows + kAt);
}

template <int kColumns, int kBlocks, bool kStream = false>
void DrawBlockRows(DWORD* pDest, DWORD nHeight, const WORD* const* apBlock,
                   const DWORD* pColourRows) {
  // Beyond one period a block spans W / 256 columns, and a row that many periods.
  constexpr int kStretches = kColumns;
  constexpr int kStretchColumns = kColumns * kBlocks;
  constexpr std::size_t kWidth = static_cast<std::size_t>(kStretches) * kStretchColumns;
  // Blocks of one or two columns are cheaper unrolled along the row only.
  constexpr int kRows = kColumns >= 4 ? 4 : 1;
  DWORD* pOut = pDest;
  std::size_t y = 0;
  // Heights are powers of two: all rows go kRows at a time, or one at a time below kRows.
  for (; y + kRows <= nHeight; y += kRows, pOut += (kRows - 1) * kWidth) {
    for (int nStretch = 0; nStretch < kStretches; ++nStretch, pOut += kStretchColumns) {
      CopyBlocks<kColumns, kBlocks, kRows, kStream>(pOut, kWidth, apBlock + nStretch * kBlocks, y,
                                                    pColourRows);
    }
  }
  for (; y < nHeight; ++y) {
    for (int nStretch = 0; nStretch < kStretches; ++nStretch, pOut += kStretchColumns) {
      CopyBlocks<kColumns, kBlocks, 1, kStream>(pOut, kWidth, apBlock + nStretch * kBlocks, y,
                                                pColourRows);
    }
  }
#ifdef VEX_PLASMA_STREAM
  if constexpr (kStream) _mm_sfence();
#endif
}

// Blocks of one or two columns, kRows rows of a block at a time: the block's look-up of where
// its rows start is paid once for them, and neighbouring blocks, which mostly come from the
// same source rows, read the colour rows where the one before left them in the cache.
template <int kColumns, int kRows, std::size_t kWidth>
[[gnu::always_inline]] inline void CopyColumn(DWORD* pOut, const WORD* pStarts,
                                              const DWORD* pColours) {
  if constexpr (kRows > 1) CopyColumn<kColumns, kRows - 1, kWidth>(pOut, pStarts, pColours);
  constexpr std::size_t r = kRows - 1;
  std::memcpy(pOut + r * kWidth, pColours + pStarts[r], kColumns * 4);
}

template <int kColumns, std::size_t kWidth>
void DrawBlockColumns(DWORD* pDest, DWORD nHeight, const WORD* const* apBlock,
                      const DWORD* pColourRows) {
  constexpr int kRows = 16;
  constexpr std::size_t kBlocks = kWidth / kColumns;
  constexpr std::size_t kPeriodMask = (kWidth < 256 ? kWidth : 256) - 1;
  for (std::size_t y = 0; y < nHeight; y += kRows) {
    DWORD* pOut = pDest + y * kWidth;
    for (std::size_t b = 0; b < kBlocks; ++b) {
      CopyColumn<kColumns, kRows, kWidth>(pOut + b * kColumns, apBlock[b] + y,
                                          pColourRows + ((b * kColumns) & kPeriodMask));
    }
  }
}

// Copies the frame's rows with the kernel unrolled for the image's width: nWidth columns are
// blocks of nWidth / 256 (or single columns) from the colour rows at pColourRows, block k of
// row y entered at apBlock[k][y]. bStream writes past the cache; bColumns goes sixteen rows of
// a block at a time.
void CopyRows(DWORD* pDest, DWORD nWidth, DWORD nHeight, const WORD* const* apBlock,
              const DWORD* pColourRows, bool bStream, bool bColumns) {
  switch (nWidth) {
    case 1:
      DrawBlockRows<1, 1>(pDest, nHeight, apBlock, pColourRows);
      break;
    case 2:
      DrawBlockRows<1, 2>(pDest, nHeight, apBlock, pColourRows);
      break;
    case 4:
      DrawBlockRows<1, 4>(pDest, nHeight, apBlock, pColourRows);
      break;
    case 8:
      if (bColumns) {
        DrawBlockColumns<1, 8>(pDest, nHeight, apBlock, pColourRows);
      } else {
        DrawBlockRows<1, 8>(pDest, nHeight, apBlock, pColourRows);
      }
      break;
    case 16:
      if (bColumns) {
        DrawBlockColumns<1, 16>(pDest, nHeight, apBlock, pColourRows);
      } else {
        DrawBlockRows<1, 16>(pDest, nHeight, apBlock, pColourRows);
      }
      break;
    case 32:
      if (bColumns) {
        DrawBlockColumns<1, 32>(pDest, nHeight, apBlock, pColourRows);
      } else {
        DrawBlockRows<1, 32>(pDest, nHeight, apBlock, pColourRows);
      }
      break;
    case 64:
      if (bColumns) {
        DrawBlockColumns<1, 64>(pDest, nHeight, apBlock, pColourRows);
      } else {
        DrawBlockRows<1, 64>(pDest, nHeight, apBlock, pColourRows);
      }
      break;
    case 128:
      if (bColumns) {
        DrawBlockColumns<1, 128>(pDest, nHeight, apBlock, pColourRows);
      } else {
        DrawBlockRows<1, 128>(pDest, nHeight, apBlock, pColourRows);
      }
      break;
    case 256:
      if (bColumns) {
        DrawBlockColumns<1, 256>(pDest, nHeight, apBlock, pColourRows);
      } else {
        DrawBlockRows<1, 256>(pDest, nHeight, apBlock, pColourRows);
      }
      break;
    case 512:
      if (bColumns) {
        DrawBlockColumns<2, 512>(pDest, nHeight, apBlock, pColourRows);
      } else {
        DrawBlockRows<2, 128>(pDest, nHeight, apBlock, pColourRows);
      }
      break;
    case 1024:
      if (bStream) {
        DrawBlockRows<4, 64, true>(pDest, nHeight, apBlock, pColourRows);
      } else {
        DrawBlockRows<4, 64>(pDest, nHeight, apBlock, pColourRows);
      }
      break;
    case 2048:
      if (bStream) {
        DrawBlockRows<8, 32, true>(pDest, nHeight, apBlock, pColourRows);
      } else {
        DrawBlockRows<8, 32>(pDest, nHeight, apBlock, pColourRows);
      }
      break;
    default:
      if (bStream) {
        DrawBlockRows<16, 16, true>(pDest, nHeight, apBlock, pColourRows);
      } else {
        DrawBlockRows<16, 16>(pDest, nHeight, apBlock, pColourRows);
      }
      break;
  }
}

}  // namespace

// Row after row as memory runs: each row is blocks of columns that share a vertical shift (W /
// 256 columns from W = 256 on, single columns below), so each block is a run of colours from
// one source row, which is a colour row entered where the row's sideways shift says. The source
// rows are listed twice over, so that a block's source row runs on past the last one without
// wrapping.
void CPlasmaRoutine::DrawRowByRow(DWORD* pDest, const BYTE* aColumnTerms) {
  const DWORD nWidth = m_nWidth;
  const DWORD nHeight = m_nHeight;
  const unsigned nWidthShift = m_nWidthShift;
  const unsigned nHeightShift = m_nHeightShift;
  const DWORD nPeriod = 1u << (nWidthShift < 8 ? nWidthShift : 8);
  const DWORD nPeriodMask = nPeriod - 1u;
  const DWORD nStep0 = static_cast<DWORD>(m_aSpatialStep[0]);
  const DWORD nStep1 = static_cast<DWORD>(m_aSpatialStep[1]);

  // The colour rows overwrite the column lanes' pairs.
  m_bPairsBuilt = 0;
  bool abUsed[kRowTermCount] = {};
  BYTE nRow2 = m_aPhase[2];
  BYTE nRow3 = m_aPhase[3];
  for (DWORD i = 0; i < nHeight; ++i) {
    const DWORD nShift = ShiftX(m_aCosTable, i, nWidthShift, nHeightShift, m_aPhase[4]);
    const DWORD nRowTerm = static_cast<DWORD>(GetCos(nRow2)) + GetCos(nRow3);
    abUsed[nRowTerm] = true;
    const WORD nStart =
        static_cast<WORD>(nRowTerm * kColourRowSpan + ((0u - nShift) & nPeriodMask));
    m_aRowStarts[i] = nStart;
    m_aRowStarts[i + nHeight] = nStart;
    nRow2 = Wrap(nRow2 + nStep1);
    nRow3 = Wrap(nRow3 + nStep0);
  }
  // Only the colour rows this frame's rows use are made.
  for (int t = 0; t < kRowTermCount; ++t) {
    if (!abUsed[t]) continue;
    DWORD* pRow = m_aColourRows + t * kColourRowSpan;
    const DWORD* pColours = m_aPalette + t;
    DWORD j = 0;
    for (; j + 4 <= nPeriod; j += 4) {
      pRow[j] = pColours[aColumnTerms[j]];
      pRow[j + 1] = pColours[aColumnTerms[j + 1]];
      pRow[j + 2] = pColours[aColumnTerms[j + 2]];
      pRow[j + 3] = pColours[aColumnTerms[j + 3]];
    }
    for (; j < nPeriod; ++j) pRow[j] = pColours[aColumnTerms[j]];
    std::memcpy(pRow + nPeriod, pRow, nPeriod * sizeof(DWORD));
  }

  const DWORD nBlock = nWidth >> 8 != 0 ? nWidth >> 8 : 1u;
  for (DWORD k = 0; k < nPeriod; ++k) {
    const DWORD nShift = ShiftY(m_aCosTable, k * nBlock, nWidthShift, nHeightShift, m_aPhase[5]);
    m_apBlockRows[k] = m_aRowStarts + ((0u - nShift) & (nHeight - 1u));
  }
  const WORD* const* apBlock = m_apBlockRows;
  // A frame far larger than the caches would only push everything else out of them, and a
  // plain store would first read each line it writes: such frames go straight to memory.
#ifdef VEX_PLASMA_STREAM
  const bool bStream = static_cast<std::size_t>(nWidth) * nHeight >= kStreamFromPixels &&
                       reinterpret_cast<std::size_t>(pDest) % 16u == 0;
#else
  const bool bStream = false;
#endif
  // Sixteen rows of a block at a time pay where neighbouring blocks' vertical shifts, which
  // differ by up to about 0.8 H / W rows, stay well within those sixteen rows, so that they
  // share their source rows; and on images so narrow that a row's own overhead dominates.
  const bool bColumns = nHeight % 16u == 0 && (nWidth <= 16u || nHeight <= 8u * nWidth);
  CopyRows(pDest, nWidth, nHeight, apBlock, m_aColourRows, bStream, bColumns);
}
