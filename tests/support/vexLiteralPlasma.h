// A plain plasma generator for tests, written pixel by pixel from the algorithm as documented
// and sharing nothing with CPlasmaRoutine, so each can be checked against the other; and the
// mip chain a box filter makes of a frame, with a check of a texture against both.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class vexLiteralPlasma {
 public:
  // Both sides must be powers of two (1 included); the shifts follow from them.
  void SetSize(std::uint32_t nWidth, std::uint32_t nHeight) {
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nWidthShift = Log2(nWidth);
    m_nHeightShift = Log2(nHeight);
  }

  // 256 colours, each written to the frame unchanged.
  void SetPalette(const std::uint32_t* pColours) {
    for (int n = 0; n < 256; ++n) m_aPalette[n] = pColours[n];
  }

  // The table, the steps and the phases of a generator that has just been initialised.
  void Init() {
    for (int k = 0; k < 256; ++k) {
      const double fValue = (std::cos(k * 0.02454369260617026) + 1.0) * 32.0;
      const int nValue = static_cast<int>(fValue);
      m_aCos[k] = nValue > 63 ? 63 : nValue;
    }
    const std::uint32_t aSpatial[3] = {3, 4, 1};
    for (int n = 0; n < 3; ++n) {
      // Only the width scales the steps, the row step included.
      m_aSpatial[n] = m_nWidth < 256 ? (aSpatial[n] * 256u) / m_nWidth : aSpatial[n];
    }
    for (int n = 0; n < 5; ++n) m_aPhase[n] = 0;
    m_aPhase[5] = 1;
  }

  // The next frame, W x H pixels row after row; then the phases move on by one frame.
  std::vector<std::uint32_t> Animate() {
    std::vector<std::uint32_t> aFrame(static_cast<std::size_t>(m_nWidth) * m_nHeight, 0);
    std::uint32_t nRow2 = m_aPhase[2];
    std::uint32_t nRow3 = m_aPhase[3];
    for (std::uint32_t i = 0; i < m_nHeight; ++i) {
      std::uint32_t nCol0 = m_aPhase[0];
      std::uint32_t nCol1 = m_aPhase[1];
      for (std::uint32_t j = 0; j < m_nWidth; ++j) {
        const std::uint32_t nShiftX =
            (Cos(((i * 256u) >> m_nHeightShift) + m_aPhase[4]) << m_nWidthShift) >> 8;
        const std::uint32_t u = j + nShiftX;
        const std::uint32_t nShiftY =
            (Cos(((u * 256u) >> m_nWidthShift) + m_aPhase[5]) << m_nHeightShift) >> 8;
        const std::uint32_t v = i + nShiftY;
        const std::uint32_t nIndex = Cos(nCol0) + Cos(nCol1) + Cos(nRow2) + Cos(nRow3);
        aFrame[static_cast<std::size_t>(v % m_nHeight) * m_nWidth + u % m_nWidth] =
            m_aPalette[nIndex];
        nCol0 = (nCol0 + m_aSpatial[0]) % 256u;
        nCol1 = (nCol1 + m_aSpatial[2]) % 256u;
      }
      nRow2 = (nRow2 + m_aSpatial[1]) % 256u;
      nRow3 = (nRow3 + m_aSpatial[0]) % 256u;
    }
    const int aFrameStep[4] = {-4, 3, -2, 1};
    for (int n = 0; n < 4; ++n) m_aPhase[n] = Wrap(m_aPhase[n] + aFrameStep[n]);
    m_aPhase[4] = Wrap(m_aPhase[4] + 3);
    m_aPhase[5] = Wrap(m_aPhase[5] - 3);
    return aFrame;
  }

  // A frame as the effect uploads it: buffer row 0 becomes the bottom row.
  static std::vector<std::uint32_t> Flipped(const std::vector<std::uint32_t>& aFrame,
                                            std::uint32_t nWidth, std::uint32_t nHeight) {
    std::vector<std::uint32_t> aOut(aFrame.size());
    for (std::uint32_t r = 0; r < nHeight; ++r) {
      for (std::uint32_t x = 0; x < nWidth; ++x) {
        aOut[static_cast<std::size_t>(r) * nWidth + x] =
            aFrame[static_cast<std::size_t>(nHeight - 1 - r) * nWidth + x];
      }
    }
    return aOut;
  }

  int CosEntry(int k) const { return m_aCos[k & 255]; }
  int Phase(int n) const { return m_aPhase[n]; }

 private:
  static std::uint8_t Log2(std::uint32_t n) {
    std::uint8_t nShift = 0;
    while ((std::uint32_t{1} << nShift) < n) ++nShift;
    return nShift;
  }
  static int Wrap(int n) { return ((n % 256) + 256) % 256; }
  std::uint32_t Cos(std::uint32_t k) const { return static_cast<std::uint32_t>(m_aCos[k % 256u]); }

  std::uint32_t m_nWidth = 64;
  std::uint32_t m_nHeight = 64;
  std::uint8_t m_nWidthShift = 6;
  std::uint8_t m_nHeightShift = 6;
  std::uint32_t m_aPalette[256] = {};
  int m_aCos[256] = {};
  std::uint32_t m_aSpatial[3] = {};
  int m_aPhase[6] = {};
};

// The levels below a top level of nWidth x nHeight pixels, each the average of the 2 x 2 texels
// above it (2 x 1 or 1 x 2 once a side is 1), every channel rounded half up: (a+b+c+d+2)/4 and
// (a+b+1)/2. Element 0 is the top level itself.
inline std::vector<std::vector<std::uint32_t>> vexLiteralMipChain(std::vector<std::uint32_t> aTop,
                                                                  std::uint32_t nWidth,
                                                                  std::uint32_t nHeight) {
  std::vector<std::vector<std::uint32_t>> aLevels;
  aLevels.push_back(std::move(aTop));
  while (nWidth > 1 || nHeight > 1) {
    const std::uint32_t nStepX = nWidth > 1 ? 2 : 1;
    const std::uint32_t nStepY = nHeight > 1 ? 2 : 1;
    const std::uint32_t nOutW = nWidth / nStepX, nOutH = nHeight / nStepY;
    const std::vector<std::uint32_t>& aUp = aLevels.back();
    std::vector<std::uint32_t> aOut(static_cast<std::size_t>(nOutW) * nOutH);
    for (std::uint32_t y = 0; y < nOutH; ++y) {
      for (std::uint32_t x = 0; x < nOutW; ++x) {
        std::uint32_t nPixel = 0;
        for (int nShift = 0; nShift < 32; nShift += 8) {
          std::uint32_t nSum = 0;
          for (std::uint32_t dy = 0; dy < nStepY; ++dy) {
            for (std::uint32_t dx = 0; dx < nStepX; ++dx) {
              const std::size_t nAt =
                  static_cast<std::size_t>(y * nStepY + dy) * nWidth + x * nStepX + dx;
              nSum += (aUp[nAt] >> nShift) & 0xFFu;
            }
          }
          const std::uint32_t nCount = nStepX * nStepY;
          nPixel |= ((nSum + nCount / 2) / nCount) << nShift;
        }
        aOut[static_cast<std::size_t>(y) * nOutW + x] = nPixel;
      }
    }
    aLevels.push_back(std::move(aOut));
    nWidth = nOutW;
    nHeight = nOutH;
  }
  return aLevels;
}

// "" when a texture's levels hold aTop (nWidth x nHeight) and, with bMipChain, its box chain
// below it; otherwise where the first difference lies. TTexture is anything with LevelCount,
// LevelWidth, LevelHeight and LevelPixels, as the host's texture has.
template <class TTexture>
std::string vexLiteralTextureMismatch(const TTexture& texture,
                                      const std::vector<std::uint32_t>& aTop, std::uint32_t nWidth,
                                      std::uint32_t nHeight, bool bMipChain) {
  std::vector<std::vector<std::uint32_t>> aLevels;
  if (bMipChain) {
    aLevels = vexLiteralMipChain(aTop, nWidth, nHeight);
  } else {
    aLevels.push_back(aTop);
  }
  if (texture.LevelCount() != aLevels.size()) {
    return "the texture has " + std::to_string(texture.LevelCount()) + " levels, expected " +
           std::to_string(aLevels.size());
  }
  for (std::uint32_t nLevel = 0; nLevel < aLevels.size(); ++nLevel) {
    const std::uint32_t nW = texture.LevelWidth(nLevel);
    const std::uint32_t nH = texture.LevelHeight(nLevel);
    const std::uint32_t* pTexels = texture.LevelPixels(nLevel);
    if (pTexels == nullptr || static_cast<std::size_t>(nW) * nH != aLevels[nLevel].size()) {
      return "level " + std::to_string(nLevel) + " is " + std::to_string(nW) + " x " +
             std::to_string(nH);
    }
    for (std::size_t n = 0; n < aLevels[nLevel].size(); ++n) {
      if (pTexels[n] != aLevels[nLevel][n]) {
        char aText[128];
        std::snprintf(aText, sizeof aText, "level %u texel (%u, %u) is 0x%08X, expected 0x%08X",
                      static_cast<unsigned>(nLevel), static_cast<unsigned>(n % nW),
                      static_cast<unsigned>(n / nW), static_cast<unsigned>(pTexels[n]),
                      static_cast<unsigned>(aLevels[nLevel][n]));
        return aText;
      }
    }
  }
  return "";
}
