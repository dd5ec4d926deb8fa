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

// Rows per job: small enough that 15 threads share a 480-row target evenly, large enough that
// claiming a band costs nothing beside drawing it.
constexpr int kBandRows = 4;
// Draws whose triangles' bounding boxes cover fewer pixels stay on the calling thread; waking
// the workers would cost more than it saves.
constexpr unsigned long long kShareArea = 16384;
// Triangles are set up this many at a time, then drawn: memory stays bounded however long the
// list, and each pixel still sees the triangles in the order given.
constexpr std::size_t kBatch = 1024;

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

  // The draw in progress: its state, and its triangles that cover any pixel.
  hxRasterState rasterState;
  hxRasterPipeline pipeline;
  std::vector<hxRasterTriangle> aTriangles;
  int nMinY = 0;
  int nMaxY = -1;
  unsigned long long nArea = 0;
  std::atomic<unsigned long long> nDrawPixels{0};

  // Set when the batch could not be allocated: triangles are then drawn one by one.
  bool bUnbatched = false;

  bool HasTarget() const { return pTarget != nullptr; }
  void Begin();
  void Add(const hxTLVertex& a, const hxTLVertex& b, const hxTLVertex& c);
  // Draws the triangles set up so far and empties the batch.
  void Finish();
  hxRasterWorkers* Workers();
  // Rows y0..y1 of one triangle, and of every triangle of the batch in the draw's order; the
  // pixels written.
  unsigned long long DrawTriangleRows(const hxRasterTriangle& t, int y0, int y1) const;
  unsigned long long DrawRows(int y0, int y1) const;
  static void DrawBand(void* pContext, unsigned nBand);
};

void hxReferenceDevice::State::Begin() {
  (pSource != nullptr ? *pSource : hxRasterStateSource::Default()).GetRasterState(&rasterState);
  pipeline.Configure(rasterState);
  if (aTriangles.capacity() < kBatch && !bUnbatched) {
    try {
      aTriangles.reserve(kBatch);
    } catch (const std::bad_alloc&) {
      bUnbatched = true;
    }
  }
  aTriangles.clear();
  nMinY = static_cast<int>(nHeight);
  nMaxY = -1;
  nArea = 0;
}

void hxReferenceDevice::State::Add(const hxTLVertex& a, const hxTLVertex& b, const hxTLVertex& c) {
  hxRasterTriangle t;
  const Nudge& nudge = TheNudge();
  if (nudge.bOn) {
    hxTLVertex v[3] = {a, b, c};
    for (hxTLVertex& p : v) {
      p.x += nudge.fX;
      p.y += nudge.fY;
    }
    if (!hxRasterSetupTriangle(v[0], v[1], v[2], static_cast<int>(nWidth),
                               static_cast<int>(nHeight), &t)) {
      return;
    }
  } else if (!hxRasterSetupTriangle(a, b, c, static_cast<int>(nWidth), static_cast<int>(nHeight),
                                    &t)) {
    return;
  }
  if (bUnbatched) {
    nPixels += DrawTriangleRows(t, t.nMinY, t.nMaxY);
    return;
  }
  nMinY = std::min(nMinY, t.nMinY);
  nMaxY = std::max(nMaxY, t.nMaxY);
  nArea += static_cast<unsigned long long>(t.nMaxX - t.nMinX + 1) * (t.nMaxY - t.nMinY + 1);
  // Within the capacity reserved in Begin, so this does not allocate.
  aTriangles.push_back(t);
  if (aTriangles.size() == kBatch) Finish();
}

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

unsigned long long hxReferenceDevice::State::DrawRows(int y0, int y1) const {
  unsigned long long nWritten = 0;
  for (const hxRasterTriangle& t : aTriangles) nWritten += DrawTriangleRows(t, y0, y1);
  return nWritten;
}

void hxReferenceDevice::State::DrawBand(void* pContext, unsigned nBand) {
  State& s = *static_cast<State*>(pContext);
  const int y0 = s.nMinY + static_cast<int>(nBand) * kBandRows;
  const int y1 = std::min(y0 + kBandRows - 1, s.nMaxY);
  s.nDrawPixels.fetch_add(s.DrawRows(y0, y1), std::memory_order_relaxed);
}

void hxReferenceDevice::State::Finish() {
  if (aTriangles.empty()) return;
  hxRasterWorkers* pPool = nThreads > 1 && nArea >= kShareArea ? Workers() : nullptr;
  if (pPool == nullptr || pPool->Threads() == 1) {
    nPixels += DrawRows(nMinY, nMaxY);
  } else {
    const unsigned nBands = static_cast<unsigned>((nMaxY - nMinY) / kBandRows + 1);
    nDrawPixels.store(0, std::memory_order_relaxed);
    pPool->Run(nBands, &State::DrawBand, this);
    nPixels += nDrawPixels.load(std::memory_order_relaxed);
    if (nBands > 1) ++nShared;
  }
  aTriangles.clear();
  nMinY = static_cast<int>(nHeight);
  nMaxY = -1;
  nArea = 0;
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
  // 64 bits, so that no count can wrap past the check.
  const std::uint64_t nEnd = std::uint64_t{nStartVertex} + std::uint64_t{nPrimitiveCount} * 3;
  if (nEnd > s.nVertexCount) return D3DERR_INVALIDCALL;
  if (s.pDepth != nullptr && s.nDepthPitch < s.nWidth) return D3DERR_INVALIDCALL;

  s.Begin();
  const hxTLVertex* v = s.pVertices + nStartVertex;
  for (UINT i = 0; i < nPrimitiveCount; ++i, v += 3) s.Add(v[0], v[1], v[2]);
  s.Finish();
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

  s.Begin();
  for (std::size_t i = 0; i < nIndices; i += 3) {
    s.Add(s.pVertices[pIndex[i]], s.pVertices[pIndex[i + 1]], s.pVertices[pIndex[i + 2]]);
  }
  s.Finish();
  s.nTriangles += nPrimitiveCount;
  return D3D_OK;
}
