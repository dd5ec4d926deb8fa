// The content serial hosts use to see that a texture's image changed: every successful unlock
// of any level moves it on, whichever path (handle or native interface) the unlock took.
#include "hxKernelTestFixture.h"

// Checks that ContentSerial() starts at zero, stays put on a lock or a refused unlock, and goes up
// by one for a successful unlock. One test writes a mip-mapped texture through the handle calls on
// level 0 and the native interface on the lower levels; the other works on one of two textures to
// show that each keeps its own count.
class hxKernelTextureSerial : public hxKernelTest {};

TEST_F(hxKernelTextureSerial, EverySuccessfulUnlockMovesItOn) {
  void* hTexture = MakeTexture(8, 4, 1);
  const hxTexture* pTexture = hxKernel_TextureFromHandle(hTexture);
  ASSERT_NE(pTexture, nullptr);
  EXPECT_EQ(pTexture->ContentSerial(), 0u) << "a new texture has never been written";

  void* pBits = nullptr;
  LONG nPitch = 0;
  ASSERT_EQ(vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0), 0);
  EXPECT_EQ(pTexture->ContentSerial(), 0u) << "a lock alone changes nothing yet";
  ASSERT_EQ(vex3DAPI_UnlockTexture(hTexture, 0), 0);
  EXPECT_EQ(pTexture->ContentSerial(), 1u) << "after the handle's unlock";

  IDirect3DTexture8* pNative = vex3DAPI_GetTextureInterface(hTexture);
  D3DLOCKED_RECT locked{};
  // An 8x4 chain is 8x4, 4x2, 2x1, 1x1, so levels 1 to 3 are visited. The handle's unlock already
  // counted once, which makes the serial 2, 3 and 4 here.
  for (UINT nLevel = 1; nLevel < pNative->GetLevelCount(); ++nLevel) {
    ASSERT_EQ(pNative->LockRect(nLevel, &locked, nullptr, 0), D3D_OK) << "level " << nLevel;
    ASSERT_EQ(pNative->UnlockRect(nLevel), D3D_OK) << "level " << nLevel;
    EXPECT_EQ(pTexture->ContentSerial(), 1u + nLevel) << "after the unlock of level " << nLevel;
  }

  const unsigned long long nBefore = pTexture->ContentSerial();
  // No level is locked by now, so both routes must refuse level 0.
  EXPECT_EQ(pNative->UnlockRect(0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vex3DAPI_UnlockTexture(hTexture, 0), E_FAIL);
  EXPECT_EQ(pNative->UnlockRect(99), D3DERR_INVALIDCALL);
  EXPECT_EQ(pTexture->ContentSerial(), nBefore) << "failed unlocks wrote nothing";
  vex3DAPI_DestroyTexture(&hTexture);
}

TEST_F(hxKernelTextureSerial, TexturesCountApart) {
  void* hFirst = MakeTexture(4, 4, 0);
  void* hSecond = MakeTexture(4, 4, 0);
  void* pBits = nullptr;
  LONG nPitch = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(vex3DAPI_LockTexture(hFirst, &pBits, &nPitch, 0), 0);
    ASSERT_EQ(vex3DAPI_UnlockTexture(hFirst, 0), 0);
  }
  EXPECT_EQ(hxKernel_TextureFromHandle(hFirst)->ContentSerial(), 3u);
  EXPECT_EQ(hxKernel_TextureFromHandle(hSecond)->ContentSerial(), 0u);
  vex3DAPI_DestroyTexture(&hFirst);
  vex3DAPI_DestroyTexture(&hSecond);
}
