// The quad scene: the effect's texture shown flat over the whole target.
#include "vexScene.h"

namespace {

class vexSceneQuad final : public vexScene {
 public:
  void Build(double, unsigned nWidth, unsigned nHeight, vexSceneFrame* pFrame) override {
    // The half-pixel offset puts texel centres on pixel centres, so a texture of the target's
    // size lands pixel for pixel.
    const float fRight = static_cast<float>(nWidth) - 0.5f;
    const float fBottom = static_cast<float>(nHeight) - 0.5f;
    pFrame->aVertices = {
        {-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
        {fRight, -0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
        {fRight, fBottom, 0.0f, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
        {-0.5f, fBottom, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
    };
    pFrame->aIndices = {0, 1, 2, 0, 2, 3};
    pFrame->aBatches = {vexBatch{0, 4, 0, 6}};
  }
};

}  // namespace

std::unique_ptr<vexScene> vexScene_MakeQuad() { return std::make_unique<vexSceneQuad>(); }
