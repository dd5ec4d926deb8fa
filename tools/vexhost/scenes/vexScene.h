// vexScene: the geometry vexhost draws with the effect, rebuilt for every frame as
// pre-transformed vertices, and split into the batches the effect prepares and draws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "hxTLVertex.h"

// One call of the effect's Draw. nNumIndices 0 means a non-indexed draw of nNumVertices
// vertices from nStart; otherwise nNumIndices indices from nStartIndex, which address the
// vertex list directly.
struct vexBatch {
  DWORD nStart;
  DWORD nNumVertices;
  DWORD nStartIndex;
  DWORD nNumIndices;
};

struct vexSceneFrame {
  std::vector<hxTLVertex> aVertices;
  std::vector<WORD> aIndices;
  std::vector<vexBatch> aBatches;  // in drawing order (back to front)
};

class vexScene {
 public:
  virtual ~vexScene() = default;
  // Replaces pFrame's content with the scene at fTime seconds for an nWidth x nHeight target.
  // Every triangle is clockwise on screen, the winding Direct3D keeps by default.
  virtual void Build(double fTime, unsigned nWidth, unsigned nHeight, vexSceneFrame* pFrame) = 0;
};

// One full-target quad, the texture mapped once (texel i on pixel i when the sizes match).
std::unique_ptr<vexScene> vexScene_MakeQuad();
// A spinning cube in perspective, each face a batch with the texture repeated twice across.
std::unique_ptr<vexScene> vexScene_MakeCube();
// A winding tunnel flown through, the texture repeated around and along it, so that the far
// end shrinks it many times over.
std::unique_ptr<vexScene> vexScene_MakeTunnel();

// 64-bit FNV-1a over the frame's exact content: every vertex's seven fields as 4-byte
// little-endian words, every index as 2 bytes, every batch's four counts as 4 bytes, in
// order. Equal hashes from two builds mean the same vertex stream, bit for bit.
std::uint64_t vexSceneFrame_Hash(const vexSceneFrame& frame);

// The names --scene accepts, the default first.
const std::vector<std::string>& vexScene_Names();
// The scene of a name from vexScene_Names(), or null.
std::unique_ptr<vexScene> vexScene_Make(const std::string& sName);
