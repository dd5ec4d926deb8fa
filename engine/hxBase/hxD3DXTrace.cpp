// The hooks a host hands a module's D3DX: a D3DX call becomes the heading of the texture
// calls it made, so a reader sees which locks and unlocks the filter did.
#include <d3dx8.h>

#include <string>

#include "hxTrace.h"
#include "hxTraceNames.h"

void hxTrace_D3DXFilterBegin() {
  if (hxTrace_On()) hxTrace_BeginGroup();
}

void hxTrace_D3DXFilterEnd(const void* pTexture, const void* pPalette, UINT SrcLevel, DWORD Filter,
                           HRESULT hr) {
  if (!hxTrace_On()) return;
  const std::string sHeading =
      "# D3DXFilterTexture(" + hxTrace_PtrText(pTexture, hxTraceKind::kInterface) + ", " +
      hxTrace_PtrText(pPalette, hxTraceKind::kPointer) + ", " +
      (SrcLevel == D3DX_DEFAULT ? std::string("D3DX_DEFAULT") : std::to_string(SrcLevel)) + ", " +
      hxTrace_NameText(Filter, g_hxTraceD3DXFilter) +
      ") = " + hxTrace_NameText(hr, g_hxTraceHResult);
  hxTrace_EndGroup(sHeading.c_str());
}
