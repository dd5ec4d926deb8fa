// The cube scene: six faces in perspective, sorted back to front each frame so that a
// translucent plasma shows the faces behind it.
#include <algorithm>
#include <array>

#include "vexCamera.h"
#include "vexScene.h"
#include "vexSceneMath.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kRepeat = 2.0f;  // texture copies across a face, so wrap addressing shows
constexpr float kDistance = 4.2f;

class vexSceneCube final : public vexScene {
 public:
  void Build(double fTime, unsigned nWidth, unsigned nHeight, vexSceneFrame* pFrame) override {
    const vexCamera camera(nWidth, nHeight, kPi / 3.0f, 0.5f, 10.0f);
    const float fYaw = static_cast<float>(0.7 * fTime);
    const float fPitch = static_cast<float>(0.45 * fTime);
    const float cy = vexCos(fYaw), sy = vexSin(fYaw);
    const float cp = vexCos(fPitch), sp = vexSin(fPitch);
    auto Place = [&](const vexVec3& p) {
      // Pitch about x, then yaw about y, then push the cube away from the eye.
      const float y1 = p.y * cp - p.z * sp;
      const float z1 = p.y * sp + p.z * cp;
      return vexVec3{p.x * cy + z1 * sy, y1, -p.x * sy + z1 * cy + kDistance};
    };

    // Corners of each face, counter-clockwise seen from outside.
    static const std::array<std::array<vexVec3, 4>, 6> kFaces = {{
        {{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}},
        {{{1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}}},
        {{{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}}},
        {{{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}}},
        {{{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}},
        {{{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}}},
    }};
    static const float kU[4] = {0.0f, kRepeat, kRepeat, 0.0f};
    static const float kV[4] = {kRepeat, kRepeat, 0.0f, 0.0f};

    struct Face {
      std::array<vexVec3, 4> aCorners;
      float fDepth;
    };
    std::array<Face, 6> aPlaced;
    for (std::size_t f = 0; f < kFaces.size(); ++f) {
      aPlaced[f].fDepth = 0.0f;
      for (std::size_t c = 0; c < 4; ++c) {
        aPlaced[f].aCorners[c] = Place(kFaces[f][c]);
        aPlaced[f].fDepth += aPlaced[f].aCorners[c].z;
      }
    }
    // Painter's order: for a convex body the face centres sort correctly.
    std::stable_sort(aPlaced.begin(), aPlaced.end(),
                     [](const Face& a, const Face& b) { return a.fDepth > b.fDepth; });

    pFrame->aVertices.clear();
    pFrame->aIndices.clear();
    pFrame->aBatches.clear();
    for (const Face& face : aPlaced) {
      hxTLVertex aCorner[4];
      for (std::size_t c = 0; c < 4; ++c)
        aCorner[c] = camera.Project(face.aCorners[c], kU[c], kV[c]);
      const DWORD nStart = static_cast<DWORD>(pFrame->aVertices.size());
      for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
        hxTLVertex a = aCorner[tri[0]], b = aCorner[tri[1]], c = aCorner[tri[2]];
        // Back faces turn clockwise too: they are drawn first and seen through the front.
        if (!vexIsClockwise(a, b, c)) std::swap(b, c);
        pFrame->aVertices.insert(pFrame->aVertices.end(), {a, b, c});
      }
      pFrame->aBatches.push_back(vexBatch{nStart, 6, 0, 0});
    }
  }
};

}  // namespace

std::unique_ptr<vexScene> vexScene_MakeCube() { return std::make_unique<vexSceneCube>(); }
