// hxReferenceDevice: the host's software rasterizer behind IDirect3DDevice8. It draws
// triangle lists of pre-transformed vertices into a 32-bit render target with the render and
// texture-stage state recorded by the 3D interface, the way Direct3D's reference rasterizer
// does: exactness first, but fast enough for a 640 x 480 scene in real time.
//
// What a draw does (the exact arithmetic is in hxRasterTriangle.h, hxRasterSampler.h and
// hxRasterPipeline.h):
// - The state comes from a state source, by default hxRasterStateSource::Default() (the
//   kernel's render state and textures once the kernel is loaded), read once at the start of
//   each draw.
// - Only D3DPT_TRIANGLELIST. Vertices are already in pixels; pixel (px, py) is sampled at
//   (px, py), with Direct3D's top-left fill rule, so a quad from (-0.5, -0.5) to
//   (w - 0.5, h - 0.5) covers exactly the w x h pixels and maps texel centres onto them.
// - No culling: both windings draw (Direct3D's default would cull counter-clockwise
//   triangles). Hosts order and cull their own geometry. No clipping either beyond the target
//   rectangle; triangles with a vertex beyond 2^20 pixels of the origin are not drawn.
// - Coverage takes the vertex positions snapped to 1/256 pixel; attributes are interpolated
//   from the positions as given, so that a snap does not shift the texture on a surface seen
//   at a grazing angle. Colour and u, v are perspective-correct through rhw; z is linear in
//   screen space. A triangle with an rhw that is zero, negative or not finite is interpolated
//   affinely.
// - Calls: any other primitive type fails with D3DERR_INVALIDCALL; then zero primitives
//   succeed without drawing; then a missing target, a vertex or index range outside the
//   sources, or an index outside [minIndex, minIndex + NumVertices) fail with
//   D3DERR_INVALIDCALL before any pixel is drawn. Indices are absolute vertex numbers.
//   SetPixelShader accepts only 0, fixed-function texturing: no shader can be created here.
// - Large draws are shared out among worker threads: their triangles are set up in slices on
//   all threads, then drawn by bands of rows of about the same work, each band walking only
//   the triangles whose rows reach into it. Each row is drawn by one thread, triangle after
//   triangle in the order given, so the picture is the same bit for bit whatever the number of
//   threads.
#pragma once

#include <d3d8.h>
#include <windows.h>

#include "hxEngineApi.h"
#include "hxTLVertex.h"
#include "hxTracedDevice.h"

class hxRasterStateSource;

class HX_API hxReferenceDevice final : public hxTracedDevice {
 public:
  hxReferenceDevice();
  ~hxReferenceDevice();

  // The render target: nWidth x nHeight pixels 0xAARRGGBB, rows top to bottom nPitch pixels
  // apart. The caller owns the pixels and keeps them alive while the device draws into them.
  // Null, an empty size, nPitch < nWidth or a side above 32768 leave the device without a
  // target, and draws fail with D3DERR_INVALIDCALL.
  void SetRenderTarget(DWORD* pPixels, UINT nWidth, UINT nHeight, UINT nPitch);
  // The vertex and index sources draws read from. The caller owns both arrays. Draws that
  // would read past nCount fail with D3DERR_INVALIDCALL and draw nothing.
  void SetVertexSource(const hxTLVertex* pVertices, UINT nCount);
  void SetIndexSource(const WORD* pIndices, UINT nCount);
  // An optional depth buffer of the target's size (nPitch floats per row): with one set, a
  // pixel is drawn only where its z is less than or equal to the stored value, which it
  // replaces. Null switches the depth test off; with nPitch below the target's width draws
  // fail with D3DERR_INVALIDCALL.
  void SetDepthBuffer(float* pDepth, UINT nPitch);
  // Where draws take their render state and textures from. The source must outlive its use;
  // null (the start) is hxRasterStateSource::Default().
  void SetStateSource(const hxRasterStateSource* pSource);

  // The threads a draw may use, the calling one included; 1 draws on the calling thread
  // alone. 0 (the start) takes the environment variable HX_RASTER_THREADS when it holds a
  // number from 1 on, else the processor count. Workers start at the first draw large enough
  // to share and stop with the device or the next SetThreads. At most kMaxThreads.
  static constexpr unsigned kMaxThreads = 256;
  // The processors this process may run on (under taskset or in a container fewer than the
  // machine has), at least 1: more threads than these would only take turns.
  static unsigned UsableProcessors();
  void SetThreads(unsigned nThreads);
  unsigned Threads() const;

  // Copies an image of the target's size (rows top to bottom nPitch pixels apart) into the
  // target, with the draws' threads when it is large: a host's clear to its background. False,
  // copying nothing, without a target, with a null image or nPitch below the target's width.
  bool CopyToTarget(const DWORD* pImage, UINT nPitch);

  // Totals since construction, for benchmarks and tests: the triangles of every draw that
  // succeeded (whether or not they covered a pixel), the pixels written to the target, and
  // the draws whose rows were shared out among more than one thread.
  unsigned long long TrianglesDrawn() const;
  unsigned long long PixelsWritten() const;
  unsigned long long DrawsShared() const;

 protected:
  HRESULT DoSetPixelShader(DWORD nHandle) override;
  HRESULT DoDrawPrimitive(D3DPRIMITIVETYPE nType, UINT nStartVertex, UINT nPrimitiveCount) override;
  HRESULT DoDrawIndexedPrimitive(D3DPRIMITIVETYPE nType, UINT nMinIndex, UINT nNumVertices,
                                 UINT nStartIndex, UINT nPrimitiveCount) override;

 private:
  struct State;
  State* m_pState;
};
