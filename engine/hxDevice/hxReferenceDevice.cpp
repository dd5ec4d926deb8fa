// hxReferenceDevice: argument checks of the draw calls, the set-up of a draw's triangles and
// their rows shared out among threads; coverage is hxRasterTriangle's, pixel work
// hxRasterPipeline's.
#include "hxReferenceDevice.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "hxRasterPipeline.h"
#include "hxRasterState.h"
#include "hxRasterStateSource.h"
#include "hxRasterTriangle.h"
#include "hxRasterWorkers.h"

namespace {

// Triangles are set up this many at a time, then drawn: memory stays bounded however long the
// list (a triangle set up takes a few hundred bytes), and each pixel still sees the triangles
// in the order given. Large enough for a whole scene in one batch, so that its draw waits for
// the workers twice, not once for every thousand triangles.
constexpr std::size_t kBatch = 4096;
// Batches of this many triangles or more are set up on the workers, in slices of kSetupSlice;
// fewer take the calling thread only some tens of microseconds.
constexpr std::size_t kShareSetup = 512;
constexpr std::size_t kSetupSlice = 64;
// Batches whose triangles' bounding boxes cover fewer pixels stay on the calling thread; waking
// the workers would cost more than it saves.
constexpr long long kShareArea = 16384;
// A shared batch is cut into bands of whole rows of about the same load, this many for each
// thread, so that threads which finish early find more, but none below kBandLoad: claiming a
// band and finding its triangles' spans should cost nothing beside drawing it.
constexpr unsigned kBandsPerThread = 6;
constexpr long long kBandLoad = 2048;
constexpr unsigned kMaxBands = 1024;
// What a triangle's row costs beside its pixels, in pixels: finding its span and starting it.
constexpr long long kRowCost = 8;
// Copies of fewer pixels into the target stay on the calling thread; larger ones are cut into
// bands of at least kCopyRows rows.
constexpr std::size_t kShareCopy = 65536;
constexpr unsigned kCopyRows = 8;

unsigned DefaultThreads() {
  if (const char* pValue = std::getenv("HX_RASTER_THREADS")) {
    // Digits only: a sign, a space or a suffix makes the value no count at all.
    unsigned long long n = 0;
    const char* p = pValue;
    for (; *p >= '0' && *p <= '9'; ++p) {
      n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(*p - '0'), 1u << 20);
    }
    if (p != pValue && *p == '\0' && n >= 1) {
      return static_cast<unsigned>(std::min<unsigned long long>(n, hxReferenceDevice::kMaxThreads));
    }
  }
  return std::min(hxReferenceDevice::UsableProcessors(), hxReferenceDevice::kMaxThreads);
}

// A debugging knob for scripts/conformance.sh, which renders each case again with the whole
// scene moved by a step of the subpixel grid, the precision another correct device may place
// vertices with: HX_RASTER_NUDGE="DX,DY" (pixels, each within 1/16) is added to every vertex
// position. Unset, nothing moves.
struct Nudge {
  float fX = 0, fY = 0;
  bool bOn = false;
};

const Nudge& TheNudge() {
  static const Nudge nudge = [] {
    Nudge n;
    if (hxRasterReadNudge("HX_RASTER_NUDGE", &n.fX, &n.fY)) n.bOn = n.fX != 0 || n.fY != 0;
    return n;
  }();
  return nudge;
}

}  // namespace

unsigned hxReferenceDevice::UsableProcessors() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const unsigned n = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                         ? static_cast<unsigned>(CPU_COUNT(&cpus))
                         : std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

struct hxReferenceDevice::State {
  DWORD* pTarget = nullptr;
  UINT nWidth = 0;
  UINT nHeight = 0;
  UINT nPitch = 0;
  float* pDepth = nullptr;
  UINT nDepthPitch = 0;
  const hxTLVertex* pVertices = nullptr;
  UINT nVertexCount = 0;
  const WORD* pIndices = nullptr;
  UINT nIndexCount = 0;
  unsigned long long nTriangles = 0;
  unsigned long long nPixels = 0;
  unsigned long long nShared = 0;
  const hxRasterStateSource* pSource = nullptr;
  unsigned nThreads = DefaultThreads();
  // The pool, and the count it was made for (it may have fewer threads).
  std::unique_ptr<hxRasterWorkers> pWorkers;
  unsigned nWorkersFor = 0;

  // The draw in progress: its state, and where its triangles' vertices are (triangle k has
  // vertices 3k, 3k + 1 and 3k + 2 of pDrawVertices, or the ones pDrawIndices names there).
  hxRasterState rasterState;
  hxRasterPipeline pipeline;
  const hxTLVertex* pDrawVertices = nullptr;
  const WORD* pDrawIndices = nullptr;
  // The batch: triangles nBatchFirst.. of the draw, set up in aTriangles, and the rows and
  // columns each can touch in aBounds, apart so that sorting them into bands reads little.
  // A triangle that covers no pixel has nMinY > nMaxY there, and nothing of use in aTriangles.
  struct Bounds {
    int nMinX, nMaxX, nMinY, nMaxY;
    bool Covers() const { return nMinY <= nMaxY; }
  };
  std::size_t nBatchFirst = 0;
  std::size_t nBatchCount = 0;
  std::vector<hxRasterTriangle> aTriangles;
  std::vector<Bounds> aBounds;
  // The batch's bands, once it is shared out: band b is rows nMinY + aBandRow[b] up to
  // nMinY + aBandRow[b + 1] - 1, and the triangles whose rows reach into it are
  // aBinned[aBandStart[b]] up to aBinned[aBandStart[b + 1] - 1], in the draw's order.
  int nMinY = 0;
  int nMaxY = -1;
  std::vector<long long> aRowLoad;
  std::vector<unsigned> aRowBand;
  std::vector<unsigned> aBandRow;
  std::vector<unsigned> aBandStart;
  std::vector<unsigned> aBandFill;
  std::vector<std::uint32_t> aBinned;
  std::atomic<unsigned long long> nDrawPixels{0};
  // An image copied into the target (CopyToTarget), rows nCopyPitch pixels apart.
  const DWORD* pCopySource = nullptr;
  UINT nCopyPitch = 0;
  unsigned nCopyBands = 0;

  // Set when the batch could not be allocated: triangles are then drawn one by one.
  bool bUnbatched = false;

  bool HasTarget() const { return pTarget != nullptr; }
  // The whole draw: nCount triangles from pVertices, through pIndices when it is not null.
  void DrawTriangles(const hxTLVertex* pFrom, const WORD* pThrough, std::size_t nCount);
  // Sets up triangles i0..i1 - 1 of the batch.
  void SetUp(std::size_t i0, std::size_t i1);
  bool SetUpOne(std::size_t k, hxRasterTriangle* pOut) const;
  void SetUpBatch();
  void DrawBatch();
  // Cuts rows nMinY..nMaxY into bands of about the same load and sorts the batch's triangles
  // into them; the number of bands, 0 when there is no memory for them.
  unsigned Bin(unsigned nPlanned, long long nLoad);
  // The workers when nJobs jobs are worth sharing, else null.
  hxRasterWorkers* Sharing(unsigned nJobs);
  hxRasterWorkers* Workers();
  // Rows y0..y1 of one triangle; the pixels written.
  unsigned long long DrawTriangleRows(const hxRasterTriangle& t, int y0, int y1) const;
  static void SetUpSlice(void* pContext, unsigned nSlice);
  static void DrawBand(void* pContext, unsigned nBand);
  static void CopyBand(void* pContext, unsigned nBand);
};

hxRasterWorkers* hxReferenceDevice::State::Workers() {
  if (pWorkers == nullptr || nWorkersFor != nThreads) {
    pWorkers.reset();
    nWorkersFor = 0;
    try {
      pWorkers = std::make_unique<hxRasterWorkers>(nThreads);
      nWorkersFor = nThreads;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return pWorkers.get();
}

hxRasterWorkers* hxReferenceDevice::State::Sharing(unsigned nJobs) {
  if (nThreads <= 1 || nJobs <= 1) return nullptr;
  hxRasterWorkers* pPool = Workers();
  return pPool != nullptr && pPool->Threads() > 1 ? pPool : nullptr;
}

bool hxReferenceDevice::State::SetUpOne(std::size_t k, hxRasterTriangle* pOut) const {
  const std::size_t i = 3 * k;
  const hxTLVertex* v[3] = {pDrawVertices + i, pDrawVertices + i + 1, pDrawVertices + i + 2};
  if (pDrawIndices != nullptr) {
    for (int n = 0; n < 3; ++n) v[n] = pDrawVertices + pDrawIndices[i + n];
  }
  const Nudge& nudge = TheNudge();
  if (nudge.bOn) {
    hxTLVertex aMoved[3] = {*v[0], *v[1], *v[2]};
    for (hxTLVertex& p : aMoved) {
      p.x += nudge.fX;
      p.y += nudge.fY;
    }
    return hxRasterSetupTriangle(aMoved[0], aMoved[1], aMoved[2], static_cast<int>(nWidth),
                                 static_cast<int>(nHeight), pOut);
  }
  return hxRasterSetupTriangle(*v[0], *v[1], *v[2], static_cast<int>(nWidth),
                               static_cast<int>(nHeight), pOut);
}

void hxReferenceDevice::State::SetUp(std::size_t i0, std::size_t i1) {
  for (std::size_t i = i0; i < i1; ++i) {
    const hxRasterTriangle& t = aTriangles[i];
    aBounds[i] = SetUpOne(nBatchFirst + i, &aTriangles[i])
                     ? Bounds{t.nMinX, t.nMaxX, t.nMinY, t.nMaxY}
                     : Bounds{0, -1, 0, -1};
  }
}

void hxReferenceDevice::State::SetUpSlice(void* pContext, unsigned nSlice) {
  State& s = *static_cast<State*>(pContext);
  const std::size_t i0 = std::size_t{nSlice} * kSetupSlice;
  s.SetUp(i0, std::min(i0 + kSetupSlice, s.nBatchCount));
}

void hxReferenceDevice::State::SetUpBatch() {
  // Each triangle has a slot of its own, so the slices can be set up in any order.
  const unsigned nSlices = static_cast<unsigned>((nBatchCount + kSetupSlice - 1) / kSetupSlice);
  hxRasterWorkers* pPool = nBatchCount >= kShareSetup ? Sharing(nSlices) : nullptr;
  if (pPool != nullptr) {
    pPool->Run(nSlices, &State::SetUpSlice, this);
  } else {
    SetUp(0, nBatchCount);
  }
}

unsigned long long hxReferenceDevice::State::DrawTriangleRows(const hxRasterTriangle& t, int y0,
                                                              int y1) const {
  unsigned long long nWritten = 0;
  const int nFrom = std::max(y0, t.nMinY);
  const int nTo = std::min(y1, t.nMaxY);
  for (int py = nFrom; py <= nTo; ++py) {
    int nFirst = 0;
    int nLast = 0;
    if (!t.RowSpan(py, &nFirst, &nLast)) continue;
    DWORD* pRow = pTarget + static_cast<std::size_t>(py) * nPitch;
    float* pDepthRow =
        pDepth != nullptr ? pDepth + static_cast<std::size_t>(py) * nDepthPitch : nullptr;
    nWritten += pipeline.DrawSpan(t, py, nFirst, nLast, pRow, pDepthRow);
  }
  return nWritten;
}

unsigned hxReferenceDevice::State::Bin(unsigned nPlanned, long long nLoad) {
  const unsigned nRows = static_cast<unsigned>(nMaxY - nMinY + 1);
  try {
    // Each triangle's load on the rows of its bounding box, as differences from row to row.
    aRowLoad.assign(nRows + 1, 0);
    for (std::size_t i = 0; i < nBatchCount; ++i) {
      const Bounds& t = aBounds[i];
      if (!t.Covers()) continue;
      const long long nRowLoad = t.nMaxX - t.nMinX + 1 + kRowCost;
      aRowLoad[static_cast<unsigned>(t.nMinY - nMinY)] += nRowLoad;
      aRowLoad[static_cast<unsigned>(t.nMaxY - nMinY) + 1] -= nRowLoad;
    }
    // A band ends after the row where the load so far reaches its share of the whole; the
    // last row always belongs to the last band, so no band is empty.
    aRowBand.resize(nRows);
    aBandRow.assign(1, 0);
    long long nRowLoad = 0;
    long long nSum = 0;
    unsigned nBand = 0;
    for (unsigned r = 0; r < nRows; ++r) {
      aRowBand[r] = nBand;
      nRowLoad += aRowLoad[r];
      nSum += nRowLoad;
      if (nBand + 1 < nPlanned && r + 1 < nRows &&
          nSum * static_cast<long long>(nPlanned) >= nLoad * (nBand + 1)) {
        aBandRow.push_back(r + 1);
        ++nBand;
      }
    }
    aBandRow.push_back(nRows);
    const unsigned nBands = nBand + 1;
    // Counting sort: each triangle goes into every band its rows reach, in the draw's order.
    aBandStart.assign(nBands + 1, 0);
    for (std::size_t i = 0; i < nBatchCount; ++i) {
      const Bounds& t = aBounds[i];
      if (!t.Covers()) continue;
      const unsigned b1 = aRowBand[static_cast<unsigned>(t.nMaxY - nMinY)];
      for (unsigned b = aRowBand[static_cast<unsigned>(t.nMinY - nMinY)]; b <= b1; ++b) {
        ++aBandStart[b + 1];
      }
    }
    for (unsigned b = 0; b < nBands; ++b) aBandStart[b + 1] += aBandStart[b];
    aBinned.resize(aBandStart[nBands]);
    aBandFill.assign(aBandStart.begin(), aBandStart.end() - 1);
    for (std::size_t i = 0; i < nBatchCount; ++i) {
      const Bounds& t = aBounds[i];
      if (!t.Covers()) continue;
      const unsigned b1 = aRowBand[static_cast<unsigned>(t.nMaxY - nMinY)];
      for (unsigned b = aRowBand[static_cast<unsigned>(t.nMinY - nMinY)]; b <= b1; ++b) {
        aBinned[aBandFill[b]++] = static_cast<std::uint32_t>(i);
      }
    }
    return nBands;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void hxReferenceDevice::State::DrawBand(void* pContext, unsigned nBand) {
  State& s = *static_cast<State*>(pContext);
  const int y0 = s.nMinY + static_cast<int>(s.aBandRow[nBand]);
  const int y1 = s.nMinY + static_cast<int>(s.aBandRow[nBand + 1]) - 1;
  unsigned long long nWritten = 0;
  for (unsigned e = s.aBandStart[nBand]; e < s.aBandStart[nBand + 1]; ++e) {
    nWritten += s.DrawTriangleRows(s.aTriangles[s.aBinned[e]], y0, y1);
  }
  s.nDrawPixels.fetch_add(nWritten, std::memory_order_relaxed);
}

void hxReferenceDevice::State::DrawBatch() {
  nMinY = static_cast<int>(nHeight);
  nMaxY = -1;
  long long nArea = 0;
  long long nLoad = 0;
  for (std::size_t i = 0; i < nBatchCount; ++i) {
    const Bounds& t = aBounds[i];
    if (!t.Covers()) continue;
    nMinY = std::min(nMinY, t.nMinY);
    nMaxY = std::max(nMaxY, t.nMaxY);
    const long long nRows = t.nMaxY - t.nMinY + 1;
    nArea += (t.nMaxX - t.nMinX + 1) * nRows;
    nLoad += (t.nMaxX - t.nMinX + 1 + kRowCost) * nRows;
  }
  if (nMaxY < nMinY) return;
  // As many bands as the threads can use, as long as each has enough to do.
  const unsigned nRows = static_cast<unsigned>(nMaxY - nMinY + 1);
  const unsigned nPlanned = static_cast<unsigned>(std::min<long long>(
      {static_cast<long long>(nThreads) * kBandsPerThread, nLoad / kBandLoad, nRows, kMaxBands}));
  hxRasterWorkers* pPool = nArea >= kShareArea ? Sharing(nPlanned) : nullptr;
  const unsigned nBands = pPool != nullptr ? Bin(nPlanned, nLoad) : 0;
  if (nBands <= 1) {
    for (std::size_t i = 0; i < nBatchCount; ++i) {
      if (aBounds[i].Covers()) nPixels += DrawTriangleRows(aTriangles[i], nMinY, nMaxY);
    }
    return;
  }
  nDrawPixels.store(0, std::memory_order_relaxed);
  pPool->Run(nBands, &State::DrawBand, this);
  nPixels += nDrawPixels.load(std::memory_order_relaxed);
  ++nShared;
}

void hxReferenceDevice::State::DrawTriangles(const hxTLVertex* pFrom, const WORD* pThrough,
                                             std::size_t nCount) {
  (pSource != nullptr ? *pSource : hxRasterStateSource::Default()).GetRasterState(&rasterState);
  pipeline.Configure(rasterState);
  pDrawVertices = pFrom;
  pDrawIndices = pThrough;
  if (aTriangles.size() < kBatch && !bUnbatched) {
    try {
      aTriangles.resize(kBatch);
      aBounds.resize(kBatch);
    } catch (const std::bad_alloc&) {
      bUnbatched = true;
    }
  }
  if (bUnbatched) {
    hxRasterTriangle t;
    for (std::size_t k = 0; k < nCount; ++k) {
      if (SetUpOne(k, &t)) nPixels += DrawTriangleRows(t, t.nMinY, t.nMaxY);
    }
    return;
  }
  for (nBatchFirst = 0; nBatchFirst < nCount; nBatchFirst += kBatch) {
    nBatchCount = std::min(kBatch, nCount - nBatchFirst);
    SetUpBatch();
    DrawBatch();
  }
}

void hxReferenceDevice::State::CopyBand(void* pContext, unsigned nBand) {
  State& s = *static_cast<State*>(pContext);
  const UINT y0 = static_cast<UINT>(std::uint64_t{s.nHeight} * nBand / s.nCopyBands);
  const UINT y1 = static_cast<UINT>(std::uint64_t{s.nHeight} * (nBand + 1) / s.nCopyBands);
  for (UINT y = y0; y < y1; ++y) {
    const DWORD* pFrom = s.pCopySource + static_cast<std::size_t>(y) * s.nCopyPitch;
    std::copy(pFrom, pFrom + s.nWidth, s.pTarget + static_cast<std::size_t>(y) * s.nPitch);
  }
}

hxReferenceDevice::hxReferenceDevice() : m_pState(new State()) {}

hxReferenceDevice::~hxReferenceDevice() { delete m_pState; }

void hxReferenceDevice::SetRenderTarget(DWORD* pPixels, UINT nWidth, UINT nHeight, UINT nPitch) {
  State& s = *m_pState;
  // A target the device cannot address safely is no target: draws then fail.
  const bool bUsable = pPixels != nullptr && nWidth > 0 && nHeight > 0 && nPitch >= nWidth &&
                       nWidth <= hxRasterMaxTargetSide && nHeight <= hxRasterMaxTargetSide;
  s.pTarget = bUsable ? pPixels : nullptr;
  s.nWidth = bUsable ? nWidth : 0;
  s.nHeight = bUsable ? nHeight : 0;
  s.nPitch = bUsable ? nPitch : 0;
}

void hxReferenceDevice::SetVertexSource(const hxTLVertex* pVertices, UINT nCount) {
  m_pState->pVertices = pVertices;
  m_pState->nVertexCount = pVertices != nullptr ? nCount : 0;
}

void hxReferenceDevice::SetIndexSource(const WORD* pIndices, UINT nCount) {
  m_pState->pIndices = pIndices;
  m_pState->nIndexCount = pIndices != nullptr ? nCount : 0;
}

void hxReferenceDevice::SetDepthBuffer(float* pDepth, UINT nPitch) {
  m_pState->pDepth = pDepth;
  m_pState->nDepthPitch = pDepth != nullptr ? nPitch : 0;
}

void hxReferenceDevice::SetStateSource(const hxRasterStateSource* pSource) {
  m_pState->pSource = pSource;
}

void hxReferenceDevice::SetThreads(unsigned nThreads) {
  State& s = *m_pState;
  s.nThreads = nThreads == 0 ? DefaultThreads() : std::min(nThreads, kMaxThreads);
  if (s.nWorkersFor != s.nThreads) {
    s.pWorkers.reset();
    s.nWorkersFor = 0;
  }
}

bool hxReferenceDevice::CopyToTarget(const DWORD* pImage, UINT nPitch) {
  State& s = *m_pState;
  if (!s.HasTarget() || pImage == nullptr || nPitch < s.nWidth) return false;
  s.pCopySource = pImage;
  s.nCopyPitch = nPitch;
  const std::size_t nArea = std::size_t{s.nWidth} * s.nHeight;
  s.nCopyBands = std::max(1u, std::min(s.nThreads * 2, s.nHeight / kCopyRows));
  hxRasterWorkers* pPool = nArea >= kShareCopy ? s.Sharing(s.nCopyBands) : nullptr;
  if (pPool != nullptr) {
    pPool->Run(s.nCopyBands, &State::CopyBand, &s);
  } else {
    s.nCopyBands = 1;
    State::CopyBand(&s, 0);
  }
  return true;
}

unsigned hxReferenceDevice::Threads() const { return m_pState->nThreads; }

unsigned long long hxReferenceDevice::TrianglesDrawn() const { return m_pState->nTriangles; }

unsigned long long hxReferenceDevice::PixelsWritten() const { return m_pState->nPixels; }

unsigned long long hxReferenceDevice::DrawsShared() const { return m_pState->nShared; }

HRESULT hxReferenceDevice::DoSetPixelShader(DWORD nHandle) {
  // No pixel shaders can be created on this device, so 0 (fixed function) is the only handle.
  return nHandle == 0 ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT hxReferenceDevice::DoDrawPrimitive(D3DPRIMITIVETYPE nType, UINT nStartVertex,
                                           UINT nPrimitiveCount) {
  State& s = *m_pState;
  if (nType != D3DPT_TRIANGLELIST) return D3DERR_INVALIDCALL;
  if (nPrimitiveCount == 0) return D3D_OK;
  if (!s.HasTarget()) return D3DERR_INVALIDCALL;
  // 64 bits, so that no count can wrap past the check. (cppcheck 2.10 fails on this line with an
  // internal error.)
  // cppcheck-suppress cppcheckError
  const std::uint64_t nEnd = std::uint64_t{nStartVertex} + std::uint64_t{nPrimitiveCount} * 3;
  if (nEnd > s.nVertexCount) return D3DERR_INVALIDCALL;
  if (s.pDepth != nullptr && s.nDepthPitch < s.nWidth) return D3DERR_INVALIDCALL;

  s.DrawTriangles(s.pVertices + nStartVertex, nullptr, nPrimitiveCount);
  s.nTriangles += nPrimitiveCount;
  return D3D_OK;
}

HRESULT hxReferenceDevice::DoDrawIndexedPrimitive(D3DPRIMITIVETYPE nType, UINT nMinIndex,
                                                  UINT nNumVertices, UINT nStartIndex,
                                                  UINT nPrimitiveCount) {
  State& s = *m_pState;
  if (nType != D3DPT_TRIANGLELIST) return D3DERR_INVALIDCALL;
  if (nPrimitiveCount == 0) return D3D_OK;
  if (!s.HasTarget()) return D3DERR_INVALIDCALL;
  const std::uint64_t nEndIndex = std::uint64_t{nStartIndex} + std::uint64_t{nPrimitiveCount} * 3;
  if (nEndIndex > s.nIndexCount) return D3DERR_INVALIDCALL;
  const std::uint64_t nEndVertex = std::uint64_t{nMinIndex} + nNumVertices;
  if (nEndVertex > s.nVertexCount) return D3DERR_INVALIDCALL;
  if (s.pDepth != nullptr && s.nDepthPitch < s.nWidth) return D3DERR_INVALIDCALL;
  // Every index is checked before the first pixel, so a bad call draws nothing at all.
  const WORD* pIndex = s.pIndices + nStartIndex;
  const std::size_t nIndices = static_cast<std::size_t>(nPrimitiveCount) * 3;
  for (std::size_t i = 0; i < nIndices; ++i) {
    if (pIndex[i] < nMinIndex || pIndex[i] >= nEndVertex) return D3DERR_INVALIDCALL;
  }

  s.DrawTriangles(s.pVertices, pIndex, nPrimitiveCount);
  s.nTriangles += nPrimitiveCount;
  return D3D_OK;
}
