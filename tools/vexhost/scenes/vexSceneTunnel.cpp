// The tunnel scene: rings of a winding tube from just in front of the eye to far away, drawn
// far to near as one indexed batch.
#include "vexCamera.h"
#include "vexScene.h"
#include "vexSceneMath.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kRings = 48;
constexpr int kSegments = 40;
constexpr float kNear = 0.35f;
constexpr float kFar = 24.0f;
constexpr float kRepeatAround = 4.0f;
constexpr float kRepeatPerUnit = 0.5f;

class vexSceneTunnel final : public vexScene {
 public:
  void Build(double fTime, unsigned nWidth, unsigned nHeight, vexSceneFrame* pFrame) override {
    const vexCamera camera(nWidth, nHeight, kPi / 2.5f, 0.25f, kFar * 1.5f);
    const float t = static_cast<float>(fTime);
    const float fTwist = 0.2f * t;
    const float fScroll = 0.8f * t;

    pFrame->aVertices.clear();
    pFrame->aIndices.clear();
    for (int r = 0; r < kRings; ++r) {
      // Rings crowd near the eye, where they are large on screen.
      const float z = kNear * vexPow(kFar / kNear, static_cast<float>(r) / (kRings - 1));
      // The axis bends away with distance and sways with time; at the eye it stays put.
      const float fBend = z / kFar;
      const float cx = 1.6f * fBend * vexSin(0.15f * z + 0.6f * t);
      const float cy = 1.0f * fBend * vexCos(0.11f * z + 0.4f * t);
      for (int s = 0; s <= kSegments; ++s) {
        const float a = 2.0f * kPi * static_cast<float>(s) / kSegments + fTwist;
        const vexVec3 p{cx + vexCos(a), cy + vexSin(a), z};
        pFrame->aVertices.push_back(camera.Project(
            p, kRepeatAround * static_cast<float>(s) / kSegments, z * kRepeatPerUnit + fScroll));
      }
    }
    auto At = [](int r, int s) { return static_cast<WORD>(r * (kSegments + 1) + s); };
    auto Triangle = [&](WORD a, WORD b, WORD c) {
      const auto& v = pFrame->aVertices;
      if (!vexIsClockwise(v[a], v[b], v[c])) std::swap(b, c);
      pFrame->aIndices.insert(pFrame->aIndices.end(), {a, b, c});
    };
    for (int r = kRings - 2; r >= 0; --r) {
      for (int s = 0; s < kSegments; ++s) {
        Triangle(At(r, s), At(r, s + 1), At(r + 1, s + 1));
        Triangle(At(r, s), At(r + 1, s + 1), At(r + 1, s));
      }
    }
    pFrame->aBatches = {vexBatch{0, static_cast<DWORD>(pFrame->aVertices.size()), 0,
                                 static_cast<DWORD>(pFrame->aIndices.size())}};
  }
};

}  // namespace

std::unique_ptr<vexScene> vexScene_MakeTunnel() { return std::make_unique<vexSceneTunnel>(); }
