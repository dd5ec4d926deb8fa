// An effect module written for vexhost's tests, to show the host works with any module: it
// draws the host's geometry in its diffuse colour, never switches the frame-rate display on,
// and with "leak" in its parameters keeps one tracked block forever; with "reject" its
// Create fails without touching a file; with "slow" its Create says so on standard error and
// then takes 3 s, so that a test can stop vexhost while it is setting up.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <d3d8.h>

#include "hxKernel.h"
#include "vexMemory.h"
#include "vexaBaseEffect.h"

namespace {

class vexTestLeakyEffect final : public vexaBaseEffect {
 public:
  LONG Create(char* pParams) override {
    if (std::strstr(pParams, "reject") != nullptr) return E_FAIL;
    if (std::strstr(pParams, "slow") != nullptr) {
      std::fputs("vexTestLeakyEffect: slow Create\n", stderr);
      std::fflush(stderr);
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    if (std::strstr(pParams, "leak") != nullptr && VEX_ALLOC(48) == nullptr) return E_FAIL;
    return 0;
  }
  LONG PrepareForRender() override {
    vex3DAPI_SetAlphaBlendEnabled(0);
    vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
                          D3DTA_DIFFUSE, D3DTOP_SELECTARG2);
    vex3DAPI_SetTexture(0, nullptr);
    return 0;
  }
  LONG Draw(DWORD nStart, DWORD nNumVertices, DWORD nStartIndex, DWORD nNumIndices) override {
    IDirect3DDevice8* pDevice = vex3DAPI_GetDevice();
    if (nNumIndices != 0) {
      return pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, nStart, nNumVertices, nStartIndex,
                                           nNumIndices / 3);
    }
    return pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, nStart, nNumVertices / 3);
  }
};

}  // namespace

extern "C" {
VEX_EFFECT_API vexaBaseEffect* CreateEffect() {
  return new (__FILE__, __LINE__) vexTestLeakyEffect;
}
}
