// The C host controls (hxHostControl.h) of the Linux engine libraries: what a host written once
// for Linux and Windows reads, pinned to what the header promises, over the engine's own state.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "hxFileIO.h"
#include "hxFileIOControl.h"
#include "hxHostControl.h"
#include "hxKernel.h"
#include "hxKernelControl.h"
#include "hxMemLeak.h"
#include "hxMemLeakControl.h"
#include "hxRecordingDevice.h"
#include "hxReferenceDevice.h"
#include "vexTestFiles.h"

namespace {

// Drives the engine through its vex calls, as a module would, and then reads the result back
// through the plain hx host functions. The kernel, console, leak tracker and file layer keep their
// state outside the fixture, so every test is bracketed by a Reset that clears them all. The tests
// pin the return values a host relies on: counts, null or -1 for things that do not exist, and
// lengths for copied text. MakeTexture supplies the handles for the texture tests, and each of
// those tests destroys what it made.
class HostControl : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    hxKernel_Reset();
    hxConsole_Clear();
    hxMemLeak_Reset();
    hxFileIO_CloseAll();
    hxFileIO_SetBase(nullptr);
  }
  // The caller owns the returned handle and releases it with vex3DAPI_DestroyTexture. A nonzero
  // bMipmaps is needed by a test that locks level 1. A failed creation is only recorded here, so
  // the test carries on with whatever hTexture holds.
  static void* MakeTexture(int bMipmaps) {
    char aFormat[] = "a8r8g8b8";
    void* hTexture = nullptr;
    EXPECT_GE(vex3DAPI_CreateTextureFromMemory(4, 4, aFormat, 1, &hTexture, bMipmaps, nullptr,
                                               nullptr, 0),
              0);
    return hTexture;
  }
};

TEST_F(HostControl, DeviceAndTexturesAsTheModuleSeesThem) {
  hxReferenceDevice device;
  hxKernel_InstallDevice(&device);
  EXPECT_EQ(vex3DAPI_GetDevice(), &device);
  // The device lives on this test's stack, so it has to be uninstalled before the function
  // returns.
  hxKernel_InstallDevice(nullptr);
  EXPECT_EQ(vex3DAPI_GetDevice(), &hxKernel_GetRecordingDevice()) << "null is the recorder again";

  EXPECT_EQ(hxKernel_TextureCount(), 0);
  void* hFirst = MakeTexture(0);
  void* hSecond = MakeTexture(1);
  EXPECT_EQ(hxKernel_TextureCount(), 2);

  EXPECT_EQ(hxKernel_StageTexture(0), nullptr) << "nothing bound yet";
  ASSERT_EQ(vex3DAPI_SetTexture(0, hSecond), 0);
  // The module binds a handle, but the host gets back the texture interface behind it, so the two
  // sides are compared through vex3DAPI_GetTextureInterface.
  EXPECT_EQ(hxKernel_StageTexture(0), vex3DAPI_GetTextureInterface(hSecond));
  EXPECT_EQ(hxKernel_StageTexture(1), nullptr);
  EXPECT_EQ(hxKernel_StageTexture(8), nullptr) << "past the last stage";
  ASSERT_EQ(vex3DAPI_SetTexture(0, nullptr), 0);
  EXPECT_EQ(hxKernel_StageTexture(0), nullptr) << "unbound again";

  vex3DAPI_DestroyTexture(&hFirst);
  EXPECT_EQ(hxKernel_TextureCount(), 1);
  vex3DAPI_DestroyTexture(&hSecond);
  EXPECT_EQ(hxKernel_TextureCount(), 0);
}

// The serial lets a host tell whether its copy of a texture is stale: it starts at 0, goes up by
// one at each unlock, and reads -1 while any tested level is locked or when the pointer is not a
// live texture.
TEST_F(HostControl, TextureSerialRisesWithEveryRewriteAndIsUnknownWhileLocked) {
  void* hTexture = MakeTexture(1);
  IDirect3DTexture8* pTexture = vex3DAPI_GetTextureInterface(hTexture);
  ASSERT_NE(pTexture, nullptr);
  EXPECT_EQ(hxKernel_TextureSerial(pTexture), 0);

  void* pBits = nullptr;
  LONG nPitch = 0;
  ASSERT_EQ(vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0), 0);
  EXPECT_EQ(hxKernel_TextureSerial(pTexture), -1) << "while the top level is locked";
  ASSERT_EQ(vex3DAPI_UnlockTexture(hTexture, 0), 0);
  EXPECT_EQ(hxKernel_TextureSerial(pTexture), 1);

  // A mip level the module's filter rewrites counts too, and locks the serial while it does.
  D3DLOCKED_RECT locked{};
  // This lock goes straight to the interface instead of through vex3DAPI_LockTexture, so the count
  // has to be kept by the texture itself.
  ASSERT_EQ(pTexture->LockRect(1, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(hxKernel_TextureSerial(pTexture), -1) << "while a mip level is locked";
  ASSERT_EQ(pTexture->UnlockRect(1), D3D_OK);
  EXPECT_EQ(hxKernel_TextureSerial(pTexture), 2);

  EXPECT_EQ(hxKernel_TextureSerial(nullptr), -1);
  hxRecordingDevice& recorder = hxKernel_GetRecordingDevice();
  EXPECT_EQ(hxKernel_TextureSerial(reinterpret_cast<IDirect3DTexture8*>(&recorder)), -1)
      << "a pointer the kernel did not make is not looked into";
  vex3DAPI_DestroyTexture(&hTexture);
  // pTexture is dangling by now, so the answer has to come from comparing addresses, not from
  // reading the object.
  EXPECT_EQ(hxKernel_TextureSerial(pTexture), -1) << "destroyed";
}

TEST_F(HostControl, ConsoleLinesAndFrameRateFlag) {
  EXPECT_EQ(hxConsole_LineCount(), 0);
  EXPECT_EQ(hxKernel_FrameRateShown(), 0);
  vexConsole_ExecuteString("Kernel:ShowFPS 1");
  vexConsole_ExecuteString("no such command");
  EXPECT_EQ(hxKernel_FrameRateShown(), 1);
  ASSERT_EQ(hxConsole_LineCount(), 2) << "known and unknown commands alike";
  EXPECT_STREQ(hxConsole_Line(0), "Kernel:ShowFPS 1");
  EXPECT_STREQ(hxConsole_Line(1), "no such command");
  EXPECT_EQ(hxConsole_Line(2), nullptr);
  EXPECT_EQ(hxConsole_Line(-1), nullptr);

  // Clearing does more than empty the history: it also turns the frame rate flag off and leaves
  // the built-in commands usable.
  hxConsole_Clear();
  EXPECT_EQ(hxConsole_LineCount(), 0);
  EXPECT_EQ(hxKernel_FrameRateShown(), 0);
  EXPECT_EQ(vexConsole_ExecuteString("Kernel:ShowFPS 1"), 0) << "the built-ins are back";
}

TEST_F(HostControl, LeakCountsAndReportCopies) {
  // Only the addresses of these elements matter, as the keys of the tracked blocks; their values
  // are never set.
  int aBlocks[2];
  char aFile[] = "effect.cpp";
  ASSERT_EQ(vexMemLeak_Alloc(&aBlocks[0], aFile, 12), 0);
  ASSERT_EQ(vexMemLeak_Alloc(&aBlocks[1], aFile, 34), 0);
  EXPECT_EQ(hxMemLeak_LiveCount(), 2);
  EXPECT_EQ(hxMemLeak_ProblemCount(), 0);
  EXPECT_EQ(vexMemLeak_Free(&aBlocks[1]), 0);
  EXPECT_EQ(hxMemLeak_LiveCount(), 1);
  EXPECT_EQ(vexMemLeak_Free(&aBlocks[1]), -1) << "released twice";
  EXPECT_EQ(hxMemLeak_ProblemCount(), 1);

  const std::string sReport = hxMemLeak_Report();
  ASSERT_NE(sReport.find("effect.cpp"), std::string::npos) << sReport;
  const int nLength = static_cast<int>(sReport.size());
  // The return value is the full report length without the terminator, whatever the buffer size. A
  // host can therefore ask with null first, allocate that length plus one, and call again.
  EXPECT_EQ(hxMemLeak_CopyReport(nullptr, 0), nLength) << "the length alone";

  char aOne[1] = {'x'};
  EXPECT_EQ(hxMemLeak_CopyReport(aOne, 1), nLength);
  EXPECT_EQ(aOne[0], '\0') << "room for the terminator only";

  std::string sExact(static_cast<std::size_t>(nLength) + 1, 'x');
  EXPECT_EQ(hxMemLeak_CopyReport(&sExact[0], nLength + 1), nLength);
  EXPECT_STREQ(sExact.c_str(), sReport.c_str()) << "the whole report in a buffer just big enough";

  // One byte short: for a report of 50 characters, a buffer of 50 takes 49 of them and the
  // terminator.
  std::string sShort(static_cast<std::size_t>(nLength), 'x');
  EXPECT_EQ(hxMemLeak_CopyReport(&sShort[0], nLength), nLength);
  EXPECT_EQ(std::strlen(sShort.c_str()), static_cast<std::size_t>(nLength - 1)) << "cut by one";
  EXPECT_EQ(sShort.compare(0, nLength - 1, sReport, 0, nLength - 1), 0);

  // The earlier double release would still be reported, so the reset is needed as well as this
  // release to get an empty report.
  EXPECT_EQ(vexMemLeak_Free(&aBlocks[0]), 0);
  hxMemLeak_Reset();
  char aEmpty[8] = "x";
  EXPECT_EQ(hxMemLeak_CopyReport(aEmpty, sizeof aEmpty), 0);
  EXPECT_STREQ(aEmpty, "") << "nothing wrong, nothing to say";
}

TEST_F(HostControl, BaseFolderAndOpenFiles) {
  vextest::TempFolder folder;
  // Stored as Fire.tga but opened below as fire.tga, so the lookup must ignore case even on a
  // case-sensitive file system.
  folder.Write("palettes/Fire.tga", {1, 2, 3});
  hxFileIO_SetBase((folder.Path() + "/palettes").c_str());
  HANDLE hFile =
      vexCreateFile("fire.tga", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << "a relative name resolves against the base";
  EXPECT_EQ(hxFileIO_OpenCount(), 1);
  EXPECT_NE(vexCloseHandle(hFile), 0);
  EXPECT_EQ(hxFileIO_OpenCount(), 0);

  // An empty base means the current directory, and GetBaseFolder returns that directory's path,
  // not the empty string.
  hxFileIO_SetBase("");
  EXPECT_EQ(hxFileIO_GetBaseFolder(), std::filesystem::current_path().string());
  EXPECT_EQ(
      vexCreateFile("fire.tga", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
      INVALID_HANDLE_VALUE)
      << "back to the current directory, which has no such file";
}

}  // namespace
