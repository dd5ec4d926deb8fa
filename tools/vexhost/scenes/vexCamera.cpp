// Perspective projection and screen winding.
#include "vexCamera.h"

#include "vexSceneMath.h"

// Works out scale factors once from a field of view and a target size, so that Project needs one
// division per point to give a screen vertex. From three such vertices vexIsClockwise tells which
// way a triangle winds.
vexCamera::vexCamera(unsigned nWidth, unsigned nHeight, float fVerticalFov, float fNear, float fFar)
    : m_fHalfWidth(0.5f * static_cast<float>(nWidth)),
      m_fHalfHeight(0.5f * static_cast<float>(nHeight)),
      m_fScaleX(0.0f),
      m_fScaleY(1.0f / vexTan(0.5f * fVerticalFov)),
      m_fNear(fNear),
      m_fDepthScale(fFar / (fFar - fNear)) {
  m_fScaleX = m_fScaleY * static_cast<float>(nHeight) / static_cast<float>(nWidth);
}

hxTLVertex vexCamera::Project(const vexVec3& p, float u, float v) const {
  const float fRhw = 1.0f / p.z;
  hxTLVertex vertex;
  vertex.x = (p.x * m_fScaleX * fRhw + 1.0f) * m_fHalfWidth - 0.5f;
  vertex.y = (1.0f - p.y * m_fScaleY * fRhw) * m_fHalfHeight - 0.5f;
  // The bracket is 0 at z = fNear and (fFar - fNear) / fFar at z = fFar, which m_fDepthScale turns
  // into 1.
  vertex.z = m_fDepthScale * (1.0f - m_fNear * fRhw);
  vertex.rhw = fRhw;
  vertex.nDiffuse = 0xFFFFFFFFu;
  vertex.u = u;
  vertex.v = v;
  return vertex;
}

bool vexIsClockwise(const hxTLVertex& a, const hxTLVertex& b, const hxTLVertex& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0.0f;
}
