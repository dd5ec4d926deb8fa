// The interface every effect presents to the host, and the state all effects of a module
// share: the live-instance count, the host's time and its lightmap handle.
#pragma once

#include <cstddef>

#include <windows.h>

#include "vexEffectExport.h"

// The host drives an effect in this order, from one thread:
//   1. CreateEffect(), then Create(params) once. A non-zero result leaves the effect good
//      only for destruction; a second Create, after a failure as after a success, fails and
//      changes nothing, so a retry takes a new effect.
//   2. SetGlobalTime(t) on any effect whenever the host's clock advances.
//   3. For each batch drawn with the effect: PrepareForRender(), Draw(...) one or more times,
//      RestoreAfterRender().
//   4. delete, through the virtual destructor.
// Effect objects live in tracked memory and are never copied.
class VEX_EFFECT_API vexaBaseEffect {
 public:
  vexaBaseEffect();
  virtual ~vexaBaseEffect();

  vexaBaseEffect(const vexaBaseEffect&) = delete;
  vexaBaseEffect& operator=(const vexaBaseEffect&) = delete;

  // Number of effect objects of this module alive now, whether or not Create succeeded.
  virtual int GetNumInst();
  // Stores the host's lightmap handle for every effect of the module. Not owned.
  virtual void SetLightmap(void* hLightmap);
  // Stores the host's time for every effect of the module.
  virtual void SetGlobalTime(float fTime);
  // Configures the effect from its parameter text (one "key = value;" per line). 0 when the
  // effect is ready to render, E_FAIL otherwise. The text stays the caller's.
  virtual LONG Create(char* pParams);
  // Sets up render state for a batch. 0 on success.
  virtual LONG PrepareForRender();
  // Puts back what PrepareForRender changed that the host relies on.
  virtual void RestoreAfterRender();
  virtual void LoadSpecific();
  // Non-zero when geometry drawn with the effect may be fogged.
  virtual int IsFogFriendly();
  // Draws the host's current vertex (and, with nNumIndices non-zero, index) source as a
  // triangle list. Returns the device's result.
  virtual LONG Draw(DWORD nStart, DWORD nNumVertices, DWORD nStartIndex, DWORD nNumIndices) = 0;

  // Effects come from tracked memory. The sited form names the caller's source position as the
  // allocation site; both return null (and construct nothing) when the heap is exhausted.
  static void* operator new(std::size_t nSize, const char* pFile, int nLine) noexcept;
  static void* operator new(std::size_t nSize) noexcept;
  static void operator delete(void* pBlock) noexcept;
  static void operator delete(void* pBlock, const char* pFile, int nLine) noexcept;

 protected:
  static void* m_hLightmap;
  static float m_fGlobalTime;

 private:
  static int m_nNumInsts;
};

extern "C" {
// The module's factory: a new effect owned by the caller, or null when none could be made.
VEX_EFFECT_API vexaBaseEffect* CreateEffect();
// 0: the module places no requirement of its own on the host's device.
VEX_EFFECT_API LONG ValidateDevice();

// Optional entry points; a host must work without them.
// The keys Create reads, one line each, separated by line feeds, each line four fields
// separated by tabs: KEY GETTER ROLE HELP. GETTER says how the value is read: string, int
// (a 32-bit atoi, held at INT_MAX or INT_MIN), long (hexadecimal after "0x", else a 32-bit
// atol) or float (decimal as msvcrt's atof, rounded once to a float). ROLE is "-", or
// "palette" for the key whose value is "FILE N", "speed" for the update rate, "width" and
// "height" for the keys that set the texture's size. HELP is one
// line with the default and the rule. Static text of the module, valid while it is loaded.
VEX_EFFECT_API const char* DescribeParameters();
// Why the module's most recent Create failed, as one line; "" when it succeeded or none has
// run. The text is the module's and stays valid until the next Create.
VEX_EFFECT_API const char* GetLastFailure();
// A tracing host's two functions, which the module's D3DX calls as each of its calls starts
// and ends, so that the host can name the texture calls D3DX makes (null, null: no more).
// The second gets the D3DX call's texture, palette, source level, filter and result.
VEX_EFFECT_API void SetD3DXTraceHooks(void (*pBegin)(),
                                      void (*pEnd)(const void*, const void*, UINT, DWORD, HRESULT));
// After how many image updates an effect's texture repeats exactly, whatever its parameters:
// the length of a seamless loop. 0 when it never repeats or the module cannot say.
VEX_EFFECT_API UINT GetAnimationPeriod();
}

// The entry points' types, for hosts that look them up by name.
typedef vexaBaseEffect* (*vexCreateEffectFn)();
typedef LONG (*vexValidateDeviceFn)();
typedef const char* (*vexDescribeParametersFn)();
typedef const char* (*vexGetLastFailureFn)();
typedef void (*vexSetD3DXTraceHooksFn)(void (*)(),
                                       void (*)(const void*, const void*, UINT, DWORD, HRESULT));
typedef UINT (*vexGetAnimationPeriodFn)();
