// hxRasterPipeline: what the reference device does with a covered pixel: depth test,
// perspective-correct attributes, the texture-stage cascade, alpha blending and the write.
//
// The arithmetic, which tests rely on (channels are integers 0..255):
// - Diffuse colour is interpolated perspective-correct and rounded to nearest.
// - The cascade runs stage 0, 1, ... up to the first stage whose colour op is DISABLE; with
//   stage 0 disabled the pixel is the diffuse colour. CURRENT at stage 0 is the diffuse colour.
//   Arguments: TEXTURE (0xFFFFFFFF with no texture bound), DIFFUSE, CURRENT, TFACTOR (reads
//   0xFFFFFFFF, Direct3D's default factor, since the factor is not part of the recorded state)
//   and SPECULAR (reads 0: the vertices carry no specular colour). Argument modifier bits are
//   ignored. Every stage reads the vertex's one coordinate pair.
// - Ops: SELECTARG1, SELECTARG2, MODULATE = (a * b + 127) / 255 (round to nearest),
//   MODULATE2X and MODULATE4X = min(255, (k * a * b + 127) / 255), ADD = min(255, a + b).
//   An alpha op of DISABLE keeps the current alpha; an op this device does not know keeps the
//   current colour or alpha.
// - Blending (when enabled): out = min(255, (s * fs + d * fd + 127) / 255) per channel, with
//   factors 0..255 (SRCALPHA gives the source alpha in every channel, and so on; SRCALPHASAT
//   gives min(As, 255 - Ad) for colour and 255 for alpha; BOTHSRCALPHA and BOTHINVSRCALPHA
//   set both factors as Direct3D does). An unknown factor acts as the default: ONE for the
//   source, ZERO for the destination. Without blending the stage output, alpha included,
//   replaces the target pixel.
// - Depth (with a buffer): z linear in screen space, drawn where z <= stored, which it
//   replaces.
// Interpolated values are computed in float from a start at each chunk of kChunk pixels (in
// double) and a step; texture coordinates of a triangle with one rhw instead walk the row in
// exact fractions (see hxRasterSampler.h). Either way a pixel's value depends only on the
// triangle and its row, never on how rows are shared out among threads.
#pragma once

#include <d3d8.h>
#include <windows.h>

#include "hxRasterSampler.h"
#include "hxRasterState.h"
#include "hxRasterTriangle.h"

// Which code runs the pixel steps: the processor's vector instructions (SSE2, where the build
// has them; elsewhere the scalar code), or the scalar code alone. Both give the same bits.
enum class hxRasterPath { kVector, kScalar };

// One chunk's pixels on their way through the steps (defined with the pipeline).
struct hxRasterChunk;

class hxRasterPipeline {
 public:
  hxRasterPipeline();

  // Takes the stages, textures and blending for the draws that follow. The texels must stay
  // unchanged until the last DrawSpan.
  void Configure(const hxRasterState& state, hxRasterPath path = hxRasterPath::kVector);
  // Whether this build has vector code for kVector to choose.
  static bool HasVectorPath();
  // Shades columns nFirst..nLast of row py of t. pRow and pDepthRow (null: no depth test)
  // point at column 0 of that row. Returns the number of pixels written. Calls for different
  // rows may run at the same time on different threads.
  unsigned DrawSpan(const hxRasterTriangle& t, int py, int nFirst, int nLast, DWORD* pRow,
                    float* pDepthRow) const;

  // Pixels go through each step together, this many at a time, so that every step is a
  // tight loop with its mode decided once.
  static constexpr int kChunk = hxRasterSampler::kMaxSpan;

 private:
  struct Stage {
    // Arguments are indices into the table of per-pixel inputs (see Combine).
    DWORD nColorOp, nColorArg1, nColorArg2;
    DWORD nAlphaOp, nAlphaArg1, nAlphaArg2;
    bool bSamples;
    hxRasterSampler sampler;
    // Without NeedsLod, the one choice every sample of the draw makes.
    hxRasterSampler::Choice fixed;
  };
  // What every chunk of one span shares.
  struct Span;

  void ConfigureBlend(const hxRasterState& state);

  // The steps of a chunk, in the order DrawChunk runs them, each with the routines of one path
  // (a table of functions, see the pipeline's source).
  template <class Kernels>
  unsigned DrawChunk(Span& span, int x0, int n, DWORD* pRow, float* pDepthRow) const;
  void SkipExactRows(Span& span, int n) const;
  template <class Kernels>
  const DWORD* Diffuse(hxRasterChunk& c) const;
  template <class Kernels>
  const DWORD* Sample(Span& span, int nStage, hxRasterChunk& c, DWORD* pTo) const;
  template <class Kernels>
  const DWORD* Combine(const Stage& s, hxRasterChunk& c, const DWORD* pDiffuse,
                       const DWORD* pCurrent, const DWORD* pTexel) const;
  template <class Kernels>
  const DWORD* CombineWhole(const Stage& s, const DWORD* const* aArgs, hxRasterChunk& c) const;
  template <class Kernels>
  unsigned Write(const hxRasterChunk& c, const DWORD* pColor, DWORD* pRow) const;

  // DrawChunk with the routines of the path Configure chose.
  using DrawChunkFunction = unsigned (hxRasterPipeline::*)(Span&, int, int, DWORD*, float*) const;
  DrawChunkFunction m_pDrawChunk;
  Stage m_aStages[hxRasterMaxStages] = {};
  int m_nStages = 0;
  bool m_bUsesDiffuse = true;
  bool m_bBlend = false;
  // The blend is source alpha over the target.
  bool m_bOver = false;
  DWORD m_nSrcBlend = D3DBLEND_ONE;
  DWORD m_nDestBlend = D3DBLEND_ZERO;
};
