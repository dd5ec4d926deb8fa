// Shared set-up of the reference-device suites: a fresh kernel with the device installed over
// a small render target, and helpers that build quads, textures and readable pixel dumps.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hxKernel.h"
#include "hxKernelControl.h"
#include "hxRasterStateSource.h"
#include "hxReferenceDevice.h"
#include "hxTrace.h"

inline std::string Hex(DWORD n) {
  char aText[16];
  std::snprintf(aText, sizeof aText, "0x%08X", n);
  return aText;
}

class hxRasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hxTrace_SetSink(nullptr, nullptr);
    hxKernel_Reset();
    hxKernel_SetDevice(&m_device);
    UseTarget(8, 8, 0);
  }
  void TearDown() override { hxKernel_Reset(); }

  // A fresh target, every pixel nFill.
  void UseTarget(UINT nWidth, UINT nHeight, DWORD nFill) {
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_aTarget.assign(static_cast<std::size_t>(nWidth) * nHeight, nFill);
    m_device.SetRenderTarget(m_aTarget.data(), nWidth, nHeight, nWidth);
  }

  DWORD Pixel(UINT x, UINT y) const {
    return m_aTarget[static_cast<std::size_t>(y) * m_nWidth + x];
  }

  static hxTLVertex Vertex(float x, float y, float u = 0, float v = 0, DWORD nDiffuse = 0xFFFFFFFF,
                           float rhw = 1, float z = 0) {
    return hxTLVertex{x, y, z, rhw, nDiffuse, u, v};
  }

  // Two triangles over the rectangle (x0, y0) - (x1, y1), uv (u0, v0) - (u1, v1).
  static std::vector<hxTLVertex> Quad(float x0, float y0, float x1, float y1, float u0 = 0,
                                      float v0 = 0, float u1 = 1, float v1 = 1,
                                      DWORD nDiffuse = 0xFFFFFFFF, float z = 0) {
    const hxTLVertex a = Vertex(x0, y0, u0, v0, nDiffuse, 1, z);
    const hxTLVertex b = Vertex(x1, y0, u1, v0, nDiffuse, 1, z);
    const hxTLVertex c = Vertex(x1, y1, u1, v1, nDiffuse, 1, z);
    const hxTLVertex d = Vertex(x0, y1, u0, v1, nDiffuse, 1, z);
    return {a, b, c, a, c, d};
  }

  // The quad that maps a w x h texture texel for texel onto the whole target.
  std::vector<hxTLVertex> FullTargetQuad(DWORD nDiffuse = 0xFFFFFFFF) const {
    return Quad(-0.5f, -0.5f, m_nWidth - 0.5f, m_nHeight - 0.5f, 0, 0, 1, 1, nDiffuse);
  }

  // Draws a triangle list through the device the module sees.
  HRESULT Draw(const std::vector<hxTLVertex>& aVertices) {
    m_aVertices = aVertices;
    m_device.SetVertexSource(m_aVertices.data(), static_cast<UINT>(m_aVertices.size()));
    return vex3DAPI_GetDevice()->DrawPrimitive(D3DPT_TRIANGLELIST, 0,
                                               static_cast<UINT>(m_aVertices.size() / 3));
  }

  // A texture with the given top-level pixels (rows top to bottom); the test stops when it
  // cannot be made.
  static void* MakeTexture(DWORD nWidth, DWORD nHeight, const std::vector<DWORD>& aPixels,
                           bool bMipmaps = false) {
    char aFormat[] = "a8r8g8b8";
    void* hTexture = nullptr;
    std::vector<DWORD> aCopy = aPixels;
    const LONG nResult = vex3DAPI_CreateTextureFromMemory(
        nWidth, nHeight, aFormat, 1, &hTexture, bMipmaps ? 1 : 0, nullptr, aCopy.data(),
        static_cast<LONG>(aCopy.size() * sizeof(DWORD)));
    EXPECT_GE(nResult, 0) << "creating a " << nWidth << "x" << nHeight << " texture";
    return hTexture;
  }

  // Fills one level with a single colour through the native texture interface, as the mip
  // filter of a module would.
  static void FillLevel(void* hTexture, UINT nLevel, DWORD nColor) {
    IDirect3DTexture8* pTexture = vex3DAPI_GetTextureInterface(hTexture);
    ASSERT_NE(pTexture, nullptr);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(pTexture->GetLevelDesc(nLevel, &desc), D3D_OK) << "level " << nLevel;
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pTexture->LockRect(nLevel, &locked, nullptr, 0), D3D_OK) << "level " << nLevel;
    for (UINT y = 0; y < desc.Height; ++y) {
      DWORD* pRow = reinterpret_cast<DWORD*>(static_cast<char*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < desc.Width; ++x) pRow[x] = nColor;
    }
    ASSERT_EQ(pTexture->UnlockRect(nLevel), D3D_OK);
  }

  // The target as rows of characters: '#' where the pixel differs from nBackground.
  std::string Mask(DWORD nBackground = 0) const {
    std::string s;
    for (UINT y = 0; y < m_nHeight; ++y) {
      for (UINT x = 0; x < m_nWidth; ++x) s += Pixel(x, y) != nBackground ? '#' : '.';
      s += '\n';
    }
    return s;
  }

  // The mask of a target nothing was drawn into.
  std::string EmptyMask() const {
    std::string s;
    for (UINT y = 0; y < m_nHeight; ++y) s.append(m_nWidth, '.').append("\n");
    return s;
  }

  // Stage 0 passes the diffuse colour through; every other stage is off.
  static void ShadeWithDiffuse() {
    vex3DAPI_SetupShading(0, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
                          D3DTA_CURRENT, D3DTOP_SELECTARG1);
  }
  // Stage 0 passes the texture through.
  static void ShadeWithTexture(void* hTexture, DWORD nMin, DWORD nMag, DWORD nMip) {
    vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                          D3DTA_DIFFUSE, D3DTOP_SELECTARG1);
    vex3DAPI_SetTexFiltering(0, nMin, nMag, nMip);
    vex3DAPI_SetTexture(0, hTexture);
  }

  hxReferenceDevice m_device;
  std::vector<DWORD> m_aTarget;
  std::vector<hxTLVertex> m_aVertices;
  UINT m_nWidth = 0;
  UINT m_nHeight = 0;
};
