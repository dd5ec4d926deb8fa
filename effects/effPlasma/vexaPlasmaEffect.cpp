// The plasma effect object: construction, configuration, rendering and destruction.
#include "vexaPlasmaEffect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <d3d8.h>
#include <d3dx8.h>

#include "LoadPalette.h"
#include "hxKernel.h"
#include "vexExactFloat.h"
#include "vexLastFailure.h"
#include "vexMemory.h"
#include "vexStringParams.h"

namespace {

// The exponent k with 2^k == n, or -1 when n is not a power of two.
int PowerOfTwoShift(DWORD n) {
  for (int k = 0; k < 32; ++k) {
    if ((DWORD{1} << k) == n) return k;
  }
  return -1;
}

// What went wrong with the PaletteFromFile value, beyond what the palette file's reader says.
enum class PaletteValueFault { kNone, kNoRow, kNoMemory, kFile };

// Reads "name number" from the PaletteFromFile value into the generator. 0 on any failure, with
// the step that failed in *pFault and, for the file itself, the reader's reason in *pFile.
int LoadPaletteFromValue(char* pValue, CPlasmaRoutine& plasma, PaletteValueFault* pFault,
                         vexPaletteFailure* pFile) {
  *pFault = PaletteValueFault::kNoRow;
  char* pSpace = std::strchr(pValue, ' ');
  if (pSpace == nullptr) return 0;
  *pSpace = '\0';
  const char* pNumber = pSpace + 1;
  while (*pNumber == ' ') ++pNumber;
  if (*pNumber == '\0') return 0;
  // Read as GetInt reads: a row beyond 32 bits is held at INT_MAX, which no file has, rather
  // than wrapping round to a small row (4294967297 to 1).
  const int nIndex = vexParamLine::ToInt(pNumber);

  *pFault = PaletteValueFault::kNoMemory;
  auto* pColours = static_cast<unsigned char*>(VEX_ALLOC(1024));
  if (pColours == nullptr) return 0;
  const int bLoaded = vexLoadPaletteWithReason(pValue, nIndex, pColours, pFile);
  if (bLoaded) plasma.SetPalette(pColours);
  vexTrackedFree(pColours);
  *pFault = bLoaded ? PaletteValueFault::kNone : PaletteValueFault::kFile;
  return bLoaded;
}

// Values in reasons are cut to this many characters, so that the rule broken still fits.
constexpr DWORD kValueInText = 200;

// "KEY = VALUE: " for a size as the text gave it. Sizes read from a negative number hold its
// 32-bit pattern, and are shown as the number written.
vexBoundedText StartSizeReason(const char* pKey, DWORD nValue) {
  vexBoundedText text = vexLastFailure::Start();
  text.Add(pKey).Add(" = ");
  if (nValue > 0x7FFFFFFFu) {
    text.AddSigned(static_cast<LONG>(nValue));
  } else {
    text.AddUnsigned(nValue);
  }
  text.Add(": ");
  return text;
}

// A side the module cannot use at all: none, or one read from a negative number.
bool SideOutOfRange(DWORD nSide) { return nSide == 0 || nSide > 0x80000000u; }

// Why a texture of this size could not be made: the side the module would refuse anyway,
// else the host's refusal.
void SayTextureFailure(DWORD nWidth, DWORD nHeight, int nMipmaps) {
  if (SideOutOfRange(nWidth)) {
    StartSizeReason("width", nWidth).Add("out of range (1 to 2147483648, a power of two)");
  } else if (SideOutOfRange(nHeight)) {
    StartSizeReason("height", nHeight).Add("out of range (1 to 2147483648, a power of two)");
  } else if (PowerOfTwoShift(nWidth) < 0) {
    StartSizeReason("width", nWidth).Add("not a power of two (1, 2, 4, ... 2147483648)");
  } else if (PowerOfTwoShift(nHeight) < 0) {
    StartSizeReason("height", nHeight).Add("not a power of two (1, 2, 4, ... 2147483648)");
  } else {
    vexLastFailure::Start()
        .Add("the host could not create a ")
        .AddUnsigned(nWidth)
        .Add(" x ")
        .AddUnsigned(nHeight)
        .Add(nMipmaps != 0 ? " texture with a mip chain" : " texture")
        .Add(" (width and height)");
  }
}

}  // namespace

vexaPlasmaEffect::vexaPlasmaEffect()
    : m_nWidth(128),
      m_nHeight(128),
      m_nMipmaps(0),
      m_hTexture(nullptr),
      m_fLastUpdate(0.0f),
      m_pPixels(nullptr),
      m_nPitch(0),
      m_fInterval(100.0f),
      m_bCreateCalled(0) {}

vexaPlasmaEffect::~vexaPlasmaEffect() {
  vexConsole_ExecuteString("Kernel:ShowFPS 0");
  if (m_hTexture != nullptr) vex3DAPI_DestroyTexture(&m_hTexture);
  vexTrackedFree(m_pPixels);
  m_pPixels = nullptr;
}

LONG vexaPlasmaEffect::Create(char* pParams) {
  // Each failure below says why in vexLastFailure before it returns; the reasons cost no host
  // call and no heap.
  vexLastFailure::Clear();
  // Create runs once, whatever its result. A failed call has already read part of its text
  // into the members (sizes, the interval made from its speed, the palette) and may hold a
  // texture; a second text read over that would inherit what it does not say, and one that
  // succeeds after a success would swap the image under a host already drawing it. A failed
  // effect is only good for destruction, so a second call fails and changes nothing.
  if (m_bCreateCalled) {
    vexLastFailure::Start().Add("Create has already run on this effect");
    return E_FAIL;
  }
  m_bCreateCalled = 1;

  vexStringParams* pList = new (__FILE__, __LINE__) vexStringParams(pParams);
  if (pList == nullptr) {
    vexLastFailure::Start().Add("no memory for the parameter text");
    return E_FAIL;
  }
  // Settings on lines the heap could not hold would silently keep their defaults; a heap
  // failure must not turn into a different configuration.
  if (!pList->m_bComplete) {
    delete pList;
    vexLastFailure::Start().Add("no memory for the lines of the parameter text");
    return E_FAIL;
  }

  pList->GetLong("width", &m_nWidth);
  pList->GetLong("height", &m_nHeight);
  pList->GetInt("mipmaps", &m_nMipmaps);
  pList->GetFloat("speed", &m_fInterval);
  // Speed is in updates per two time units; 0 (or -0) gives an infinite interval, so no
  // update, and is set as such rather than divided by (as is a NaN, which GetFloat never
  // gives). The quotient is IEEE's, rounded to nearest, but formed in integers: no speed, FPU
  // mode or unmasked exception can change it or trap (a float division of 2 by 1e-40 would
  // overflow), and no FP register ever holds a subnormal speed.
  const DWORD nSpeed = vexExactFloat::Bits(&m_fInterval);
  const bool bNoSpeed = (nSpeed & ~vexExactFloat::kSign) == 0 || vexExactFloat::IsNaN(nSpeed);
  vexExactFloat::SetBits(&m_fInterval, bNoSpeed
                                           ? vexExactFloat::kInfinity
                                           : vexExactFloat::Divide(vexExactFloat::kTwo, nSpeed));

  char aPalette[1024] = "";
  const int bPaletteLine = pList->GetString("PaletteFromFile", aPalette);
  // The value as written, for the reason: loading splits it in place.
  char aPaletteShown[sizeof aPalette];
  std::memcpy(aPaletteShown, aPalette, sizeof aPalette);
  PaletteValueFault nPaletteFault = PaletteValueFault::kNone;
  vexPaletteFailure fileFailure{vexPaletteFault::kNone, 0, 0};
  const int bPaletteOk =
      aPalette[0] == '\0' || LoadPaletteFromValue(aPalette, m_Plasma, &nPaletteFault, &fileFailure);
  delete pList;
  if (!bPaletteOk) {
    vexBoundedText text = vexLastFailure::Start();
    text.Add("PaletteFromFile = '").AddCut(aPaletteShown, kValueInText).Add("': ");
    if (nPaletteFault == PaletteValueFault::kNoRow) {
      text.Add("no row number after the file name (FILE N, rows counted from 1)");
    } else if (nPaletteFault == PaletteValueFault::kNoMemory) {
      text.Add("no memory for the palette");
    } else {
      // aPalette now ends after the file name.
      vexPaletteFailure_Describe(fileFailure, aPalette, &text);
    }
    return E_FAIL;
  }

  if (vex3DAPI_CreateTextureFromMemory(m_nWidth, m_nHeight, const_cast<char*>("a8r8g8b8"), 1,
                                       &m_hTexture, m_nMipmaps, nullptr, nullptr, 0) < 0) {
    SayTextureFailure(m_nWidth, m_nHeight, m_nMipmaps);
    return E_FAIL;
  }

  const int nWidthShift = PowerOfTwoShift(m_nWidth);
  if (nWidthShift < 0) {
    SayTextureFailure(m_nWidth, m_nHeight, m_nMipmaps);
    return E_FAIL;
  }
  m_Plasma.m_nWidthShift = static_cast<BYTE>(nWidthShift);
  const int nHeightShift = PowerOfTwoShift(m_nHeight);
  if (nHeightShift < 0) {
    SayTextureFailure(m_nWidth, m_nHeight, m_nMipmaps);
    return E_FAIL;
  }
  m_Plasma.m_nHeightShift = static_cast<BYTE>(nHeightShift);

  DWORD nBytes = 0;
  if (!vexByteCount32(static_cast<unsigned long long>(m_nWidth) * m_nHeight, 4, &nBytes)) {
    vexLastFailure::Start()
        .Add("width = ")
        .AddUnsigned(m_nWidth)
        .Add(", height = ")
        .AddUnsigned(m_nHeight)
        .Add(": the pixel buffer would need more than 4294967295 bytes");
    return E_FAIL;
  }
  m_pPixels = static_cast<DWORD*>(VEX_ALLOC(nBytes));
  if (m_pPixels == nullptr) {
    vexLastFailure::Start()
        .Add("no memory for the pixel buffer (")
        .AddUnsigned(nBytes)
        .Add(" bytes)");
    return E_FAIL;
  }
  // Every pixel starts transparent black.
  std::memset(m_pPixels, 0, nBytes);

  m_Plasma.m_nWidth = m_nWidth;
  m_Plasma.m_nHeight = m_nHeight;
  m_nPitch = m_nWidth * 4u;

  // Without a palette the generator refuses to start, so PaletteFromFile is required.
  if (m_Plasma.InitPlasma() != 1) {
    vexLastFailure::Start().Add(bPaletteLine ? "PaletteFromFile is empty (FILE N required)"
                                             : "no PaletteFromFile line (FILE N required)");
    return E_FAIL;
  }
  vexConsole_ExecuteString("Kernel:ShowFPS 1");
  return 0;
}

LONG vexaPlasmaEffect::PrepareForRender() {
  // Elapsed time against the interval, not an accumulated schedule: a late update does not
  // bring the next one forward.
  if (m_fGlobalTime - m_fLastUpdate > m_fInterval) {
    m_fLastUpdate = m_fGlobalTime;
    // After a failed Create there may be no buffer or no generator to draw with: a host that
    // renders such an effect anyway gets no image update rather than a crash.
    if (m_pPixels != nullptr && m_Plasma.m_bInitialised) RenderTexture();
  }

  vex3DAPI_SetAlphaBlendEnabled(1);
  // The texture's alpha decides how much of the plasma covers what lies behind it.
  vex3DAPI_SetupBlending(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_SELECTARG1);
  vex3DAPI_SetupShading(1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_DISABLE);
  vex3DAPI_SetTexFiltering(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  vex3DAPI_SetTexture(0, m_hTexture);
  IDirect3DDevice8* pDevice = vex3DAPI_GetDevice();
  if (pDevice != nullptr) pDevice->SetPixelShader(0);
  return 0;
}

void vexaPlasmaEffect::RestoreAfterRender() {
  vex3DAPI_SetTexture(0, nullptr);
  vex3DAPI_SetTexFiltering(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT);
  vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE, D3DTOP_MODULATE);
}

void vexaPlasmaEffect::LoadSpecific() {}

int vexaPlasmaEffect::IsFogFriendly() { return 1; }

LONG vexaPlasmaEffect::Draw(DWORD nStart, DWORD nNumVertices, DWORD nStartIndex,
                            DWORD nNumIndices) {
  IDirect3DDevice8* pDevice = vex3DAPI_GetDevice();
  // A host without a device has nothing to draw on.
  if (pDevice == nullptr) return E_FAIL;
  if (nNumIndices != 0) {
    return pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, nStart, nNumVertices, nStartIndex,
                                         nNumIndices / 3);
  }
  return pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, nStart, nNumVertices / 3);
}

void vexaPlasmaEffect::RenderTexture() {
  m_Plasma.Animate(m_pPixels);

  void* pBits = nullptr;
  LONG nPitch = 0;
  vex3DAPI_LockTexture(m_hTexture, &pBits, &nPitch, 0);
  // Without bits from the lock there is nowhere to write; the next update tries again.
  if (pBits == nullptr) return;
  // The buffer's row 0 becomes the texture's bottom row. The rows go in the buffer's order, so
  // the texture is written bottom to top: its top rows, which the mip filter reads first, are
  // then the ones the cache still holds, and so are the bottom rows it read last the time
  // before, which are written first.
  auto* pTop = static_cast<BYTE*>(pBits);
  const BYTE* pSource = reinterpret_cast<const BYTE*>(m_pPixels);
  for (DWORD r = m_nHeight; r-- > 0;) {
    std::memcpy(pTop + static_cast<std::ptrdiff_t>(r) * nPitch,
                pSource + static_cast<std::size_t>(m_nHeight - 1u - r) * m_nPitch, m_nPitch);
  }
  vex3DAPI_UnlockTexture(m_hTexture, 0);

  if (m_nMipmaps != 0) {
    D3DXFilterTexture(vex3DAPI_GetTextureInterface(m_hTexture), nullptr, 0, D3DX_FILTER_BOX);
  }
}
