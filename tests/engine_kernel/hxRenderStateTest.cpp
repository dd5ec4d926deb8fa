// The recorded render and texture-stage state, and the device the 3D interface hands out.
#include <sstream>

#include "hxKernelTestFixture.h"
#include "hxRecordingDevice.h"
#include "hxTracedDevice.h"

// Sets render and stage state through the 3D interface and the device, then reads it back from
// hxKernel_GetRenderState. States are compared as text made by the Describe functions, so that a
// failure prints all the fields together. ExpectStage and ExpectDefaultStage check one stage
// completely, which also catches a setter that touches a field it should leave alone. The device
// tests cover the built-in recorder, which keeps a list of calls, and a host device that takes its
// place until it is cleared or the kernel is reset.
class hxKernelState : public hxKernelTest {};

namespace {

// The texture is printed as an address, so two descriptions match only if the same handle is
// bound. A field added to the stage state has to be added here too, or the comparisons will not
// notice it.
std::string Describe(const hxStageState& s) {
  std::ostringstream out;
  out << "colour " << s.nColorOp << "(" << s.nColorArg1 << ", " << s.nColorArg2 << ") alpha "
      << s.nAlphaOp << "(" << s.nAlphaArg1 << ", " << s.nAlphaArg2 << ") filters " << s.nMinFilter
      << "/" << s.nMagFilter << "/" << s.nMipFilter << " texture " << s.hTexture;
  return out.str();
}

std::string Describe(const hxRenderState& r) {
  std::ostringstream out;
  out << "blend " << r.bAlphaBlendEnabled << " " << r.nSrcBlend << "/" << r.nDestBlend << " shader "
      << r.nPixelShader;
  for (DWORD i = 0; i < hxMaxTextureStages; ++i)
    out << "\n stage " << i << ": " << Describe(r.aStages[i]);
  return out.str();
}

// Every field of one stage, so that a mix-up of two positions shows.
void ExpectStage(DWORD nStage, DWORD nColorArg1, DWORD nColorArg2, DWORD nColorOp, DWORD nAlphaArg1,
                 DWORD nAlphaArg2, DWORD nAlphaOp, DWORD nMin, DWORD nMag, DWORD nMip,
                 void* hTexture) {
  const hxStageState& s = hxKernel_GetRenderState().aStages[nStage];
  // The expected stage is filled by field name, since the parameter order here (arguments before
  // operation) differs from the order in which Describe prints them.
  hxStageState expected;
  expected.nColorArg1 = nColorArg1;
  expected.nColorArg2 = nColorArg2;
  expected.nColorOp = nColorOp;
  expected.nAlphaArg1 = nAlphaArg1;
  expected.nAlphaArg2 = nAlphaArg2;
  expected.nAlphaOp = nAlphaOp;
  expected.nMinFilter = nMin;
  expected.nMagFilter = nMag;
  expected.nMipFilter = nMip;
  expected.hTexture = hTexture;
  EXPECT_EQ(Describe(s), Describe(expected)) << "stage " << nStage;
}

// Stage 0 starts active, with modulated colour and alpha taken from the first argument. The later
// stages start disabled, and the arguments and filters are the same throughout.
void ExpectDefaultStage(DWORD nStage) {
  if (nStage == 0) {
    ExpectStage(0, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT,
                D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, nullptr);
  } else {
    ExpectStage(nStage, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT,
                D3DTOP_DISABLE, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, nullptr);
  }
}

// A host device whose shader switch can be made to fail.
class hxTestDevice final : public hxTracedDevice {
 public:
  HRESULT m_hrShader = D3D_OK;
  int m_nDraws = 0;

 protected:
  // Calls made through the public interface arrive in these protected hooks. This one records
  // nothing itself: the test sets the result and then checks whether the kernel state followed.
  HRESULT DoSetPixelShader(DWORD) override { return m_hrShader; }
  HRESULT DoDrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override {
    ++m_nDraws;
    return D3D_OK;
  }
  HRESULT DoDrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT) override {
    ++m_nDraws;
    return D3D_OK;
  }
};

}  // namespace

TEST_F(hxKernelState, StartsWithDirect3DDefaults) {
  const hxRenderState& r = hxKernel_GetRenderState();
  EXPECT_FALSE(r.bAlphaBlendEnabled);
  EXPECT_EQ(r.nSrcBlend, static_cast<DWORD>(D3DBLEND_ONE));
  EXPECT_EQ(r.nDestBlend, static_cast<DWORD>(D3DBLEND_ZERO));
  EXPECT_EQ(r.nPixelShader, 0u);
  for (DWORD i = 0; i < hxMaxTextureStages; ++i) ExpectDefaultStage(i);
}

TEST_F(hxKernelState, BlendSettersRecordTheirValues) {
  struct Case {
    int bEnabled;
    bool bExpected;
  };
  // Any nonzero value enables blending, including -1. The reset in each round brings the state
  // back to disabled; without it, -1 would pass even if ignored, because 5 had already enabled it.
  for (const Case c : {Case{1, true}, Case{0, false}, Case{5, true}, Case{-1, true}}) {
    hxKernel_Reset();
    EXPECT_GE(vex3DAPI_SetAlphaBlendEnabled(c.bEnabled), 0);
    EXPECT_EQ(hxKernel_GetRenderState().bAlphaBlendEnabled, c.bExpected) << "set " << c.bEnabled;
  }
  EXPECT_GE(vex3DAPI_SetupBlending(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA), 0);
  EXPECT_EQ(hxKernel_GetRenderState().nSrcBlend, static_cast<DWORD>(D3DBLEND_SRCALPHA));
  EXPECT_EQ(hxKernel_GetRenderState().nDestBlend, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
}

TEST_F(hxKernelState, StageSettersChangeOnlyTheirStageAndFields) {
  void* hTexture = MakeTexture(4, 4, 0);
  // Six different values, so that any two swapped arguments show.
  ASSERT_GE(vex3DAPI_SetupShading(3, 10, 11, 12, 13, 14, 15), 0);
  // The filters and the texture still have their defaults here, so the shading call changed
  // nothing but its six fields.
  ExpectStage(3, 10, 11, 12, 13, 14, 15, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, nullptr);

  // The order is min, mag, mip.
  ASSERT_GE(vex3DAPI_SetTexFiltering(3, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTEXF_ANISOTROPIC), 0);
  ExpectStage(3, 10, 11, 12, 13, 14, 15, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTEXF_ANISOTROPIC,
              nullptr);

  ASSERT_GE(vex3DAPI_SetTexture(3, hTexture), 0);
  ExpectStage(3, 10, 11, 12, 13, 14, 15, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTEXF_ANISOTROPIC,
              hTexture);

  // The neighbours must still be at their defaults after all three setters have run on stage 3.
  for (DWORD i = 0; i < hxMaxTextureStages; ++i) {
    if (i != 3) ExpectDefaultStage(i);
  }

  // Null is a valid argument and means unbinding, so the call succeeds.
  ASSERT_GE(vex3DAPI_SetTexture(3, nullptr), 0);
  EXPECT_EQ(hxKernel_GetRenderState().aStages[3].hTexture, nullptr);
}

TEST_F(hxKernelState, LastStageWorksAndStagesBeyondFail) {
  void* hTexture = MakeTexture(4, 4, 0);
  // Stage 7 is the last one: the stages count from 0, and 8 is the first to be refused below.
  EXPECT_GE(vex3DAPI_SetupShading(7, 2, 0, 2, 2, 0, 2), 0);
  EXPECT_GE(vex3DAPI_SetTexFiltering(7, 2, 2, 2), 0);
  EXPECT_GE(vex3DAPI_SetTexture(7, hTexture), 0);

  // This has to be a copy in text form. The getter returns a reference to the live state, which
  // would change along with it and hide a difference.
  const std::string sBefore = Describe(hxKernel_GetRenderState());
  // The two large values are negative when read as signed numbers, so a signed check against the
  // upper bound alone would let them through and index before the array.
  for (DWORD nStage : {8u, 9u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_LT(vex3DAPI_SetupShading(nStage, 1, 1, 1, 1, 1, 1), 0) << "stage " << nStage;
    EXPECT_LT(vex3DAPI_SetTexFiltering(nStage, 3, 3, 3), 0) << "stage " << nStage;
    EXPECT_LT(vex3DAPI_SetTexture(nStage, hTexture), 0) << "stage " << nStage;
    // Unbinding is refused as well: a null texture does not excuse a bad stage.
    EXPECT_LT(vex3DAPI_SetTexture(nStage, nullptr), 0) << "stage " << nStage;
  }
  EXPECT_EQ(Describe(hxKernel_GetRenderState()), sBefore);
}

TEST_F(hxKernelState, DestroyingABoundTextureUnbindsIt) {
  void* hTexture = MakeTexture(4, 4, 0);
  void* hKept = MakeTexture(4, 4, 0);
  // One texture sits on two stages, so stopping at the first match on destruction would leave a
  // dangling handle on stage 5. The other texture on stage 2 shows that unrelated bindings stay.
  ASSERT_GE(vex3DAPI_SetTexture(0, hTexture), 0);
  ASSERT_GE(vex3DAPI_SetTexture(5, hTexture), 0);
  ASSERT_GE(vex3DAPI_SetTexture(2, hKept), 0);
  vex3DAPI_DestroyTexture(&hTexture);
  EXPECT_EQ(hxKernel_GetRenderState().aStages[0].hTexture, nullptr);
  EXPECT_EQ(hxKernel_GetRenderState().aStages[5].hTexture, nullptr);
  EXPECT_EQ(hxKernel_GetRenderState().aStages[2].hTexture, hKept);
}

TEST_F(hxKernelState, ResetRestoresTheDefaults) {
  void* hTexture = MakeTexture(4, 4, 0);
  // Each kind of setter is used once, so that a part of the state left out of the reset shows up
  // in the final comparison.
  vex3DAPI_SetAlphaBlendEnabled(1);
  vex3DAPI_SetupBlending(5, 6);
  vex3DAPI_SetupShading(0, 2, 0, 2, 2, 0, 2);
  vex3DAPI_SetTexFiltering(1, 2, 2, 2);
  vex3DAPI_SetTexture(0, hTexture);
  vex3DAPI_GetDevice()->SetPixelShader(3);
  hxKernel_Reset();
  EXPECT_EQ(Describe(hxKernel_GetRenderState()), Describe(hxRenderState()));
}

TEST_F(hxKernelState, RecordingDeviceRecordsEveryCall) {
  IDirect3DDevice8* pDevice = vex3DAPI_GetDevice();
  hxRecordingDevice& recorder = hxKernel_GetRecordingDevice();
  // The device handed out by default is the recorder itself, so calls made through pDevice can be
  // read back from recorder.
  ASSERT_EQ(pDevice, static_cast<IDirect3DDevice8*>(&recorder));
  EXPECT_EQ(pDevice->SetPixelShader(7), D3D_OK);
  EXPECT_EQ(hxKernel_GetRenderState().nPixelShader, 7u);
  EXPECT_EQ(pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 3, 2), D3D_OK);
  EXPECT_EQ(pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 4, 6, 2), D3D_OK);
  EXPECT_EQ(pDevice->SetPixelShader(0), D3D_OK);
  EXPECT_EQ(hxKernel_GetRenderState().nPixelShader, 0u);

  struct Expected {
    const char* pName;
    std::vector<long long> aArgs;
  };
  // Arguments are recorded in call order, with the primitive type first as a number: the leading 4
  // is D3DPT_TRIANGLELIST.
  const Expected aExpected[] = {
      {"SetPixelShader", {7}},
      {"DrawPrimitive", {4, 3, 2}},
      {"DrawIndexedPrimitive", {4, 1, 4, 6, 2}},
      {"SetPixelShader", {0}},
  };
  const std::vector<hxDeviceCall>& aCalls = recorder.Calls();
  // The loop runs over the recorded calls but also indexes the expected ones, so a different
  // length must stop the test here.
  ASSERT_EQ(aCalls.size(), std::size(aExpected));
  for (std::size_t i = 0; i < aCalls.size(); ++i) {
    EXPECT_EQ(aCalls[i].sName, aExpected[i].pName) << "call " << i;
    EXPECT_EQ(aCalls[i].aArgs, aExpected[i].aArgs) << "call " << i;
  }
  // The reset empties the recorder's list, and the reference taken at the start is still used
  // afterwards.
  hxKernel_Reset();
  EXPECT_TRUE(recorder.Calls().empty()) << recorder.Calls().size() << " calls left after reset";
}

TEST_F(hxKernelState, HostDeviceReplacesTheRecorderUntilCleared) {
  hxTestDevice device;
  hxKernel_SetDevice(&device);
  ASSERT_EQ(vex3DAPI_GetDevice(), static_cast<IDirect3DDevice8*>(&device));
  vex3DAPI_GetDevice()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
  EXPECT_EQ(device.m_nDraws, 1);
  // While a host device is set, the recorder sees none of the draws.
  EXPECT_TRUE(hxKernel_GetRecordingDevice().Calls().empty());

  // The shader is recorded in the kernel state even though a host device handles the call.
  EXPECT_EQ(vex3DAPI_GetDevice()->SetPixelShader(4), D3D_OK);
  EXPECT_EQ(hxKernel_GetRenderState().nPixelShader, 4u);
  // From now on the device refuses the switch. The state must keep 4, the last shader that was
  // accepted, and not take 9.
  device.m_hrShader = D3DERR_INVALIDCALL;
  EXPECT_EQ(vex3DAPI_GetDevice()->SetPixelShader(9), D3DERR_INVALIDCALL);
  EXPECT_EQ(hxKernel_GetRenderState().nPixelShader, 4u) << "a refused shader was recorded";

  hxKernel_SetDevice(nullptr);
  EXPECT_EQ(vex3DAPI_GetDevice(), static_cast<IDirect3DDevice8*>(&hxKernel_GetRecordingDevice()));

  hxKernel_SetDevice(&device);
  // The device lives on this test's stack and is gone before TearDown runs, so the kernel must let
  // go of it here. The check below shows that a reset does this without a separate call to clear
  // the device.
  hxKernel_Reset();
  EXPECT_EQ(vex3DAPI_GetDevice(), static_cast<IDirect3DDevice8*>(&hxKernel_GetRecordingDevice()));
}
