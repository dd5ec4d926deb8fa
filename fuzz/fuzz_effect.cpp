// libFuzzer target: the whole plasma effect as a host drives it, from parameter text and a
// palette file taken from the input, with a host fault or a second Create when the input asks.
// A crash, a broken result contract, or anything the effect still holds after delete (tracked
// block, open file, texture) stops it.
//
// Input: a control byte, a fault byte, the parameter text up to the first NUL, and the palette
// file's bytes after it. The control byte says
//   bits 0-1  how the text reaches the palette: 0 as it stands, 1 a PaletteFromFile line put
//             before it, 2 put after it (a line of the text's own then wins), 3 before it with
//             the file name in upper case, resolved by case as a Windows host would;
//   bit 2     p.bmp or p.tga in that line (the file is written under both names);
//   bits 3-4  the palette number in that line, 1 to 4;
//   bits 5-7  the host clock's step between rounds.
// The fault byte says
//   bits 0-2  what fails from Create on: 0 and 7 nothing, 1 a heap allocation, 2 a texture
//             creation, 3 a texture lock, 4 a file read, 5 a short read, 6 a file size query;
//   bit 3     that call and every later one, else that call only;
//   bits 4-6  which call of its kind, 1 to 8, counted from the start of Create;
//   bit 7     a second Create with the same text, straight after the first.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hxFault.h"
#include "hxFileIOControl.h"
#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "hxTexture.h"
#include "vexHeapControl.h"
#include "vexStringParams.h"
#include "vexaBaseEffect.h"

namespace {

const char* const kNames[] = {"p.bmp", "p.tga"};
// Whatever the text asks for, a run stays in milliseconds: every update animates and uploads
// every pixel. Larger sizes add time, not paths.
constexpr unsigned long long kMaxPixels = 256 * 256;
constexpr int kRounds = 3;
const float kClockSteps[] = {0.0f, 0.001f, 0.02f, 0.05f, 0.25f, 1.0f, 10.0f, 1000.0f};

std::string g_sFolder;

// A failed call in each kind of host service, so that every failure path of Create and of the
// updates can be reached; the heap's is the module's own allocation through Win32.
void ArmFault(std::uint8_t nFault) {
  const int nKind = nFault & 7;
  const bool bFromThere = (nFault & 8) != 0;
  const int nAt = 1 + ((nFault >> 4) & 7);
  static const hxFaultKind aKinds[] = {hxFaultKind::kTextureCreate, hxFaultKind::kTextureLock,
                                       hxFaultKind::kFileRead, hxFaultKind::kFileShortRead,
                                       hxFaultKind::kFileSize};
  if (nKind == 1) {
    if (bFromThere) {
      vexHeap_FailFrom(nAt);
    } else {
      vexHeap_FailAllocation(nAt);
    }
  } else if (nKind >= 2 && nKind <= 6) {
    hxFault_Arm(aKinds[nKind - 2], nAt, bFromThere);
  }
}

void DisarmFaults() {
  vexHeap_FailAllocation(0);
  hxFault_Reset();
}

[[noreturn]] void Fail(const char* pWhat) {
  std::fprintf(stderr, "fuzz_effect: %s\n", pWhat);
  std::abort();
}

void RemoveFolder() {
  for (const char* pName : kNames) unlink((g_sFolder + "/" + pName).c_str());
  rmdir(g_sFolder.c_str());
}

void WriteFile(const char* pName, const std::uint8_t* pData, std::size_t nSize) {
  std::FILE* pFile = std::fopen((g_sFolder + "/" + pName).c_str(), "wb");
  if (pFile == nullptr) Fail("cannot write the palette file");
  const bool bWritten = nSize == 0 || std::fwrite(pData, 1, nSize, pFile) == nSize;
  if (std::fclose(pFile) != 0 || !bWritten) Fail("cannot write the palette file");
}

// The texture size the text asks for, read as the effect reads it.
bool AsksForLargeTexture(char* pText) {
  vexStringParams* pParams = new (__FILE__, __LINE__) vexStringParams(pText);
  if (pParams == nullptr) Fail("the harness's parameter list could not be allocated");
  DWORD nWidth = 128;
  DWORD nHeight = 128;
  pParams->GetLong("width", &nWidth);
  pParams->GetLong("height", &nHeight);
  delete pParams;
  // Sides beyond the host's limit fail before anything is allocated, so they stay cheap.
  return nWidth <= hxTexture::kMaxSide && nHeight <= hxTexture::kMaxSide &&
         static_cast<unsigned long long>(nWidth) * nHeight > kMaxPixels;
}

std::vector<char> ComposeText(std::uint8_t nControl, const std::uint8_t* pText, std::size_t nText) {
  const int nMode = nControl & 3;
  std::string sName = kNames[(nControl >> 2) & 1];
  if (nMode == 3) {
    for (char& c : sName) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  const std::string sLine =
      "PaletteFromFile = " + sName + " " + std::to_string(1 + ((nControl >> 3) & 3));

  std::vector<char> aText;
  if (nMode == 1 || nMode == 3) {
    aText.insert(aText.end(), sLine.begin(), sLine.end());
    aText.push_back('\n');
  }
  aText.insert(aText.end(), pText, pText + nText);
  if (nMode == 2) {
    aText.push_back('\n');
    aText.insert(aText.end(), sLine.begin(), sLine.end());
  }
  aText.push_back('\0');
  return aText;
}

// One batch as a host draws it: a quad as a triangle list, then indexed.
void DrawBatch(vexaBaseEffect& effect, bool bReady) {
  const LONG nPrepared = effect.PrepareForRender();
  const LONG nListed = effect.Draw(0, 6, 0, 0);
  const LONG nIndexed = effect.Draw(0, 4, 0, 6);
  effect.RestoreAfterRender();
  // After a failed Create the calls only have to be survived; their results are the effect's.
  if (bReady && nPrepared != 0) Fail("PrepareForRender failed on a ready effect");
  if (bReady && (nListed != 0 || nIndexed != 0)) Fail("Draw failed on the recording device");
}

void RunEffect(std::uint8_t nControl, std::uint8_t nFault, std::vector<char>& aText) {
  vexaBaseEffect* pEffect = CreateEffect();
  if (pEffect == nullptr) Fail("CreateEffect gave no effect");
  if (pEffect->GetNumInst() != 1) Fail("the instance count is not 1 with one effect alive");
  pEffect->SetGlobalTime(0.0f);

  // The second Create gets the text as it stood before the first, as a retrying host passes it.
  std::vector<char> aSecond = aText;
  ArmFault(nFault);
  const LONG nResult = pEffect->Create(aText.data());
  if (nResult != 0 && nResult != static_cast<LONG>(E_FAIL))
    Fail("Create gave neither 0 nor E_FAIL");
  const bool bReady = nResult == 0;
  if (hxKernel_GetShowFPS() != (bReady ? 1 : 0)) {
    Fail("the frame-rate display does not follow Create's result");
  }
  if (bReady && hxKernel_LiveTextureCount() != 1) Fail("a ready effect holds not one texture");

  if ((nFault & 0x80) != 0) {
    // Create runs once: whatever the first call did, the second fails and takes nothing.
    const long nBlocks = hxMemLeak_LiveBlockCount();
    const int nTextures = hxKernel_LiveTextureCount();
    if (pEffect->Create(aSecond.data()) != static_cast<LONG>(E_FAIL)) {
      Fail("a second Create did not fail");
    }
    if (hxMemLeak_LiveBlockCount() != nBlocks || hxKernel_LiveTextureCount() != nTextures) {
      Fail("a second Create took memory or a texture");
    }
    if (hxKernel_GetShowFPS() != (bReady ? 1 : 0)) {
      Fail("a second Create changed the frame-rate display");
    }
  }

  pEffect->IsFogFriendly();
  pEffect->LoadSpecific();
  const float fStep = kClockSteps[nControl >> 5];
  for (int n = 1; n <= kRounds; ++n) {
    pEffect->SetGlobalTime(fStep * static_cast<float>(n));
    DrawBatch(*pEffect, bReady);
  }
  DisarmFaults();
  delete pEffect;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* pTemp = getenv("TMPDIR");
  std::string sTemplate =
      std::string(pTemp != nullptr && *pTemp != '\0' ? pTemp : "/tmp") + "/vexfuzz_effect_XXXXXX";
  if (mkdtemp(&sTemplate[0]) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_sFolder = sTemplate;
  std::atexit(RemoveFolder);
  hxFileIO_SetBaseFolder(g_sFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  if (nSize < 2) return 0;
  const std::uint8_t nControl = pData[0];
  const std::uint8_t nFault = pData[1];
  const std::uint8_t* pText = pData + 2;
  const std::uint8_t* pEnd = pData + nSize;
  const std::uint8_t* pPalette = pText;
  while (pPalette != pEnd && *pPalette != 0) ++pPalette;
  const std::size_t nText = static_cast<std::size_t>(pPalette - pText);
  if (pPalette != pEnd) ++pPalette;  // past the NUL

  std::vector<char> aText = ComposeText(nControl, pText, nText);
  if (AsksForLargeTexture(aText.data())) {
    if (hxMemLeak_LiveBlockCount() != 0) Fail("a parameter list left a block behind");
    hxMemLeak_Reset();
    return -1;  // keeps it out of the corpus
  }

  for (const char* pName : kNames) {
    WriteFile(pName, pPalette, static_cast<std::size_t>(pEnd - pPalette));
  }
  RunEffect(nControl, nFault, aText);

  // A fresh effect counts itself and nothing else: the instance count came back down.
  vexaBaseEffect* pFresh = CreateEffect();
  if (pFresh == nullptr) Fail("CreateEffect gave no effect");
  const int nInstances = pFresh->GetNumInst();
  delete pFresh;
  if (nInstances != 1) Fail("the instance count did not come back down after delete");

  if (hxMemLeak_LiveBlockCount() != 0) Fail("a tracked block is still held after delete");
  if (hxMemLeak_UnknownFreeCount() != 0) Fail("a block was released twice or never taken");
  if (hxFileIO_OpenHandleCount() != 0) Fail("a file is still open after delete");
  if (hxKernel_LiveTextureCount() != 0) Fail("a texture is still alive after delete");
  if (hxKernel_GetShowFPS() != 0) Fail("the frame-rate display is still on after delete");

  // Only now: a reset before the checks would hide what the effect left behind.
  hxKernel_Reset();
  hxMemLeak_Reset();
  hxFileIO_CloseAll();
  return 0;
}
