// The plasma effect object: factory, instance count, shared time, destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "vexHeapControl.h"
#include "vexMemory.h"
#include "vexPlasmaHost.h"
#include "vexTraceCapture.h"
#include "vexaPlasmaEffect.h"

namespace {

// Reads the class-wide state that only effects can see.
class ProbeEffect : public vexaBaseEffect {
 public:
  LONG Draw(DWORD, DWORD, DWORD, DWORD) override { return 0; }
  // Static, so a test can read the shared time without constructing a probe, which would itself
  // raise the instance count.
  static float Time() { return m_fGlobalTime; }
  static void* Lightmap() { return m_hLightmap; }
};

class EffectObject : public ::testing::Test {
 protected:
  // The tests compare live blocks, failed allocations and console lines with absolute numbers, so
  // each must start from a reset host.
  void SetUp() override { vextest::ResetPlasmaHost(); }
  // Zero disarms the heap. A failure still armed when a test stops early would otherwise hit an
  // allocation of a later test.
  void TearDown() override { vexHeap_FailAllocation(0); }

  // Adds 1 for each history line that matches exactly. The history accumulates within a test, so a
  // second destruction brings the result to 2, not back to 1.
  static int ShowFpsZeroCount() {
    int n = 0;
    for (const std::string& sLine : hxConsole_History()) n += sLine == "Kernel:ShowFPS 0";
    return n;
  }
};

}  // namespace

TEST_F(EffectObject, NewEffectDefaults) {
  vexaBaseEffect* pBase = CreateEffect();
  ASSERT_NE(pBase, nullptr);
  auto* pEffect = dynamic_cast<vexaPlasmaEffect*>(pBase);
  ASSERT_NE(pEffect, nullptr);
  EXPECT_EQ(pEffect->m_nWidth, 128u);
  EXPECT_EQ(pEffect->m_nHeight, 128u);
  EXPECT_EQ(pEffect->m_nMipmaps, 0);
  EXPECT_EQ(pEffect->m_hTexture, nullptr);
  EXPECT_EQ(pEffect->m_pPixels, nullptr);
  EXPECT_EQ(pEffect->m_nPitch, 0u);
  EXPECT_EQ(pEffect->m_fLastUpdate, 0.0f);
  // This is the value before any Create. A successful Create replaces it with 2 / speed, for
  // example 0.1 at speed 20.
  EXPECT_EQ(pEffect->m_fInterval, 100.0f);
  EXPECT_EQ(pEffect->m_Plasma.m_bInitialised, 0);
  EXPECT_EQ(pEffect->GetNumInst(), 1);
  EXPECT_EQ(ValidateDevice(), 0);
  EXPECT_TRUE(hxMemLeak_IsLive(pBase)) << "the effect must live in tracked memory";
  delete pBase;
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);
}

TEST_F(EffectObject, InstanceCountAndShowFpsOffAtEveryDestruction) {
  vexaBaseEffect* pFirst = CreateEffect();
  vexaBaseEffect* pSecond = CreateEffect();
  ASSERT_NE(pFirst, nullptr);
  ASSERT_NE(pSecond, nullptr);
  EXPECT_EQ(pFirst->GetNumInst(), 2);
  EXPECT_EQ(pSecond->GetNumInst(), 2);

  // Switched on first, so that the 0 read back after the delete can only come from the destructor.
  hxKernel_SetShowFPS(1);
  // Capture spans the delete alone, which makes the first captured line the first traced call of
  // the destruction.
  vextest::TraceCapture trace;
  delete pFirst;
  trace.Stop();
  const std::vector<std::string>& aTrace = trace.Lines();
  EXPECT_EQ(pSecond->GetNumInst(), 1);
  EXPECT_EQ(ShowFpsZeroCount(), 1) << "destroying one of two effects switches the display off";
  EXPECT_EQ(hxKernel_GetShowFPS(), 0);
  // An assertion, because front() on an empty vector is undefined.
  ASSERT_FALSE(aTrace.empty());
  EXPECT_EQ(aTrace.front(), "vexConsole_ExecuteString(\"Kernel:ShowFPS 0\") = 0");
  for (const std::string& sLine : aTrace) {
    EXPECT_EQ(sLine.find("vex3DAPI_DestroyTexture"), std::string::npos)
        << "an unconfigured effect destroys no texture: " << sLine;
  }

  delete pSecond;
  EXPECT_EQ(ShowFpsZeroCount(), 2);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);
}

TEST_F(EffectObject, TimeAndLightmapAreSharedByAllEffects) {
  vexaBaseEffect* pFirst = CreateEffect();
  vexaBaseEffect* pSecond = CreateEffect();
  ASSERT_NE(pFirst, nullptr);
  ASSERT_NE(pSecond, nullptr);
  pFirst->SetGlobalTime(5.0f);
  EXPECT_EQ(ProbeEffect::Time(), 5.0f);
  int nLightmap = 0;
  pSecond->SetLightmap(&nLightmap);
  EXPECT_EQ(ProbeEffect::Lightmap(), &nLightmap);
  // The shared values outlive both effects, and the lightmap points at a local of this test, so it
  // must be cleared before the test returns.
  pSecond->SetGlobalTime(0.0f);
  pSecond->SetLightmap(nullptr);
  delete pFirst;
  delete pSecond;
}

TEST_F(EffectObject, BaseBehaviour) {
  ProbeEffect* pProbe = new (__FILE__, __LINE__) ProbeEffect;
  ASSERT_NE(pProbe, nullptr);
  EXPECT_EQ(pProbe->GetNumInst(), 1);
  char aParams[] = "width = 64;";
  // The qualified name bypasses virtual dispatch, so the base version runs whatever a derived
  // class overrides. The cast matches the signed result: as a 32-bit LONG this E_FAIL code is
  // -2147467259.
  EXPECT_EQ(pProbe->vexaBaseEffect::Create(aParams), static_cast<LONG>(0x80004005u));
  EXPECT_EQ(pProbe->vexaBaseEffect::PrepareForRender(), 0);
  EXPECT_EQ(pProbe->vexaBaseEffect::IsFogFriendly(), 0);
  delete pProbe;
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);
}

TEST_F(EffectObject, FactoryFailsCleanlyWhenHeapIsExhausted) {
  const long nFailedBefore = hxMemLeak_FailedAllocCount();
  // Counts from here: 1 fails the very next allocation, which is the one for the effect object.
  vexHeap_FailAllocation(1);
  vexaBaseEffect* pEffect = CreateEffect();
  EXPECT_EQ(pEffect, nullptr);
  EXPECT_EQ(hxMemLeak_FailedAllocCount(), nFailedBefore + 1);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);
  EXPECT_EQ(ShowFpsZeroCount(), 0) << "nothing was constructed, so nothing was destroyed";

  vexaBaseEffect* pNext = CreateEffect();
  ASSERT_NE(pNext, nullptr) << "the failure fires once";
  EXPECT_EQ(pNext->GetNumInst(), 1) << "the failed call must not have counted an instance";
  EXPECT_NE(hxMemLeak_Report().find("effPlasma.cpp"), std::string::npos)
      << "the live effect is reported at the factory's site:\n"
      << hxMemLeak_Report();
  delete pNext;
}

TEST_F(EffectObject, TrackedAllocation) {
  // A null result for size 0 is not a failure: neither the live count nor the failed count moves,
  // unlike the exhausted heap at the end of this test.
  EXPECT_EQ(vexTrackedAlloc(0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << "size 0 reports nothing";
  EXPECT_EQ(hxMemLeak_FailedAllocCount(), 0);

  auto* pBlock = static_cast<unsigned char*>(VEX_ALLOC(4096));
  ASSERT_NE(pBlock, nullptr);
  // Stops at the first non-zero byte instead of reporting up to 4096 failures.
  for (int n = 0; n < 4096; ++n) ASSERT_EQ(pBlock[n], 0) << "byte " << n << " not zero";
  EXPECT_TRUE(hxMemLeak_IsLive(pBlock));
  EXPECT_NE(hxMemLeak_Report().find("test_effect_object.cpp"), std::string::npos);
  vexTrackedFree(pBlock);
  // Freeing null is accepted and must not count as an unknown free.
  vexTrackedFree(nullptr);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);
  EXPECT_EQ(hxMemLeak_UnknownFreeCount(), 0);

  vexHeap_FailAllocation(1);
  EXPECT_EQ(VEX_ALLOC(16), nullptr);
  EXPECT_EQ(hxMemLeak_FailedAllocCount(), 1);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);
}
