// The trace lines of module-facing calls: one per call, exact text, none for host controls;
// constants by name, stable ids, shortened paths and the held lines of a D3DX call.
#include <d3dx8.h>
#include <vexD3DXTrace.h>

#include "hxKernelTestFixture.h"
#include "hxTraceNames.h"

// Makes calls through the module-facing functions and interfaces, then compares the collected
// lines with the exact expected text. Tests on this fixture see plain addresses, built into the
// expectations with PtrText; those on the stable fixture further down see numbered ids and
// shortened paths instead. Objects that should not appear are made before CollectTrace, or their
// lines are cleared afterwards. Lines written between the begin and end of a D3DX filter call are
// held back until the group ends or the sink is removed.
class hxKernelTrace : public hxKernelTest {};

TEST_F(hxKernelTrace, StateAndConsoleCallsWriteOneLineEach) {
  CollectTrace();
  vexConsole_ExecuteString("Kernel:ShowFPS 1");
  vexConsole_ExecuteString("Kernel:Nope \"x\"");
  vexConsole_ExecuteString(nullptr);
  vex3DAPI_SetAlphaBlendEnabled(1);
  vex3DAPI_SetupBlending(5, 6);
  // The name depends on the parameter and not on the number alone: the same 2 reads D3DTA_TEXTURE
  // as an argument and D3DTOP_SELECTARG1 as an operation.
  vex3DAPI_SetupShading(0, 2, 0, 2, 2, 0, 2);
  // Stage 9 is out of range, so the call fails, yet it still writes a line with its filter names
  // resolved.
  vex3DAPI_SetTexFiltering(9, 2, 2, 1);
  vex3DAPI_SetTexture(0, nullptr);
  IDirect3DDevice8* pDevice = vex3DAPI_GetDevice();
  pDevice->SetPixelShader(0);
  pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
  pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2);

  // Zero is written in two ways: the vex3DAPI and console functions show 0, while the device
  // methods show D3D_OK.
  const std::vector<std::string> aExpected = {
      "vexConsole_ExecuteString(\"Kernel:ShowFPS 1\") = 0",
      "vexConsole_ExecuteString(\"Kernel:Nope \\\"x\\\"\") = -1",
      "vexConsole_ExecuteString(null) = -1",
      "vex3DAPI_SetAlphaBlendEnabled(1) = 0",
      "vex3DAPI_SetupBlending(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA) = 0",
      "vex3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, "
      "D3DTA_DIFFUSE, D3DTOP_SELECTARG1) = 0",
      "vex3DAPI_SetTexFiltering(9, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT) = E_FAIL",
      "vex3DAPI_SetTexture(0, null) = 0",
      "vex3DAPI_GetDevice() = " + PtrText(pDevice),
      "IDirect3DDevice8::SetPixelShader(0) = D3D_OK",
      "IDirect3DDevice8::DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2) = D3D_OK",
      "IDirect3DDevice8::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2) = D3D_OK",
  };
  EXPECT_EQ(Lines(), aExpected);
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
  void* pFirstBits = nullptr;
  LONG nPitch = 0;
  vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0);
  // pBits is handed to another lock next, and the expected text needs the address that the first
  // lock returned.
  pFirstBits = pBits;
  // The texture is still locked, so this fails. Its line shows &? for both outputs, although the
  // variables still hold values from the first lock.
  vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0);
  vex3DAPI_UnlockTexture(hTexture, 0);
  IDirect3DTexture8* pNative = vex3DAPI_GetTextureInterface(hTexture);
  vex3DAPI_GetTextureInterface(nullptr);
  // Destruction takes the handle by address, and its line shows the handle that went in.
  void* hCopy = hTexture;
  vex3DAPI_DestroyTexture(&hCopy);

  // The successful lock shows a pitch of 64, which is 16 pixels of 4 bytes.
  const std::vector<std::string> aExpected = {
      "vex3DAPI_CreateTextureFromMemory(16, 4, \"a8r8g8b8\", 1, &" + sHandle +
          ", 1, null, null, 0) = 0",
      "vex3DAPI_CreateTextureFromMemory(16, 4, \"r5g6b5\", 1, &null, 0, null, null, 0) = E_FAIL",
      "vex3DAPI_LockTexture(" + sHandle + ", &" + PtrText(pFirstBits) + ", &64, 0) = 0",
      "vex3DAPI_LockTexture(" + sHandle + ", &?, &?, 0) = E_FAIL",
      "vex3DAPI_UnlockTexture(" + sHandle + ", 0) = 0",
      "vex3DAPI_GetTextureInterface(" + sHandle + ") = " + PtrText(pNative),
      "vex3DAPI_GetTextureInterface(null) = null",
      "vex3DAPI_DestroyTexture(&" + sHandle + ") = 0",
  };
  EXPECT_EQ(Lines(), aExpected);
}

TEST_F(hxKernelTrace, NativeTextureCallsAreTracedButTheHostsOwnAreNot) {
  // With mipmaps, 8x2 gives the levels 8x2, 4x1, 2x1 and 1x1. The level count is therefore 4,
  // level 1 is 4x1, and index 4 is the first one out of range.
  void* hTexture = MakeTexture(8, 2, 1);
  IDirect3DTexture8* pNative = vex3DAPI_GetTextureInterface(hTexture);
  // This is the same texture seen as the host's own object. Calls on it must stay silent, while
  // calls through pNative write lines.
  hxTexture* pTexture = hxKernel_TextureFromHandle(hTexture);
  CollectTrace();
  pNative->GetType();
  pNative->GetLevelCount();
  D3DSURFACE_DESC desc{};
  pNative->GetLevelDesc(1, &desc);
  pNative->GetLevelDesc(4, &desc);
  D3DLOCKED_RECT locked{};
  // The order is left, top, right, bottom. The left edge of 1 moves the returned pointer one pixel
  // into the level, hence LevelPixels(1) + 1 below, while the pitch stays that of the full row: 4
  // pixels of 4 bytes, 16.
  const RECT rect = {1, 0, 3, 1};
  pNative->LockRect(1, &locked, &rect, 0);
  pNative->UnlockRect(1);
  // The level is no longer locked, so the second unlock is refused, and the refusal is traced as
  // well.
  pNative->UnlockRect(1);
  // There is nowhere to put the result, so the lock fails. The line also shows that lock flags are
  // written in hexadecimal.
  pNative->LockRect(2, nullptr, nullptr, 0x10);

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
      "IDirect3DTexture8::GetType() = D3DRTYPE_TEXTURE",
      "IDirect3DTexture8::GetLevelCount() = 4",
      "IDirect3DTexture8::GetLevelDesc(1, &{D3DFMT_A8R8G8B8, D3DRTYPE_SURFACE, 0, "
      "D3DPOOL_MANAGED, 4x1}) = D3D_OK",
      "IDirect3DTexture8::GetLevelDesc(4, &?) = D3DERR_INVALIDCALL",
      "IDirect3DTexture8::LockRect(1, &{16, " + PtrText(pTexture->LevelPixels(1) + 1) +
          "}, {1, 0, 3, 1}, 0) = D3D_OK",
      "IDirect3DTexture8::UnlockRect(1) = D3D_OK",
      "IDirect3DTexture8::UnlockRect(1) = D3DERR_INVALIDCALL",
      "IDirect3DTexture8::LockRect(2, null, null, 0x10) = D3DERR_INVALIDCALL",
  };
  EXPECT_EQ(Lines(), aExpected);
}

TEST_F(hxKernelTrace, HostLockOfTheTopLevelWritesOnlyItsOwnLine) {
  void* hTexture = MakeTexture(4, 4, 0);
  CollectTrace();
  void* pBits = nullptr;
  LONG nPitch = 0;
  vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0);
  vex3DAPI_UnlockTexture(hTexture, 0);
  // Two lines for two calls means that the lock underneath added no IDirect3DTexture8 line of its
  // own. The check has to stop the test, because the next two lines index into the list.
  ASSERT_EQ(Lines().size(), 2u) << "first line: " << (Lines().empty() ? "" : Lines()[0]);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix
  // without needing the handle or the address.
  EXPECT_EQ(Lines()[0].rfind("vex3DAPI_LockTexture(", 0), 0u) << Lines()[0];
  EXPECT_EQ(Lines()[1].rfind("vex3DAPI_UnlockTexture(", 0), 0u) << Lines()[1];
}

// Names and flags of a family, and what happens to values the family does not hold.
TEST(hxTraceText, NamesAndFlagsFallBackToNumbers) {
  // An unknown single value falls back to decimal, as 99 does. For flags, the known bits are named
  // and joined by a bar, and what is left follows in hexadecimal: FILE_SHARE_READ with 0x30 gives
  // "FILE_SHARE_READ|0x30". With no known bit just the number remains, and no bits at all give
  // "0".
  const struct {
    std::string sGot;
    const char* pExpected;
  } aCases[] = {
      {hxTrace_NameText(D3DBLEND_SRCALPHA, g_hxTraceBlend), "D3DBLEND_SRCALPHA"},
      {hxTrace_NameText(D3DBLEND_BOTHINVSRCALPHA, g_hxTraceBlend), "D3DBLEND_BOTHINVSRCALPHA"},
      {hxTrace_NameText(99, g_hxTraceBlend), "99"},
      {hxTrace_NameText(D3DFMT_A8R8G8B8, g_hxTraceFormat), "D3DFMT_A8R8G8B8"},
      {hxTrace_NameText(D3DPOOL_MANAGED, g_hxTracePool), "D3DPOOL_MANAGED"},
      {hxTrace_NameText(D3DTEXF_NONE, g_hxTraceFilter), "D3DTEXF_NONE"},
      {hxTrace_NameText(D3DERR_INVALIDCALL, g_hxTraceHResult), "D3DERR_INVALIDCALL"},
      {hxTrace_NameText(E_FAIL, g_hxTraceHostResult), "E_FAIL"},
      {hxTrace_NameText(0, g_hxTraceHostResult), "0"},
      {hxTrace_NameText(static_cast<DWORD>(D3DX_DEFAULT), g_hxTraceD3DXFilter), "D3DX_DEFAULT"},
      {hxTrace_FlagsText(0, g_hxTraceFileAccess), "0"},
      {hxTrace_FlagsText(GENERIC_READ, g_hxTraceFileAccess), "GENERIC_READ"},
      {hxTrace_FlagsText(GENERIC_WRITE | GENERIC_READ, g_hxTraceFileAccess),
       "GENERIC_READ|GENERIC_WRITE"},
      {hxTrace_FlagsText(FILE_SHARE_READ | 0x30, g_hxTraceFileShare), "FILE_SHARE_READ|0x30"},
      {hxTrace_FlagsText(0x30, g_hxTraceFileShare), "0x30"},
  };
  for (const auto& c : aCases) EXPECT_EQ(c.sGot, c.pExpected);
}

class hxKernelStableTrace : public hxKernelTest {
 protected:
  // The base set-up removes the sink, which also ends stable mode, so the mode has to be switched
  // on after it.
  void SetUp() override {
    hxKernelTest::SetUp();
    CollectTrace();
    hxTrace_SetStable(1, "/src/tree/");
  }
};

TEST_F(hxKernelStableTrace, IdsCountPerKindAndAddressesKeepTheirs) {
  // Neighbouring elements of one array have ordered addresses, which the range checks below depend
  // on.
  int aBlocks[3] = {};
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[0], hxTraceKind::kBlock), "block#1");
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[1], hxTraceKind::kBlock), "block#2");
  // Each kind has its own counter, so the first pointer is number 1 although two blocks were
  // numbered before it.
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[2], hxTraceKind::kPointer), "ptr#1");
  // Known addresses keep their first id whatever kind is asked for now.
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[0], hxTraceKind::kPointer), "block#1");
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[0], hxTraceKind::kBlock), "block#1");
  EXPECT_EQ(hxTrace_PtrText(nullptr, hxTraceKind::kBlock), "null");
  // Serial numbers are the same in both modes.
  EXPECT_EQ(hxTrace_PtrText(reinterpret_cast<void*>(0x5), hxTraceKind::kSerial),
            PtrText(reinterpret_cast<void*>(0x5)));

  // A forgotten address reads as something new; its neighbours keep their ids.
  hxTrace_Forget(&aBlocks[0], &aBlocks[0]);
  // Equal begin and end still forget that one address. Its old number is not given out again:
  // after block#1 and block#2 it becomes block#3.
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[0], hxTraceKind::kBlock), "block#3");
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[1], hxTraceKind::kBlock), "block#2");
  // A range forgets everything in [begin, end) and nothing at end.
  hxTrace_Forget(&aBlocks[0], &aBlocks[2]);
  // This address was the end of the range, so it keeps ptr#1, even though a block is asked for.
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[2], hxTraceKind::kBlock), "ptr#1");
  // This address lay inside the range, so it lost block#2 and takes the next free number, 4.
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[1], hxTraceKind::kBlock), "block#4");

  // Switching the mode again, and a new sink, both start the ids from 1.
  hxTrace_SetStable(1, nullptr);
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[2], hxTraceKind::kBlock), "block#1");
  CollectTrace();
  // Setting the sink again restarts the numbers but leaves the mode on, unlike removing the sink
  // below.
  EXPECT_EQ(hxTrace_IsStable(), 1);
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[1], hxTraceKind::kBits), "bits#1");
  // Removing the sink ends stable mode.
  hxTrace_SetSink(nullptr, nullptr);
  EXPECT_EQ(hxTrace_IsStable(), 0);
  EXPECT_EQ(hxTrace_PtrText(&aBlocks[1], hxTraceKind::kBits), PtrText(&aBlocks[1]));
}

TEST_F(hxKernelStableTrace, SourcePathsShortenOnlyInStableMode) {
  // The root matches only at a folder boundary, so "/src/treehouse" is outside "/src/tree/". A
  // backslash serves as a separator too, and one that stays in the path is doubled in the output
  // by the quoting.
  const struct {
    const char* pPath;
    const char* pExpected;
  } aCases[] = {
      {"/src/tree/effects/effPlasma/effPlasma.cpp", "\"effects/effPlasma/effPlasma.cpp\""},
      {"/src/tree\\vexUtils\\x.cpp", "\"vexUtils\\\\x.cpp\""},
      // Outside the tree (and a folder that only starts like it): folder and file name.
      {"/elsewhere/build/module/gen.cpp", "\"module/gen.cpp\""},
      {"/src/treehouse/a/b.cpp", "\"a/b.cpp\""},
      {"b.cpp", "\"b.cpp\""},
      {nullptr, "null"},
  };
  for (const auto& c : aCases) EXPECT_EQ(hxTrace_PathText(c.pPath), c.pExpected) << c.pPath;
  // With the mode off, the root given here has no effect and the path appears whole.
  hxTrace_SetStable(0, "/src/tree");
  EXPECT_EQ(hxTrace_PathText("/elsewhere/build/module/gen.cpp"),
            "\"/elsewhere/build/module/gen.cpp\"");
}

TEST_F(hxKernelStableTrace, DestroyedTextureAddressesGetNewIds) {
  void* hFirst = MakeTexture(4, 4, 1);
  // Asking for the interface gives it an id, and the lock below does the same for the pixel
  // address. Destruction must then forget three addresses: handle, interface and bits.
  vex3DAPI_GetTextureInterface(hFirst);
  void* pBits = nullptr;
  LONG nPitch = 0;
  vex3DAPI_LockTexture(hFirst, &pBits, &nPitch, 0);
  vex3DAPI_UnlockTexture(hFirst, 0);
  // The line for this call still reads texture#1, so the id may be dropped only after the handle
  // has been put into text.
  vex3DAPI_DestroyTexture(&hFirst);
  // The allocator may well hand the same memory to the next texture: it must not read as the
  // first one.
  void* hSecond = MakeTexture(4, 4, 1);
  vex3DAPI_GetTextureInterface(hSecond);
  vex3DAPI_LockTexture(hSecond, &pBits, &nPitch, 0);

  const std::vector<std::string> aExpected = {
      "vex3DAPI_CreateTextureFromMemory(4, 4, \"a8r8g8b8\", 1, &texture#1, 1, null, null, 0) = 0",
      "vex3DAPI_GetTextureInterface(texture#1) = itexture#1",
      "vex3DAPI_LockTexture(texture#1, &bits#1, &16, 0) = 0",
      "vex3DAPI_UnlockTexture(texture#1, 0) = 0",
      "vex3DAPI_DestroyTexture(&texture#1) = 0",
      "vex3DAPI_CreateTextureFromMemory(4, 4, \"a8r8g8b8\", 1, &texture#2, 1, null, null, 0) = 0",
      "vex3DAPI_GetTextureInterface(texture#2) = itexture#2",
      "vex3DAPI_LockTexture(texture#2, &bits#2, &16, 0) = 0",
  };
  EXPECT_EQ(Lines(), aExpected);
}

TEST_F(hxKernelStableTrace, D3DXCallHeadsTheTextureCallsItMade) {
  void* hTexture = MakeTexture(2, 2, 1);
  IDirect3DTexture8* pNative = vex3DAPI_GetTextureInterface(hTexture);
  // Drops the lines of the two set-up calls, so that the expected list starts with the filter
  // call.
  m_pTrace->Clear();
  // From here on lines are held back. The end call supplies the arguments and result for the
  // heading, which is why the heading can come first and the held lines follow it, indented by two
  // spaces.
  hxTrace_D3DXFilterBegin();
  pNative->GetLevelCount();
  D3DLOCKED_RECT locked{};
  pNative->LockRect(1, &locked, nullptr, 0);
  // The streamed text is evaluated only if the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(Lines().empty()) << "held until the filter returns: " << Lines().front();
  pNative->UnlockRect(1);
  hxTrace_D3DXFilterEnd(pNative, nullptr, 0, D3DX_FILTER_BOX, D3D_OK);
  // A failed call with nothing made in between still shows.
  hxTrace_D3DXFilterBegin();
  // With nothing held, the heading stands alone. The group is closed again, so the blend call
  // after it is written at once and without indentation.
  hxTrace_D3DXFilterEnd(nullptr, nullptr, D3DX_DEFAULT, D3DX_FILTER_LINEAR, D3DERR_INVALIDCALL);
  vex3DAPI_SetAlphaBlendEnabled(0);

  // Level 1 of a 2x2 texture is 1x1, so its pitch is a single pixel of 4 bytes.
  const std::vector<std::string> aExpected = {
      "# D3DXFilterTexture(itexture#1, null, 0, D3DX_FILTER_BOX) = D3D_OK",
      "  IDirect3DTexture8::GetLevelCount() = 2",
      "  IDirect3DTexture8::LockRect(1, &{4, bits#1}, null, 0) = D3D_OK",
      "  IDirect3DTexture8::UnlockRect(1) = D3D_OK",
      "# D3DXFilterTexture(null, null, D3DX_DEFAULT, D3DX_FILTER_LINEAR) = D3DERR_INVALIDCALL",
      "vex3DAPI_SetAlphaBlendEnabled(0) = 0",
  };
  EXPECT_EQ(Lines(), aExpected);
}

TEST_F(hxKernelTrace, GroupLeftOpenIsWrittenWhenTheSinkGoes) {
  CollectTrace();
  hxTrace_D3DXFilterBegin();
  vex3DAPI_SetAlphaBlendEnabled(1);
  EXPECT_TRUE(Lines().empty());
  // No end call has supplied a result, so the held line is written without heading or indentation.
  // Without this flush, calls made inside an unfinished group would be lost.
  hxTrace_SetSink(nullptr, nullptr);
  // The capture object still exists after its sink is removed, so the lines can still be read.
  EXPECT_EQ(Lines(), std::vector<std::string>{"vex3DAPI_SetAlphaBlendEnabled(1) = 0"});
  EXPECT_EQ(hxTrace_IsGroupOpen(), 0);
}
