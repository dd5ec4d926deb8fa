// vexCamera: the CPU-side projection of the 3-D scenes, from camera space to the
// pre-transformed vertices the device rasterizes.
#pragma once

#include <windows.h>

#include "hxTLVertex.h"

struct vexVec3 {
  float x, y, z;
};

class vexCamera {
 public:
  // Camera space: x right, y up, z forward into the screen. Points must lie beyond fNear; the
  // scenes keep their geometry there, so nothing needs clipping.
  vexCamera(unsigned nWidth, unsigned nHeight, float fVerticalFov, float fNear, float fFar);

  // Screen position with pixel centres on integers (the target spans -0.5 .. size - 0.5),
  // depth 0 at fNear to 1 at fFar, and rhw = 1 / z for perspective-correct interpolation.
  hxTLVertex Project(const vexVec3& p, float u, float v) const;

 private:
  float m_fHalfWidth;
  float m_fHalfHeight;
  float m_fScaleX;
  float m_fScaleY;
  float m_fNear;
  float m_fDepthScale;
};

// True when a, b, c run clockwise on screen (y grows downwards).
bool vexIsClockwise(const hxTLVertex& a, const hxTLVertex& b, const hxTLVertex& c);
