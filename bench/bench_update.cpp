// An image update at 1024 x 1024 against a memcpy of its top level: the box mip chain alone,
// the plasma frame alone, and whole updates through the effect with and without mip levels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <d3dx8.h>

#include "hxKernel.h"
#include "hxKernelControl.h"
#include "hxRecordingDevice.h"
#include "hxTexture.h"
#include "vexBenchEffect.h"
#include "vexBenchSideBySide.h"

namespace {

constexpr DWORD kSide = 1024;
constexpr std::size_t kTopBytes = std::size_t{kSide} * kSide * 4;

// Each case against the floor and a memcpy of level 0's bytes, timed in shuffled turns on the
// same destination (vexBenchSideBySide.h). pDest is the buffer the case writes first, or for
// the mip chain the level it reads; pSource holds what memcpy copies there.
template <class TWork>
void RunSideBySide(benchmark::State& state, void* pDest, const void* pSource, bool bRestore,
                   TWork work) {
  vexBenchSides sides;
  sides.pDest = static_cast<unsigned char*>(pDest);
  sides.pSource = static_cast<const unsigned char*>(pSource);
  sides.nBytes = kTopBytes;
  sides.bRestore = bRestore;
  vexBenchSideBySide(state, sides, work);
}

std::vector<DWORD> RandomTexels(std::size_t nCount) {
  std::mt19937 random(1024);
  std::vector<DWORD> aTexels(nCount);
  for (DWORD& nTexel : aTexels) nTexel = static_cast<DWORD>(random());
  return aTexels;
}

// The method itself: the baseline's own memcpy as the case should come out at 1.
void BM_MemcpyLevel0(benchmark::State& state) {
  const std::vector<DWORD> aFrom = RandomTexels(std::size_t{kSide} * kSide);
  std::vector<DWORD> aTo(aFrom.size());
  RunSideBySide(state, aTo.data(), aFrom.data(), false, [&] {
    std::memcpy(aTo.data(), aFrom.data(), kTopBytes);
    benchmark::DoNotOptimize(aTo.data());
  });
}
BENCHMARK(BM_MemcpyLevel0)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every level below the top rebuilt from a random top level. The baselines write the top level;
// it gets its random texels back before each of the chain's turns.
void BM_MipChain(benchmark::State& state) {
  auto pTexture = hxTexture::Create(kSide, kSide, true);
  const std::vector<DWORD> aTop = RandomTexels(std::size_t{kSide} * kSide);
  std::memcpy(pTexture->LevelPixels(0), aTop.data(), kTopBytes);
  HRESULT hr = D3D_OK;
  RunSideBySide(state, pTexture->LevelPixels(0), aTop.data(), true,
                [&] { hr |= D3DXFilterTexture(pTexture.get(), nullptr, 0, D3DX_FILTER_BOX); });
  if (hr != D3D_OK) state.SkipWithError("D3DXFilterTexture failed");
}
BENCHMARK(BM_MipChain)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One plasma frame into the effect's buffer: the part of an update that is not the upload.
void BM_Animate(benchmark::State& state) {
  CPlasmaRoutine plasma;
  DWORD aColours[256];
  for (DWORD k = 0; k < 256; ++k) aColours[k] = 0x80000000u | (k * 0x010101u);
  plasma.SetPalette(reinterpret_cast<unsigned char*>(aColours));
  plasma.m_nWidth = plasma.m_nHeight = kSide;
  plasma.m_nWidthShift = plasma.m_nHeightShift = 10;
  if (plasma.InitPlasma() != 1) {
    state.SkipWithError("InitPlasma failed");
    return;
  }
  std::vector<DWORD> aPixels(std::size_t{kSide} * kSide);
  RunSideBySide(state, aPixels.data(), nullptr, false, [&] {
    plasma.Animate(aPixels.data());
    benchmark::DoNotOptimize(aPixels.data());
  });
}
BENCHMARK(BM_Animate)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The part of an update that follows the frame, made as RenderTexture makes it: the host's
// lock, one memcpy per row with the rows upside down, the unlock and, with mip levels, the
// box filter. Its destination is the texture's top level; against memcpy it shows what the
// flip costs; with mip levels it is the chain as an update meets it, right after the top level
// was written.
void BM_Upload(benchmark::State& state) {
  hxKernel_Reset();
  const bool bMipmaps = state.range(0) != 0;
  char aFormat[] = "a8r8g8b8";
  void* hTexture = nullptr;
  if (vex3DAPI_CreateTextureFromMemory(kSide, kSide, aFormat, 1, &hTexture, bMipmaps ? 1 : 0,
                                       nullptr, nullptr, 0) < 0) {
    state.SkipWithError("texture creation failed");
    return;
  }
  const std::vector<DWORD> aPixels = RandomTexels(std::size_t{kSide} * kSide);
  const DWORD nRowBytes = kSide * 4;
  void* pLevel0 = nullptr;
  LONG nLevel0Pitch = 0;
  if (vex3DAPI_LockTexture(hTexture, &pLevel0, &nLevel0Pitch, 0) < 0 || pLevel0 == nullptr ||
      nLevel0Pitch != static_cast<LONG>(nRowBytes) || vex3DAPI_UnlockTexture(hTexture, 0) < 0) {
    state.SkipWithError("the top level is not one run of rows");
    hxKernel_Reset();
    return;
  }
  long long nFailures = 0;
  RunSideBySide(state, pLevel0, aPixels.data(), false, [&] {
    void* pBits = nullptr;
    LONG nPitch = 0;
    nFailures += vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0) < 0;
    auto* pTop = static_cast<BYTE*>(pBits);
    const auto* pSource = reinterpret_cast<const BYTE*>(aPixels.data());
    for (DWORD r = 0; pTop != nullptr && r < kSide; ++r) {
      std::memcpy(pTop + static_cast<std::ptrdiff_t>(r) * nPitch,
                  pSource + static_cast<std::size_t>(kSide - 1u - r) * nRowBytes, nRowBytes);
    }
    nFailures += vex3DAPI_UnlockTexture(hTexture, 0) < 0;
    if (bMipmaps) {
      nFailures += D3DXFilterTexture(vex3DAPI_GetTextureInterface(hTexture), nullptr, 0,
                                     D3DX_FILTER_BOX) != D3D_OK;
    }
  });
  if (nFailures != 0) state.SkipWithError("lock, unlock or filter failed");
  hxKernel_Reset();
}
BENCHMARK(BM_Upload)->ArgName("mipmaps")->Arg(0)->Arg(1)->UseManualTime()->Unit(
    benchmark::kMicrosecond);

// A whole update as a host makes it: PrepareForRender on the recording device with the time
// moved past the interval, so each call animates, uploads and (with mip levels) filters.
void BM_Update(benchmark::State& state) {
  hxKernel_Reset();
  const bool bMipmaps = state.range(0) != 0;
  vexaPlasmaEffect* pEffect =
      vexBenchEffect("width = " + std::to_string(kSide) + "\nheight = " + std::to_string(kSide) +
                     "\nspeed = 8\nmipmaps = " + (bMipmaps ? "1" : "0"));
  if (pEffect == nullptr) {
    state.SkipWithError("Create failed");
    return;
  }
  float fTime = 0.0f;
  unsigned nCalls = 0;
  // The frame buffer is what an update writes first (the generator draws into it).
  RunSideBySide(state, pEffect->m_pPixels, nullptr, false, [&] {
    // The interval is 0.25; a whole unit on makes every call an update.
    pEffect->SetGlobalTime(fTime += 1.0f);
    pEffect->PrepareForRender();
    // The recorder keeps every device call; it must not grow through the run.
    if ((++nCalls & 1023u) == 0) hxKernel_GetRecordingDevice().ClearCalls();
  });
  delete pEffect;
  hxKernel_Reset();
}
BENCHMARK(BM_Update)->ArgName("mipmaps")->Arg(0)->Arg(1)->UseManualTime()->Unit(
    benchmark::kMicrosecond);

}  // namespace
