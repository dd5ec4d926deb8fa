// The plasma image generator: the cosine table, the phases, and the drawing of a frame, from
// tables made once per frame when the image allows it and pixel by pixel otherwise.
#include "CPlasmaRoutine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// x86 and x86-64 builds always have SSE2 (the i686 Windows builds ask for it); elsewhere large
// frames are written with plain stores.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VEX_PLASMA_STREAM 1
#include <emmintrin.h>
#endif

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
  if (CanUseTables()) {
    DrawFromTables(pDest);
  } else {
    DrawPixelByPixel(pDest);
  }
  for (int k = 0; k < 4; ++k) m_aPhase[k] = Wrap(m_aPhase[k] + static_cast<DWORD>(m_aFrameStep[k]));
  m_aPhase[4] = Wrap(m_aPhase[4] + static_cast<DWORD>(m_nWarpStepX));
  m_aPhase[5] = Wrap(m_aPhase[5] + static_cast<DWORD>(m_nWarpStepY));
}

// The tables assume what the owner is asked to guarantee: power-of-two sizes with matching
// shifts, and a cosine table of 0..63. Sizes up to 2^16 keep every shifted coordinate within
// 32 bits, as the pixel-by-pixel form computes them. Anything else is drawn pixel by pixel, and
// so are images narrower than the eight lanes unless the row-by-row drawing takes them.
bool CPlasmaRoutine::CanUseTables() const {
  if (m_nWidthShift > 16 || m_nHeightShift > 16) return false;
  if (m_nWidth != (1u << m_nWidthShift) || m_nHeight != (1u << m_nHeightShift)) return false;
  if (m_nWidth < 8u && (m_nHeight < 1024u || m_nHeight > kMaxTableRows)) return false;
  BYTE nTop = 0;
  for (BYTE nValue : m_aCosTable) nTop = nValue > nTop ? nValue : nTop;
  return nTop <= 63;
}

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

// Destination pixel (x, y) comes from source row i = (y - shiftY(x)) mod H and source column
// j = (x - shiftX(i)) mod W, and its colour is colTerm(j) + rowTerm(i): one table along the
// columns, one along the rows. Phases wrap at 256, so the column terms repeat every 256
// columns, or every W when the image is narrower.
void CPlasmaRoutine::DrawFromTables(DWORD* pDest) {
  const DWORD nPeriod = 1u << (m_nWidthShift < 8 ? m_nWidthShift : 8);
  const DWORD nStep0 = static_cast<DWORD>(m_aSpatialStep[0]);
  const DWORD nStep2 = static_cast<DWORD>(m_aSpatialStep[2]);
  BYTE aTerm[256];
  BYTE nCol0 = m_aPhase[0];
  BYTE nCol1 = m_aPhase[1];
  for (DWORD j = 0; j < nPeriod; ++j) {
    aTerm[j] = static_cast<BYTE>(GetCos(nCol0) + GetCos(nCol1));
    nCol0 = Wrap(nCol0 + nStep0);
    nCol1 = Wrap(nCol1 + nStep2);
  }
  // The row-by-row drawing writes memory in order but makes the colour rows its rows use (up
  // to 127 of two periods each) every frame. From W = 1024 on, where blocks of W / 256 >= 4
  // columns are straight copies, it always pays. Narrower, the column lanes are quicker until
  // the rows they write at once (a block, and the vertical shifts of up to a quarter of the
  // image) no longer stay in the processor's cache; past that the lanes' partly written
  // lines go out to memory and back. The heights are where each took the lead when measured.
  const DWORD nWidth = m_nWidth;
  const DWORD nHeight = m_nHeight;
  bool bRows = false;
  if (nWidth >= 1024u) {
    bRows = nWidth <= 4096u && nHeight <= kMaxTableRows;
  } else if (nHeight >= 1024u) {
    bRows = nHeight <= kMaxTableRows && (nHeight >= 2048u || nWidth == 512u || nWidth <= 16u);
  }
  if (bRows) {
    DrawRowByRow(pDest, aTerm);
  } else {
    DrawColumnLanes(pDest, aTerm);
  }
}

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
                       reinterpret_cast<std::uintptr_t>(pDest) % 16u == 0;
#else
  const bool bStream = false;
#endif
  // Sixteen rows of a block at a time pay where neighbouring blocks' vertical shifts, which
  // differ by up to about 0.8 H / W rows, stay well within those sixteen rows, so that they
  // share their source rows; and on images so narrow that a row's own overhead dominates.
  const bool bColumns = nHeight % 16u == 0 && (nWidth <= 16u || nHeight <= 8u * nWidth);
  switch (nWidth) {
    case 1:
      DrawBlockRows<1, 1>(pDest, nHeight, apBlock, m_aColourRows);
      break;
    case 2:
      DrawBlockRows<1, 2>(pDest, nHeight, apBlock, m_aColourRows);
      break;
    case 4:
      DrawBlockRows<1, 4>(pDest, nHeight, apBlock, m_aColourRows);
      break;
    case 8:
      if (bColumns) {
        DrawBlockColumns<1, 8>(pDest, nHeight, apBlock, m_aColourRows);
      } else {
        DrawBlockRows<1, 8>(pDest, nHeight, apBlock, m_aColourRows);
      }
      break;
    case 16:
      if (bColumns) {
        DrawBlockColumns<1, 16>(pDest, nHeight, apBlock, m_aColourRows);
      } else {
        DrawBlockRows<1, 16>(pDest, nHeight, apBlock, m_aColourRows);
      }
      break;
    case 32:
      if (bColumns) {
        DrawBlockColumns<1, 32>(pDest, nHeight, apBlock, m_aColourRows);
      } else {
        DrawBlockRows<1, 32>(pDest, nHeight, apBlock, m_aColourRows);
      }
      break;
    case 64:
      if (bColumns) {
        DrawBlockColumns<1, 64>(pDest, nHeight, apBlock, m_aColourRows);
      } else {
        DrawBlockRows<1, 64>(pDest, nHeight, apBlock, m_aColourRows);
      }
      break;
    case 128:
      if (bColumns) {
        DrawBlockColumns<1, 128>(pDest, nHeight, apBlock, m_aColourRows);
      } else {
        DrawBlockRows<1, 128>(pDest, nHeight, apBlock, m_aColourRows);
      }
      break;
    case 256:
      if (bColumns) {
        DrawBlockColumns<1, 256>(pDest, nHeight, apBlock, m_aColourRows);
      } else {
        DrawBlockRows<1, 256>(pDest, nHeight, apBlock, m_aColourRows);
      }
      break;
    case 512:
      if (bColumns) {
        DrawBlockColumns<2, 512>(pDest, nHeight, apBlock, m_aColourRows);
      } else {
        DrawBlockRows<2, 128>(pDest, nHeight, apBlock, m_aColourRows);
      }
      break;
    case 1024:
      if (bStream) {
        DrawBlockRows<4, 64, true>(pDest, nHeight, apBlock, m_aColourRows);
      } else {
        DrawBlockRows<4, 64>(pDest, nHeight, apBlock, m_aColourRows);
      }
      break;
    case 2048:
      if (bStream) {
        DrawBlockRows<8, 32, true>(pDest, nHeight, apBlock, m_aColourRows);
      } else {
        DrawBlockRows<8, 32>(pDest, nHeight, apBlock, m_aColourRows);
      }
      break;
    default:
      if (bStream) {
        DrawBlockRows<16, 16, true>(pDest, nHeight, apBlock, m_aColourRows);
      } else {
        DrawBlockRows<16, 16>(pDest, nHeight, apBlock, m_aColourRows);
      }
      break;
  }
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
