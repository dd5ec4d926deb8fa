// hxReferenceDevice: argument checks of the draw calls and the walk over triangles and rows;
// coverage is hxRasterTriangle's, pixel work hxRasterPipeline's.
#include "hxReferenceDevice.h"

#include <cstdint>

#include "hxKernelControl.h"
#include "hxRasterPipeline.h"
#include "hxRasterTriangle.h"

// Draws triangle lists into memory the host owns. The Set calls only store pointers and sizes in
// State; a draw call checks them against its own arguments, configures the pipeline from the
// current render state, then takes each triangle through setup, row spans and pixel spans. Nothing
// is copied, so the target, depth, vertex and index memory must stay valid for as long as draws
// may use it. Each draw finishes its checks before it configures the pipeline, so a refused call
// changes neither pixels nor counters.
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
  hxRasterPipeline pipeline;

  bool HasTarget() const { return pTarget != nullptr; }
  void DrawTriangle(const hxTLVertex& a, const hxTLVertex& b, const hxTLVertex& c);
};

// Setup receives the target size, and its rows and spans are used without a further bounds check
// here. When it returns false the triangle leaves no pixels, which is not an error. BeginTriangle
// must come before the first DrawSpan of the same triangle.
void hxReferenceDevice::State::DrawTriangle(const hxTLVertex& a, const hxTLVertex& b,
                                            const hxTLVertex& c) {
  hxRasterTriangle t;
  if (!hxRasterSetupTriangle(a, b, c, static_cast<int>(nWidth), static_cast<int>(nHeight), &t)) {
    return;
  }
  pipeline.BeginTriangle(t);
  for (int py = t.nMinY; py <= t.nMaxY; ++py) {
    int nFirst = 0;
    int nLast = 0;
    if (!t.RowSpan(py, &nFirst, &nLast)) continue;
    // Pitches count elements, not bytes: with a pitch of 640, row 2 starts 1280 pixels in. The
    // cast widens the product where size_t is 64 bits.
    DWORD* pRow = pTarget + static_cast<std::size_t>(py) * nPitch;
    float* pDepthRow =
        pDepth != nullptr ? pDepth + static_cast<std::size_t>(py) * nDepthPitch : nullptr;
    nPixels += pipeline.DrawSpan(py, nFirst, nLast, pRow, pDepthRow);
  }
}

hxReferenceDevice::hxReferenceDevice() : m_pState(new State()) {}

hxReferenceDevice::~hxReferenceDevice() { delete m_pState; }

void hxReferenceDevice::SetRenderTarget(DWORD* pPixels, UINT nWidth, UINT nHeight, UINT nPitch) {
  State& s = *m_pState;
  // A target the device cannot address safely is no target: draws then fail.
  const bool bUsable = pPixels != nullptr && nWidth > 0 && nHeight > 0 && nPitch >= nWidth &&
                       nWidth <= hxRasterMaxTargetSide && nHeight <= hxRasterMaxTargetSide;
  // All four fields are cleared together, so HasTarget alone tells whether the sizes mean
  // anything.
  s.pTarget = bUsable ? pPixels : nullptr;
  s.nWidth = bUsable ? nWidth : 0;
  s.nHeight = bUsable ? nHeight : 0;
  s.nPitch = bUsable ? nPitch : 0;
}

void hxReferenceDevice::SetVertexSource(const hxTLVertex* pVertices, UINT nCount) {
  m_pState->pVertices = pVertices;
  // A null source gets count 0, so the range check in the draw calls refuses it without a null
  // test of its own.
  m_pState->nVertexCount = pVertices != nullptr ? nCount : 0;
}

void hxReferenceDevice::SetIndexSource(const WORD* pIndices, UINT nCount) {
  m_pState->pIndices = pIndices;
  m_pState->nIndexCount = pIndices != nullptr ? nCount : 0;
}

void hxReferenceDevice::SetDepthBuffer(float* pDepth, UINT nPitch) {
  m_pState->pDepth = pDepth;
  // The pitch is not compared with the target width here, because a later SetRenderTarget may
  // change that width; each draw compares them instead.
  m_pState->nDepthPitch = pDepth != nullptr ? nPitch : 0;
}

unsigned long long hxReferenceDevice::TrianglesDrawn() const { return m_pState->nTriangles; }

unsigned long long hxReferenceDevice::PixelsWritten() const { return m_pState->nPixels; }

HRESULT hxReferenceDevice::DoSetPixelShader(DWORD nHandle) {
  // No pixel shaders can be created on this device, so 0 (fixed function) is the only handle.
  return nHandle == 0 ? D3D_OK : D3DERR_INVALIDCALL;
}

// The order of the checks decides the result: another primitive type fails even with a count of 0,
// while an empty triangle list succeeds even without a target.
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

  s.pipeline.Configure(hxKernel_GetRenderState());
  const hxTLVertex* v = s.pVertices + nStartVertex;
  for (UINT i = 0; i < nPrimitiveCount; ++i, v += 3) s.DrawTriangle(v[0], v[1], v[2]);
  // Counts submitted triangles, including those that setup rejected.
  s.nTriangles += nPrimitiveCount;
  return D3D_OK;
}

// Indices count from the start of the vertex source, not from nMinIndex. nMinIndex and
// nNumVertices only declare the range they must keep to: 4 and 8 allow indices 4 to 11.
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
  // Cannot wrap even with a 32-bit size_t, since the check above bounds it by nIndexCount.
  const std::size_t nIndices = static_cast<std::size_t>(nPrimitiveCount) * 3;
  for (std::size_t i = 0; i < nIndices; ++i) {
    // nEndVertex is at most nVertexCount, so this test also keeps the vertex reads below in
    // bounds.
    if (pIndex[i] < nMinIndex || pIndex[i] >= nEndVertex) return D3DERR_INVALIDCALL;
  }

  s.pipeline.Configure(hxKernel_GetRenderState());
  for (std::size_t i = 0; i < nIndices; i += 3) {
    s.DrawTriangle(s.pVertices[pIndex[i]], s.pVertices[pIndex[i + 1]], s.pVertices[pIndex[i + 2]]);
  }
  s.nTriangles += nPrimitiveCount;
  return D3D_OK;
}
