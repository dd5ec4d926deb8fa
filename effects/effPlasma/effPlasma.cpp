// The module's entry points.
#include <vexD3DXTrace.h>

#include "vexLastFailure.h"
#include "vexaPlasmaEffect.h"

extern "C" {

VEX_EFFECT_API vexaBaseEffect* CreateEffect() {
  // The effect's operator new reports this file and line to the host's tracker and answers
  // null, constructing nothing, when the heap is exhausted.
  return new (__FILE__, __LINE__) vexaPlasmaEffect;
}

VEX_EFFECT_API LONG ValidateDevice() { return 0; }

// What vexaPlasmaEffect::Create reads, and how; its tests hold the two together.
VEX_EFFECT_API const char* DescribeParameters() {
  return "width\tlong\twidth\ttexture width in pixels, a power of two; default 128\n"
         "height\tlong\theight\ttexture height in pixels, a power of two; default 128\n"
         "mipmaps\tint\t-\tnon-zero for a full mip chain, filtered at every update; default 0\n"
         "speed\tfloat\tspeed\timage updates per two time units; default 100; 0 never updates\n"
         "PaletteFromFile\tstring\tpalette\trequired: FILE N, row N (from 1) of a 256-pixel-wide "
         "24-bit BMP or 24/32-bit TGA\n";
}

VEX_EFFECT_API const char* GetLastFailure() { return vexLastFailure::Text(); }

VEX_EFFECT_API void SetD3DXTraceHooks(void (*pBegin)(), void (*pEnd)(const void*, const void*, UINT,
                                                                     DWORD, HRESULT)) {
  vexD3DX_SetTraceHooks(pBegin, pEnd);
}

// Every phase of the generator is 8 bits wide and moves by a fixed step per update, so after
// 256 updates all of them, and the picture, are back where they started. Its tests check it.
VEX_EFFECT_API UINT GetAnimationPeriod() { return 256; }

}  // extern "C"
