// The host calls of one batch of the plasma effect as the trace writes them, without the
// device look-ups between them: PrepareForRender's state, the draws, RestoreAfterRender's.
// The in-process render test and vexhost's trace test expect the same batch.
#pragma once

#include <string>
#include <vector>

namespace vextest {

// sTexture is the texture's handle as the trace prints it.
inline std::vector<std::string> PlasmaBatchCalls(const std::string& sTexture,
                                                 const std::vector<std::string>& aDraws = {}) {
  std::vector<std::string> aCalls = {
      "vex3DAPI_SetAlphaBlendEnabled(1) = 0",
      "vex3DAPI_SetupBlending(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA) = 0",
      "vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, "
      "D3DTA_DIFFUSE, D3DTOP_SELECTARG1) = 0",
      "vex3DAPI_SetupShading(1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, "
      "D3DTA_DIFFUSE, D3DTOP_DISABLE) = 0",
      "vex3DAPI_SetTexFiltering(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR) = 0",
      "vex3DAPI_SetTexture(0, " + sTexture + ") = 0",
      "IDirect3DDevice8::SetPixelShader(0) = D3D_OK",
  };
  aCalls.insert(aCalls.end(), aDraws.begin(), aDraws.end());
  aCalls.insert(
      aCalls.end(),
      {
          "vex3DAPI_SetTexture(0, null) = 0",
          "vex3DAPI_SetTexFiltering(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT) = 0",
          "vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, "
          "D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE) = 0",
      });
  return aCalls;
}

}  // namespace vextest
