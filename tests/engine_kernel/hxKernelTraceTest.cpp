// The trace lines of module-facing calls: one per call, exact text, none for host controls.
#include "hxKernelTestFixture.h"

class hxKernelTrace : public hxKernelTest {};

TEST_F(hxKernelTrace, StateAndConsoleCallsWriteOneLineEach) {
  CollectTrace();
  vexConsole_ExecuteString("Kernel:ShowFPS 1");
  vexConsole_ExecuteString("Kernel:Nope \"x\"");
  vexConsole_ExecuteString(nullptr);
  vex3DAPI_SetAlphaBlendEnabled(1);
  vex3DAPI_SetupBlending(5, 6);
  vex3DAPI_SetupShading(0, 2, 0, 2, 2, 0, 2);
  vex3DAPI_SetTexFiltering(9, 2, 2, 1);
  vex3DAPI_SetTexture(0, nullptr);
  IDirect3DDevice8* pDevice = vex3DAPI_GetDevice();
  pDevice->SetPixelShader(0);
  pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2);

  const std::vector<std::string> aExpected = {
      "vexConsole_ExecuteString(\"Kernel:ShowFPS 1\") = 0",
      "vexConsole_ExecuteString(\"Kernel:Nope \\\"x\\\"\") = -1",
      "vexConsole_ExecuteString(null) = -1",
      "vex3DAPI_SetAlphaBlendEnabled(1) = 0",
      "vex3DAPI_SetupBlending(5, 6) = 0",
      "vex3DAPI_SetupShading(0, 2, 0, 2, 2, 0, 2) = 0",
      "vex3DAPI_SetTexFiltering(9, 2, 2, 1) = -2147467259",
      "vex3DAPI_SetTexture(0, null) = 0",
      "vex3DAPI_GetDevice() = " + PtrText(pDevice),
      "IDirect3DDevice8::SetPixelShader(0) = 0",
      "IDirect3DDevice8::DrawPrimitive(4, 0, 2) = 0",
      "IDirect3DDevice8::DrawIndexedPrimitive(4, 0, 4, 0, 2) = 0",
  };
  EXPECT_EQ(m_aLines, aExpected);
}

TEST_F(hxKernelTrace, TextureCallsShowHandlesAndWhatWasWritten) {
  CollectTrace();
  char aFormat[] = "a8r8g8b8";
  char aBad[] = "r5g6b5";
  void* hTexture = nullptr;
  vex3DAPI_CreateTextureFromMemory(16, 4, aFormat, 1, &hTexture, 1, nullptr, nullptr, 0);
  void* hFailed = nullptr;
  vex3DAPI_CreateTextureFromMemory(16, 4, aBad, 1, &hFailed, 0, nullptr, nullptr, 0);
  const std::string sHandle = PtrText(hTexture);
  void* pBits = nullptr;
  LONG nPitch = 0;
  vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0);
  vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0);
  vex3DAPI_UnlockTexture(hTexture, 0);
  IDirect3DTexture8* pNative = vex3DAPI_GetTextureInterface(hTexture);
  vex3DAPI_GetTextureInterface(nullptr);
  void* hCopy = hTexture;
  vex3DAPI_DestroyTexture(&hCopy);

  const std::vector<std::string> aExpected = {
      "vex3DAPI_CreateTextureFromMemory(16, 4, \"a8r8g8b8\", 1, &" + sHandle +
          ", 1, null, null, 0) = 0",
      "vex3DAPI_CreateTextureFromMemory(16, 4, \"r5g6b5\", 1, &null, 0, null, null, 0) = "
      "-2147467259",
      "vex3DAPI_LockTexture(" + sHandle + ", &bits, &64, 0) = 0",
      "vex3DAPI_LockTexture(" + sHandle + ", &?, &?, 0) = -2147467259",
      "vex3DAPI_UnlockTexture(" + sHandle + ", 0) = 0",
      "vex3DAPI_GetTextureInterface(" + sHandle + ") = " + PtrText(pNative),
      "vex3DAPI_GetTextureInterface(null) = null",
      "vex3DAPI_DestroyTexture(&" + sHandle + ") = 0",
  };
  EXPECT_EQ(m_aLines, aExpected);
}

TEST_F(hxKernelTrace, NativeTextureCallsAreTracedButTheHostsOwnAreNot) {
  void* hTexture = MakeTexture(8, 2, 1);
  IDirect3DTexture8* pNative = vex3DAPI_GetTextureInterface(hTexture);
  hxTexture* pTexture = hxKernel_TextureFromHandle(hTexture);
  CollectTrace();
  pNative->GetType();
  pNative->GetLevelCount();
  D3DSURFACE_DESC desc{};
  pNative->GetLevelDesc(1, &desc);
  pNative->GetLevelDesc(4, &desc);
  D3DLOCKED_RECT locked{};
  const RECT rect = {1, 0, 3, 1};
  pNative->LockRect(1, &locked, &rect, 0);
  pNative->UnlockRect(1);
  pNative->UnlockRect(1);
  pNative->LockRect(2, nullptr, nullptr, 0);

  // Host-side work: none of it may reach the trace.
  pTexture->Lock(0, &locked, nullptr);
  pTexture->Unlock(0);
  pTexture->Describe(0, &desc);
  hxKernel_GetRenderState();
  hxKernel_SetShowFPS(1);
  hxConsole_Register("Test:Quiet", [](const std::vector<std::string>&) { return LONG{0}; });
  hxConsole_History();
  hxKernel_LiveTextureCount();

  const std::vector<std::string> aExpected = {
      "IDirect3DTexture8::GetType() = 3",
      "IDirect3DTexture8::GetLevelCount() = 4",
      "IDirect3DTexture8::GetLevelDesc(1, &{4, 1}) = 0",
      "IDirect3DTexture8::GetLevelDesc(4, &?) = -2005530516",
      "IDirect3DTexture8::LockRect(1, &{16}, {1, 0, 3, 1}, 0) = 0",
      "IDirect3DTexture8::UnlockRect(1) = 0",
      "IDirect3DTexture8::UnlockRect(1) = -2005530516",
      "IDirect3DTexture8::LockRect(2, null, null, 0) = -2005530516",
  };
  EXPECT_EQ(m_aLines, aExpected);
}

TEST_F(hxKernelTrace, HostLockOfTheTopLevelWritesOnlyItsOwnLine) {
  void* hTexture = MakeTexture(4, 4, 0);
  CollectTrace();
  void* pBits = nullptr;
  LONG nPitch = 0;
  vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0);
  vex3DAPI_UnlockTexture(hTexture, 0);
  ASSERT_EQ(m_aLines.size(), 2u) << "first line: " << (m_aLines.empty() ? "" : m_aLines[0]);
  EXPECT_EQ(m_aLines[0].rfind("vex3DAPI_LockTexture(", 0), 0u) << m_aLines[0];
  EXPECT_EQ(m_aLines[1].rfind("vex3DAPI_UnlockTexture(", 0), 0u) << m_aLines[1];
}
