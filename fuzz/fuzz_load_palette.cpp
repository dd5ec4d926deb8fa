// libFuzzer target: any bytes as a palette file, read as BMP and as TGA through the host's file
// layer. A crash, a held block, an open file, or a failed call that wrote its buffer stops it.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "LoadPalette.h"
#include "hxFileIOControl.h"
#include "hxMemLeakControl.h"

namespace {

constexpr std::size_t kPaletteBytes = 1024;
const char* const kNames[] = {"x.bmp", "x.tga"};

std::string g_sFolder;

void RemoveFolder() {
  for (const char* pName : kNames) unlink((g_sFolder + "/" + pName).c_str());
  rmdir(g_sFolder.c_str());
}

void WriteInput(const char* pName, const std::uint8_t* pData, std::size_t nSize) {
  std::FILE* pFile = std::fopen((g_sFolder + "/" + pName).c_str(), "wb");
  if (pFile == nullptr) __builtin_trap();
  const bool bWritten = nSize == 0 || std::fwrite(pData, 1, nSize, pFile) == nSize;
  if (std::fclose(pFile) != 0 || !bWritten) __builtin_trap();
}

// Made once: a byte loop here would be instrumented and cost more than the load itself.
std::uint8_t g_aMarker[kPaletteBytes];

void Load(const char* pName, int nIndex) {
  std::uint8_t aOut[kPaletteBytes];
  std::memcpy(aOut, g_aMarker, kPaletteBytes);
  const int nResult = LoadPalette(pName, nIndex, aOut);
  if (nResult != 0 && nResult != 1) __builtin_trap();
  if (nResult == 0 && std::memcmp(aOut, g_aMarker, kPaletteBytes) != 0) __builtin_trap();
  if (hxMemLeak_LiveBlockCount() != 0 || hxFileIO_OpenHandleCount() != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* pTemp = getenv("TMPDIR");
  std::string sTemplate =
      std::string(pTemp != nullptr && *pTemp != '\0' ? pTemp : "/tmp") + "/vexfuzz_palette_XXXXXX";
  if (mkdtemp(&sTemplate[0]) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_sFolder = sTemplate;
  for (std::size_t n = 0; n < kPaletteBytes; ++n) {
    g_aMarker[n] = static_cast<std::uint8_t>(0x5A ^ (n * 29));
  }
  std::atexit(RemoveFolder);
  hxFileIO_SetBaseFolder(g_sFolder);

  // The host's tracker remembers a bounded number of released blocks. Until that history is
  // full every input takes more heap than it gives back, and libFuzzer answers each such input
  // with a full leak scan; filling it here keeps the first thousands of runs fast.
  std::uint8_t aTga[18 + 256 * 3] = {0, 0, 2};
  aTga[13] = 1;  // 256 wide
  aTga[14] = 1;  // 1 high
  aTga[16] = 24;
  WriteInput("x.tga", aTga, sizeof aTga);
  std::uint8_t aOut[kPaletteBytes];
  for (int n = 0; n < 5000; ++n) {
    if (LoadPalette("x.tga", 1, aOut) != 1) __builtin_trap();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  const int aIndices[] = {1, 2, nSize > 0 ? pData[0] : 0};
  for (const char* pName : kNames) {
    WriteInput(pName, pData, nSize);
    for (const int nIndex : aIndices) Load(pName, nIndex);
  }
  return 0;
}
