// The scene registry behind --scene.
#include "vexScene.h"

#include <cstring>

namespace {

// Hashes a frame's vertices, indices and batches field by field into 64 bits, and maps scene names
// to the factories behind them. vexScene_Names and vexScene_Make each spell out the names, so a
// new scene must be added to both.
struct Fnv1a {
  std::uint64_t nHash = 14695981039346656037ull;
  void Byte(unsigned nByte) { nHash = (nHash ^ (nByte & 0xFFu)) * 1099511628211ull; }
  void Word(std::uint32_t nWord) {
    for (int n = 0; n < 4; ++n) Byte(nWord >> (8 * n));
  }
  void Float(float f) {
    std::uint32_t nBits = 0;
    // The bit pattern is hashed, so 0.0f and -0.0f, though equal, give different results.
    std::memcpy(&nBits, &f, sizeof nBits);
    Word(nBits);
  }
};

}  // namespace

std::uint64_t vexSceneFrame_Hash(const vexSceneFrame& frame) {
  Fnv1a hash;
  for (const hxTLVertex& v : frame.aVertices) {
    for (float f : {v.x, v.y, v.z, v.rhw}) hash.Float(f);
    hash.Word(static_cast<std::uint32_t>(v.nDiffuse));
    hash.Float(v.u);
    hash.Float(v.v);
  }
  for (WORD nIndex : frame.aIndices) {
    // Low byte first on any host: 0x0102 goes in as 02, then 01.
    hash.Byte(nIndex);
    hash.Byte(nIndex >> 8);
  }
  for (const vexBatch& b : frame.aBatches) {
    for (DWORD n : {b.nStart, b.nNumVertices, b.nStartIndex, b.nNumIndices})
      hash.Word(static_cast<std::uint32_t>(n));
  }
  return hash.nHash;
}

const std::vector<std::string>& vexScene_Names() {
  static const std::vector<std::string> kNames = {"quad", "cube", "tunnel"};
  return kNames;
}

std::unique_ptr<vexScene> vexScene_Make(const std::string& sName) {
  if (sName == "quad") return vexScene_MakeQuad();
  if (sName == "cube") return vexScene_MakeCube();
  if (sName == "tunnel") return vexScene_MakeTunnel();
  return nullptr;
}
