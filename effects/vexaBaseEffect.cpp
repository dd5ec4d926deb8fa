// Base behaviour of effects and the class-wide state of the module.
#include "vexaBaseEffect.h"

#include "vexMemory.h"

// Counts live effects through the constructor and destructor, keeps the lightmap handle and the
// time in statics shared by the effects, and supplies defaults for a derived effect to override.
// Create fails by default, so an effect that does not override it never becomes ready.
int vexaBaseEffect::m_nNumInsts = 0;
void* vexaBaseEffect::m_hLightmap = nullptr;
float vexaBaseEffect::m_fGlobalTime = 0.0f;

vexaBaseEffect::vexaBaseEffect() { ++m_nNumInsts; }

vexaBaseEffect::~vexaBaseEffect() { --m_nNumInsts; }

int vexaBaseEffect::GetNumInst() { return m_nNumInsts; }

void vexaBaseEffect::SetLightmap(void* hLightmap) { m_hLightmap = hLightmap; }

void vexaBaseEffect::SetGlobalTime(float fTime) { m_fGlobalTime = fTime; }

LONG vexaBaseEffect::Create(char* /*pParams*/) { return E_FAIL; }

LONG vexaBaseEffect::PrepareForRender() { return 0; }

void vexaBaseEffect::RestoreAfterRender() {}

void vexaBaseEffect::LoadSpecific() {}

int vexaBaseEffect::IsFogFriendly() { return 0; }

void* vexaBaseEffect::operator new(std::size_t nSize, const char* pFile, int nLine) noexcept {
  return vexTrackedAlloc(static_cast<DWORD>(nSize), pFile, nLine);
}

void* vexaBaseEffect::operator new(std::size_t nSize) noexcept {
  return operator new(nSize, __FILE__, __LINE__);
}

void vexaBaseEffect::operator delete(void* pBlock) noexcept { vexTrackedFree(pBlock); }

// The language calls this form only when a constructor throws after the sited operator new;
// without it that block would stay allocated.
void vexaBaseEffect::operator delete(void* pBlock, const char* /*pFile*/, int /*nLine*/) noexcept {
  vexTrackedFree(pBlock);
}
