// Textures: creation rules, mip chains, the native interface, the lock protocol, destruction
// and handles that name no texture.
#include <cstdint>
#include <cstring>

#include "hxKernelTestFixture.h"

// Exercises textures through two views of one object: the handle that the vex3DAPI calls take, and
// the IDirect3DTexture8 that belongs to it. hxKernel_TextureFromHandle gives the tests a direct
// look at pixels and lock state, so that the effect of a call is checked and not just its result.
// Output variables are often preset to kUntouched or an odd number, which shows whether a failed
// call wrote to them. Checks of the live texture count rely on each test starting with no textures
// alive.
class hxKernelTexture : public hxKernelTest {};

namespace {
// Stands for "never written": a value no call of the 3D interface could produce.
void* const kUntouched = reinterpret_cast<void*>(std::uintptr_t{0x5AFE});
}  // namespace

TEST_F(hxKernelTexture, LevelsHalveDownToOneByOne) {
  struct Case {
    DWORD nWidth;
    DWORD nHeight;
    int bMipmaps;
    DWORD nLevels;
  };
  // With mipmaps the count follows the larger side, halved and rounded down until it is 1: 100x37
  // goes 100, 50, 25, 12, 6, 3, 1, which is 7 levels. 8192 is 2 to the 13th, hence 14. Without
  // mipmaps there is one level whatever the size.
  const Case aCases[] = {
      {256, 256, 1, 9}, {256, 4, 1, 9},   {4, 256, 1, 9},   {1, 1, 1, 1},    {100, 37, 1, 7},
      {3, 1, 1, 2},     {128, 128, 0, 1}, {8192, 2, 1, 14}, {8192, 2, 0, 1}, {1, 1, 0, 1},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(::testing::Message() << c.nWidth << "x" << c.nHeight << " mip " << c.bMipmaps);
    void* hTexture = MakeTexture(c.nWidth, c.nHeight, c.bMipmaps);
    IDirect3DTexture8* pNative = vex3DAPI_GetTextureInterface(hTexture);
    ASSERT_NE(pNative, nullptr);
    EXPECT_EQ(pNative->GetType(), D3DRTYPE_TEXTURE);
    ASSERT_EQ(pNative->GetLevelCount(), c.nLevels);
    const hxTexture* pTexture = hxKernel_TextureFromHandle(hTexture);
    // Both sides are cast to void pointers so that the raw addresses are compared: the native
    // interface must sit at the very start of the hxTexture object.
    ASSERT_EQ(static_cast<const void*>(pTexture), static_cast<const void*>(pNative));
    for (UINT i = 0; i < c.nLevels; ++i) {
      // The shorter side reaches 0 first and is held at 1: 256x4 at level 3 is 32x1, since 4 >> 3
      // is 0.
      const UINT w = c.nWidth >> i ? c.nWidth >> i : 1;
      const UINT h = c.nHeight >> i ? c.nHeight >> i : 1;
      D3DSURFACE_DESC desc{};
      ASSERT_EQ(pNative->GetLevelDesc(i, &desc), D3D_OK) << "level " << i;
      EXPECT_EQ(desc.Width, w) << "level " << i;
      EXPECT_EQ(desc.Height, h) << "level " << i;
      // Four bytes per pixel and no padding between rows.
      EXPECT_EQ(desc.Size, w * h * 4) << "level " << i;
      EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8) << "level " << i;
      EXPECT_EQ(desc.Type, D3DRTYPE_SURFACE) << "level " << i;
      EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED) << "level " << i;
      const DWORD* pPixels = pTexture->LevelPixels(i);
      ASSERT_NE(pPixels, nullptr);
      // Fresh memory must be zero on the lower levels too, not just on the top one.
      for (UINT p = 0; p < w * h; ++p) {
        ASSERT_EQ(pPixels[p], 0u) << "level " << i << " pixel " << p;
      }
    }
    D3DSURFACE_DESC desc{};
    // Levels count from 0, so c.nLevels is the first index past the end.
    EXPECT_EQ(pNative->GetLevelDesc(c.nLevels, &desc), D3DERR_INVALIDCALL);
    EXPECT_EQ(pNative->GetLevelDesc(0, nullptr), D3DERR_INVALIDCALL);
    vex3DAPI_DestroyTexture(&hTexture);
  }
  EXPECT_EQ(hxKernel_LiveTextureCount(), 0);
}

TEST_F(hxKernelTexture, FormatNameIgnoresCase) {
  for (const char* pName : {"a8r8g8b8", "A8R8G8B8", "A8r8G8b8"}) {
    // The call takes a writable char*, so it gets a copy and not the literal.
    std::string sName = pName;
    void* hTexture = nullptr;
    EXPECT_GE(
        vex3DAPI_CreateTextureFromMemory(4, 4, &sName[0], 1, &hTexture, 0, nullptr, nullptr, 0), 0)
        << "format '" << pName << "'";
    vex3DAPI_DestroyTexture(&hTexture);
  }
}

TEST_F(hxKernelTexture, BadRequestFailsAndLeavesTheHandleNull) {
  struct Case {
    const char* pWhat;
    DWORD nWidth;
    DWORD nHeight;
    const char* pFormat;
    bool bData;
    LONG nDataSize;
  };
  // A 4x4 image takes 4 * 4 * 4 = 64 bytes, which is what the data rows are built around: 63 is
  // one too few, and a pointer and a size are refused when one comes without the other. The size
  // rows step one past 8192, the largest side the level test creates.
  const Case aCases[] = {
      {"other format", 4, 4, "x8r8g8b8", false, 0},
      {"format with trailing space", 4, 4, "a8r8g8b8 ", false, 0},
      {"format cut short", 4, 4, "a8r8g8", false, 0},
      {"empty format", 4, 4, "", false, 0},
      {"no format", 4, 4, nullptr, false, 0},
      {"width 0", 0, 4, "a8r8g8b8", false, 0},
      {"height 0", 4, 0, "a8r8g8b8", false, 0},
      {"width above cap", 8193, 2, "a8r8g8b8", false, 0},
      {"height above cap", 2, 8193, "a8r8g8b8", false, 0},
      {"huge width", 0x80000000u, 1, "a8r8g8b8", false, 0},
      {"data one byte short", 4, 4, "a8r8g8b8", true, 63},
      {"data without size", 4, 4, "a8r8g8b8", true, 0},
      {"size without data", 4, 4, "a8r8g8b8", false, 64},
      {"negative size", 4, 4, "a8r8g8b8", true, -64},
  };
  DWORD aData[16] = {};
  for (const Case& c : aCases) {
    for (int bMipmaps : {0, 1}) {
      // A null format cannot be held in a std::string, so it becomes empty here; the call below
      // looks at c.pFormat again and still passes null for that row.
      std::string sFormat = c.pFormat ? c.pFormat : "";
      // The handle starts out non-null, so finding null afterwards proves that the failed call
      // cleared it.
      void* hTexture = kUntouched;
      const LONG nResult = vex3DAPI_CreateTextureFromMemory(
          c.nWidth, c.nHeight, c.pFormat ? &sFormat[0] : nullptr, 1, &hTexture, bMipmaps, nullptr,
          c.bData ? aData : nullptr, c.nDataSize);
      EXPECT_LT(nResult, 0) << c.pWhat << ", mip " << bMipmaps;
      EXPECT_EQ(hTexture, nullptr) << c.pWhat << ", mip " << bMipmaps;
    }
  }
  char aFormat[] = "a8r8g8b8";
  EXPECT_LT(vex3DAPI_CreateTextureFromMemory(4, 4, aFormat, 1, nullptr, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(hxKernel_LiveTextureCount(), 0);
}

TEST_F(hxKernelTexture, InitialImageFillsTheTopLevelOnly) {
  const DWORD w = 4;
  const DWORD h = 2;
  DWORD aImage[w * h];
  // Each pixel gets its own opaque colour, so a swapped row or a shifted copy shows up. Pixel 7,
  // for example, is 0xFF070E15.
  for (DWORD i = 0; i < w * h; ++i) aImage[i] = 0xFF000000u | (i * 0x010203u);
  char aFormat[] = "a8r8g8b8";
  char aName[] = "gradient";
  void* hTexture = nullptr;
  ASSERT_GE(vex3DAPI_CreateTextureFromMemory(w, h, aFormat, 1, &hTexture, 1, aName, aImage,
                                             sizeof aImage),
            0);
  const hxTexture* pTexture = hxKernel_TextureFromHandle(hTexture);
  ASSERT_NE(pTexture, nullptr);
  // 4x2, 2x1 and 1x1.
  ASSERT_EQ(pTexture->LevelCount(), 3u);
  for (DWORD i = 0; i < w * h; ++i) {
    EXPECT_EQ(pTexture->LevelPixels(0)[i], aImage[i]) << "pixel " << i;
  }
  // The lower levels stay zero: creation does not scale the image down into them, and a caller who
  // wants them filled must write them.
  EXPECT_EQ(pTexture->LevelPixels(1)[0], 0u);
  EXPECT_EQ(pTexture->LevelPixels(1)[1], 0u);
  EXPECT_EQ(pTexture->LevelPixels(2)[0], 0u);
}

TEST_F(hxKernelTexture, LockGivesTheTopLevelRowsTopToBottom) {
  void* hTexture = MakeTexture(3, 2, 1);
  void* pBits = nullptr;
  LONG nPitch = 0;
  ASSERT_GE(vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0), 0);
  ASSERT_NE(pBits, nullptr);
  EXPECT_EQ(nPitch, 12);
  // The pitch is in bytes (3 pixels of 4 bytes make 12), so the step to the next row is taken on a
  // BYTE pointer. Adding it to a DWORD pointer would go four times too far.
  auto* pRow1 = reinterpret_cast<DWORD*>(static_cast<BYTE*>(pBits) + nPitch);
  pRow1[2] = 0x80FF0000u;
  ASSERT_GE(vex3DAPI_UnlockTexture(hTexture, 0), 0);

  const hxTexture* pTexture = hxKernel_TextureFromHandle(hTexture);
  // Row 1, column 2 of a texture 3 pixels wide is index 5, the last pixel.
  EXPECT_EQ(pTexture->LevelPixels(0)[1 * 3 + 2], 0x80FF0000u);
  EXPECT_EQ(pTexture->LevelPixels(1)[0], 0u) << "a lower level changed";
}

TEST_F(hxKernelTexture, ALevelLocksOnceAndUnlocksOnce) {
  void* hTexture = MakeTexture(8, 8, 1);
  IDirect3DTexture8* pNative = vex3DAPI_GetTextureInterface(hTexture);
  void* pBits = nullptr;
  LONG nPitch = 0;
  D3DLOCKED_RECT locked{};

  EXPECT_LT(vex3DAPI_UnlockTexture(hTexture, 0), 0) << "unlock before any lock";
  ASSERT_GE(vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0), 0);
  EXPECT_LT(vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0), 0) << "second lock";
  // Both ways in share one lock on the top level.
  EXPECT_EQ(pNative->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  // Other levels are independent.
  ASSERT_EQ(pNative->LockRect(1, &locked, nullptr, 0), D3D_OK);
  // Level 1 of an 8x8 texture is 4 pixels wide, so a row is 16 bytes.
  EXPECT_EQ(locked.Pitch, 16);
  EXPECT_EQ(locked.pBits, hxKernel_TextureFromHandle(hTexture)->LevelPixels(1));
  EXPECT_EQ(pNative->LockRect(1, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(pNative->UnlockRect(1), D3D_OK);
  EXPECT_EQ(pNative->UnlockRect(1), D3DERR_INVALIDCALL);

  EXPECT_EQ(pNative->UnlockRect(0), D3D_OK) << "the native unlock ends the host lock";
  // The native unlock above used up the only lock, so the handle's unlock now finds nothing to
  // end.
  EXPECT_LT(vex3DAPI_UnlockTexture(hTexture, 0), 0);
  EXPECT_GE(vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0), 0) << "lock after unlock";
  EXPECT_GE(vex3DAPI_UnlockTexture(hTexture, 0), 0);

  // 8x8 has the levels 0 to 3.
  EXPECT_EQ(pNative->LockRect(4, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "no level 4";
  EXPECT_EQ(pNative->UnlockRect(4), D3DERR_INVALIDCALL);
  // A missing output address must be refused before the level is marked as locked. Otherwise the
  // caller would hold a lock without knowing where the bits are.
  EXPECT_EQ(pNative->LockRect(2, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_FALSE(hxKernel_TextureFromHandle(hTexture)->IsLocked(2)) << "failed lock held a level";
}

TEST_F(hxKernelTexture, LockRectWithARectangleStartsAtItsCorner) {
  void* hTexture = MakeTexture(8, 4, 0);
  IDirect3DTexture8* pNative = vex3DAPI_GetTextureInterface(hTexture);
  const DWORD* pTop = hxKernel_TextureFromHandle(hTexture)->LevelPixels(0);
  D3DLOCKED_RECT locked{};
  // Right and bottom are exclusive, so 8 and 4 reach exactly to the edge of the 8x4 texture and
  // are still valid.
  const RECT inner = {2, 1, 8, 4};
  ASSERT_EQ(pNative->LockRect(0, &locked, &inner, 0), D3D_OK);
  // The pitch remains that of the full row, 8 * 4 bytes, although the rectangle is only 6 pixels
  // wide. The pointer moves to pixel 1 * 8 + 2 = 10.
  EXPECT_EQ(locked.Pitch, 32);
  EXPECT_EQ(locked.pBits, pTop + 1 * 8 + 2);
  ASSERT_EQ(pNative->UnlockRect(0), D3D_OK);

  // In order: left and top below zero, right past 8, bottom past 4, no width, no height, and left
  // beyond right.
  const RECT aBad[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, 9, 2}, {0, 0, 2, 5},
                       {3, 0, 3, 2},  {0, 2, 2, 2},  {4, 0, 2, 2}};
  for (const RECT& r : aBad) {
    locked.pBits = kUntouched;
    EXPECT_EQ(pNative->LockRect(0, &locked, &r, 0), D3DERR_INVALIDCALL)
        << "rect {" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
    EXPECT_EQ(locked.pBits, kUntouched);
  }
  // One refused rectangle that still took the lock would make the later ones fail for the wrong
  // reason; this check rules that out for the last of them.
  EXPECT_FALSE(hxKernel_TextureFromHandle(hTexture)->IsLocked(0));
}

TEST_F(hxKernelTexture, FailedLockWritesNothing) {
  void* hTexture = MakeTexture(4, 4, 0);
  void* hLocked = MakeTexture(4, 4, 0);
  void* pBits = nullptr;
  LONG nPitch = 0;
  // This lock is held through all the cases, so that the row for the locked texture meets a level
  // already taken.
  ASSERT_GE(vex3DAPI_LockTexture(hLocked, &pBits, &nPitch, 0), 0);
  // Its address serves as a non-null handle that the kernel never issued.
  int nNotATexture = 0;

  struct Case {
    const char* pWhat;
    void* hTexture;
    bool bBits;
    bool bPitch;
  };
  const Case aCases[] = {
      {"null handle", nullptr, true, true},       {"unknown handle", &nNotATexture, true, true},
      {"locked texture", hLocked, true, true},    {"no pitch address", hTexture, true, false},
      {"no bits address", hTexture, false, true},
  };
  for (const Case& c : aCases) {
    // Both are set again for each case, so a write in one case cannot hide in the next.
    pBits = kUntouched;
    nPitch = 12345;
    EXPECT_LT(vex3DAPI_LockTexture(c.hTexture, c.bBits ? &pBits : nullptr,
                                   c.bPitch ? &nPitch : nullptr, 0),
              0)
        << c.pWhat;
    EXPECT_EQ(pBits, kUntouched) << c.pWhat;
    EXPECT_EQ(nPitch, 12345) << c.pWhat;
  }
  EXPECT_FALSE(hxKernel_TextureFromHandle(hTexture)->IsLocked(0)) << "half-done lock held";
}

TEST_F(hxKernelTexture, DestroyReleasesAndNullsTheHandle) {
  void* hTexture = MakeTexture(16, 16, 1);
  void* hOther = MakeTexture(2, 2, 0);
  ASSERT_EQ(hxKernel_LiveTextureCount(), 2);
  // Destroying nulls the variable it is given, so the old value is kept here for the second
  // release below.
  void* hStale = hTexture;

  EXPECT_GE(vex3DAPI_DestroyTexture(&hTexture), 0);
  EXPECT_EQ(hTexture, nullptr);
  EXPECT_EQ(hxKernel_LiveTextureCount(), 1);
  EXPECT_NE(hxKernel_TextureFromHandle(hOther), nullptr) << "the other texture went too";

  EXPECT_GE(vex3DAPI_DestroyTexture(&hTexture), 0) << "null handle";
  EXPECT_GE(vex3DAPI_DestroyTexture(nullptr), 0) << "null address";
  // Unlike a null handle, which counts as nothing to do, a stale one is an error, and it must not
  // lower the live count.
  EXPECT_LT(vex3DAPI_DestroyTexture(&hStale), 0) << "second release of the same texture";
  EXPECT_EQ(hxKernel_LiveTextureCount(), 1);
}

TEST_F(hxKernelTexture, DestroyingALockedTextureIsAllowed) {
  void* hTexture = MakeTexture(4, 4, 0);
  void* pBits = nullptr;
  LONG nPitch = 0;
  ASSERT_GE(vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0), 0);
  // A lock does not keep the texture alive, and no unlock is needed first. pBits must not be used
  // after this.
  EXPECT_GE(vex3DAPI_DestroyTexture(&hTexture), 0);
  EXPECT_EQ(hxKernel_LiveTextureCount(), 0);
}

TEST_F(hxKernelTexture, HandlesThatNameNoTextureAreRefused) {
  void* hDestroyed = MakeTexture(4, 4, 0);
  // The copy is what gets nulled; hDestroyed keeps the old value for the checks below.
  void* hCopy = hDestroyed;
  vex3DAPI_DestroyTexture(&hCopy);
  void* hNewer = MakeTexture(4, 4, 0);
  // If the value were issued again, hDestroyed would name the newer texture and the refusals below
  // would not hold.
  EXPECT_NE(hNewer, hDestroyed) << "a released handle was issued again";

  int nLocal = 0;
  // A released handle, the address of a local variable, and a large number that was never issued.
  void* aUnknown[] = {hDestroyed, &nLocal, reinterpret_cast<void*>(std::uintptr_t{1} << 40)};
  for (void* h : aUnknown) {
    void* pBits = kUntouched;
    LONG nPitch = 7;
    EXPECT_EQ(vex3DAPI_GetTextureInterface(h), nullptr) << "handle " << h;
    EXPECT_EQ(hxKernel_TextureFromHandle(h), nullptr) << "handle " << h;
    EXPECT_LT(vex3DAPI_LockTexture(h, &pBits, &nPitch, 0), 0) << "handle " << h;
    EXPECT_LT(vex3DAPI_UnlockTexture(h, 0), 0) << "handle " << h;
    EXPECT_LT(vex3DAPI_SetTexture(0, h), 0) << "handle " << h;
    // The call may null what it is given, so it works on a copy, which must come back unchanged.
    void* hCopyOfUnknown = h;
    EXPECT_LT(vex3DAPI_DestroyTexture(&hCopyOfUnknown), 0) << "handle " << h;
    EXPECT_EQ(hCopyOfUnknown, h) << "an unknown handle was cleared as if released";
    EXPECT_EQ(pBits, kUntouched);
  }
  EXPECT_EQ(vex3DAPI_GetTextureInterface(nullptr), nullptr);
  // Only hNewer is left, so none of the refused calls released it.
  EXPECT_EQ(hxKernel_LiveTextureCount(), 1);
}

TEST_F(hxKernelTexture, ResetDestroysEveryTexture) {
  void* hA = MakeTexture(4, 4, 1);
  // The handle is dropped on purpose: the reset must find its textures by itself.
  MakeTexture(8, 2, 0);
  ASSERT_EQ(hxKernel_LiveTextureCount(), 2);
  hxKernel_Reset();
  EXPECT_EQ(hxKernel_LiveTextureCount(), 0);
  EXPECT_EQ(vex3DAPI_GetTextureInterface(hA), nullptr);
}

// The kernel remembers the texture it found last, so that a batch does not search for it
// again; a texture that was just used and then destroyed, or reset away, must still be gone.
TEST_F(hxKernelTexture, ATextureJustUsedIsGoneOnceDestroyed) {
  // The same steps run once with a destroy and once with a reset, since each has to drop the
  // remembered texture.
  for (const bool bReset : {false, true}) {
    void* hTexture = MakeTexture(8, 8, 1);
    void* pBits = nullptr;
    LONG nPitch = 0;
    ASSERT_GE(vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0), 0);
    ASSERT_GE(vex3DAPI_UnlockTexture(hTexture, 0), 0);
    // Binding the texture to stage 0 adds a second reference that the teardown has to clear, which
    // the last check of the loop looks at.
    ASSERT_GE(vex3DAPI_SetTexture(0, hTexture), 0);
    ASSERT_NE(vex3DAPI_GetTextureInterface(hTexture), nullptr);
    void* hStale = hTexture;
    if (bReset) {
      hxKernel_Reset();
    } else {
      ASSERT_GE(vex3DAPI_DestroyTexture(&hTexture), 0);
    }
    pBits = kUntouched;
    // No other texture was looked up since the teardown, so a remembered entry that was not
    // dropped would answer here.
    EXPECT_EQ(vex3DAPI_GetTextureInterface(hStale), nullptr) << "reset " << bReset;
    EXPECT_EQ(hxKernel_TextureFromHandle(hStale), nullptr) << "reset " << bReset;
    EXPECT_LT(vex3DAPI_LockTexture(hStale, &pBits, &nPitch, 0), 0) << "reset " << bReset;
    EXPECT_EQ(pBits, kUntouched) << "reset " << bReset;
    EXPECT_LT(vex3DAPI_UnlockTexture(hStale, 0), 0) << "reset " << bReset;
    EXPECT_LT(vex3DAPI_SetTexture(0, hStale), 0) << "reset " << bReset;
    // The refused SetTexture just above must not have put the stale handle back either.
    EXPECT_EQ(hxKernel_GetRenderState().aStages[0].hTexture, nullptr) << "reset " << bReset;
  }
}
