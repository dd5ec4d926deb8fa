// The plasma effect as the benchmarks configure it: a grey ramp palette handed straight to the
// generator, so that no palette file takes part, then Create with the given text.
#pragma once

#include <string>

#include "vexaPlasmaEffect.h"

// A ready effect, or null (nothing left behind) when Create fails.
inline vexaPlasmaEffect* vexBenchEffect(std::string sParams) {
  auto* pEffect = static_cast<vexaPlasmaEffect*>(CreateEffect());
  if (pEffect == nullptr) return nullptr;
  DWORD aColours[256];
  for (DWORD k = 0; k < 256; ++k) aColours[k] = 0x80000000u | (k * 0x010101u);
  pEffect->m_Plasma.SetPalette(reinterpret_cast<unsigned char*>(aColours));
  if (pEffect->Create(&sParams[0]) != 0) {
    delete pEffect;
    return nullptr;
  }
  return pEffect;
}
