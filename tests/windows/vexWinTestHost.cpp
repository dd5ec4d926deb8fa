// vexWinTestHost: drives an effect DLL on a real Direct3D 8 device the way an engine does, and
// checks every texture level against the Linux reference and every picture against the blend;
// then runs Create over the number texts of vexWinNumberCases.h in every FPU mode there, with
// the FP exceptions unmasked, and checks what each configures.
//   vexWinTestHost.exe MODULE.dll EXAMPLES_DIR REFERENCE_FILE
// Only the C library, Win32 and Direct3D: the MSVC-ABI build has no C++ library to lean on.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

#include <d3d8.h>

#include "hxHostControl.h"
#include "vexFpuControl.h"
#include "vexWinCheck.h"
#include "vexWinNumberCases.h"
#include "vexaBaseEffect.h"

#if defined(_M_IX86) || defined(__i386__)
#define VEX_X87_HOST 1
#else
#define VEX_X87_HOST 0
#endif

namespace {

// Every failure prints one line and is counted; the run fails when any was.
int g_nFailures = 0;
#define VEX_FAIL(...) \
  (printf("FAIL: " __VA_ARGS__), printf("\n"), fflush(NULL), static_cast<void>(++g_nFailures))

// The output is read from a pipe under Wine; a crash must not swallow what came before it.
#define VEX_SAY(...) (printf(__VA_ARGS__), fflush(NULL))

// At most this many texture and pixel mismatches are printed; the rest are only counted.
const int kMaxReported = 5;

const UINT kBackSide = 256;
const D3DCOLOR kClearColour = 0xFF204080u;

bool Succeeded(HRESULT hr, const char* pWhat) {
  if (SUCCEEDED(hr)) return true;
  VEX_FAIL("%s failed: hr 0x%08lx", pWhat, static_cast<unsigned long>(hr));
  return false;
}

// 16 lower-case hex digits, as the reference writes them (no %llx: not every C runtime of the
// two ABIs formats 64-bit integers the same way).
void FormatHash(unsigned long long nHash, char aText[17]) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i, nHash >>= 4) aText[i] = kDigits[nHash & 0xFu];
  aText[16] = '\0';
}

// The file's bytes with a terminating 0 appended, in a block the caller frees; null on failure.
char* ReadWholeFile(const char* pPath) {
  FILE* pFile = fopen(pPath, "rb");
  if (pFile == NULL) return NULL;
  size_t nSize = 0, nCapacity = 4096;
  char* pData = static_cast<char*>(malloc(nCapacity + 1));
  while (pData != NULL) {
    const size_t nRead = fread(pData + nSize, 1, nCapacity - nSize, pFile);
    nSize += nRead;
    if (nSize < nCapacity) break;
    char* pBigger = static_cast<char*>(malloc(nCapacity * 2 + 1));
    if (pBigger != NULL) memcpy(pBigger, pData, nSize);
    free(pData);
    pData = pBigger;
    nCapacity *= 2;
  }
  fclose(pFile);
  if (pData != NULL) pData[nSize] = '\0';
  return pData;
}

// The reference -----------------------------------------------------------------------------

struct vexRefLine {
  int nExample;
  int nFrame;
  int nLevel;
  unsigned nWidth;
  unsigned nHeight;
  unsigned long long nHash;
};

struct vexReference {
  vexRefLine* pLines;
  int nCount;
};

// Moves *ppText past spaces, then reads a word into aWord (cut to nSize - 1 characters).
void NextWord(const char** ppText, char* aWord, size_t nSize) {
  const char* p = *ppText;
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
    if (n + 1 < nSize) aWord[n++] = *p;
    ++p;
  }
  aWord[n] = '\0';
  *ppText = p;
}

bool ParseDecimal(const char* pWord, unsigned* pValue) {
  if (*pWord == '\0' || strlen(pWord) > 9) return false;
  unsigned n = 0;
  for (; *pWord != '\0'; ++pWord) {
    if (*pWord < '0' || *pWord > '9') return false;
    n = n * 10 + static_cast<unsigned>(*pWord - '0');
  }
  *pValue = n;
  return true;
}

bool ParseHash(const char* pWord, unsigned long long* pValue) {
  if (strlen(pWord) != 16) return false;
  unsigned long long n = 0;
  for (; *pWord != '\0'; ++pWord) {
    const char c = *pWord;
    const int nDigit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (nDigit < 0) return false;
    n = n << 4 | static_cast<unsigned>(nDigit);
  }
  *pValue = n;
  return true;
}

int ExampleIndex(const char* pName) {
  for (int n = 0; n < kVexWinExampleCount; ++n) {
    if (strcmp(kVexWinExamples[n], pName) == 0) return n;
  }
  return -1;
}

bool LoadReference(const char* pPath, vexReference* pReference) {
  pReference->pLines = NULL;
  pReference->nCount = 0;
  char* pText = ReadWholeFile(pPath);
  if (pText == NULL) {
    VEX_FAIL("cannot read the reference file '%s'", pPath);
    return false;
  }
  int nLines = 0;
  for (const char* p = pText; *p != '\0'; ++p) nLines += *p == '\n';
  pReference->pLines = static_cast<vexRefLine*>(malloc(sizeof(vexRefLine) * (nLines + 1)));
  if (pReference->pLines == NULL) {
    free(pText);
    VEX_FAIL("out of memory for %d reference lines", nLines);
    return false;
  }

  bool bOk = true;
  int nLineNumber = 0;
  for (const char* p = pText; *p != '\0' && bOk;) {
    ++nLineNumber;
    char aWords[6][32];
    for (int n = 0; n < 6; ++n) NextWord(&p, aWords[n], sizeof aWords[n]);
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    const bool bEndOfLine = *p == '\n' || *p == '\0';
    if (*p == '\n') ++p;
    if (aWords[0][0] == '\0' && bEndOfLine) continue;  // a blank line

    vexRefLine line;
    unsigned nFrame = 0, nLevel = 0;
    line.nExample = ExampleIndex(aWords[0]);
    if (!bEndOfLine || line.nExample < 0 || !ParseDecimal(aWords[1], &nFrame) ||
        !ParseDecimal(aWords[2], &nLevel) || !ParseDecimal(aWords[3], &line.nWidth) ||
        !ParseDecimal(aWords[4], &line.nHeight) || !ParseHash(aWords[5], &line.nHash)) {
      VEX_FAIL(
          "reference line %d of '%s' is not 'EXAMPLE FRAME LEVEL WIDTH HEIGHT HASH' of a "
          "known example",
          nLineNumber, pPath);
      bOk = false;
      break;
    }
    line.nFrame = static_cast<int>(nFrame);
    line.nLevel = static_cast<int>(nLevel);
    pReference->pLines[pReference->nCount++] = line;
  }
  free(pText);
  return bOk;
}

const vexRefLine* FindReference(const vexReference& reference, int nExample, int nFrame,
                                int nLevel) {
  for (int n = 0; n < reference.nCount; ++n) {
    const vexRefLine& line = reference.pLines[n];
    if (line.nExample == nExample && line.nFrame == nFrame && line.nLevel == nLevel) return &line;
  }
  return NULL;
}

int CountReferenceLevels(const vexReference& reference, int nExample, int nFrame) {
  int nLevels = 0;
  for (int n = 0; n < reference.nCount; ++n) {
    const vexRefLine& line = reference.pLines[n];
    nLevels += line.nExample == nExample && line.nFrame == nFrame;
  }
  return nLevels;
}

// The module ----------------------------------------------------------------------------------

UINT_PTR ExportAddress(HMODULE hModule, const char* pName) {
  return reinterpret_cast<UINT_PTR>(GetProcAddress(hModule, pName));
}

// Where a C++ ABI puts the effect's virtual methods, and the names the module exports them by.
struct vexSlot {
  int nSlot;
  const char* pExport;  // null: a slot with no exported name of its own
};

#if defined(_MSC_VER)
const char kAbiName[] = "MSVC";
// Slot 0 is the scalar deleting destructor, which the module does not export.
#if defined(_WIN64)
const vexSlot kSlots[] = {
    {0, NULL},
    {1, "?GetNumInst@vexaBaseEffect@@UEAAHXZ"},
    {2, "?SetLightmap@vexaBaseEffect@@UEAAXPEAX@Z"},
    {3, "?SetGlobalTime@vexaBaseEffect@@UEAAXM@Z"},
    {4, "?Create@vexaPlasmaEffect@@UEAAJPEAD@Z"},
    {5, "?PrepareForRender@vexaPlasmaEffect@@UEAAJXZ"},
    {6, "?RestoreAfterRender@vexaPlasmaEffect@@UEAAXXZ"},
    {7, "?LoadSpecific@vexaPlasmaEffect@@UEAAXXZ"},
    {8, "?IsFogFriendly@vexaPlasmaEffect@@UEAAHXZ"},
    {9, "?Draw@vexaPlasmaEffect@@UEAAJKKKK@Z"},
};
const char kLightmapExport[] = "?m_hLightmap@vexaBaseEffect@@1PEAXEA";
#else
const vexSlot kSlots[] = {
    {0, NULL},
    {1, "?GetNumInst@vexaBaseEffect@@UAEHXZ"},
    {2, "?SetLightmap@vexaBaseEffect@@UAEXPAX@Z"},
    {3, "?SetGlobalTime@vexaBaseEffect@@UAEXM@Z"},
    {4, "?Create@vexaPlasmaEffect@@UAEJPAD@Z"},
    {5, "?PrepareForRender@vexaPlasmaEffect@@UAEJXZ"},
    {6, "?RestoreAfterRender@vexaPlasmaEffect@@UAEXXZ"},
    {7, "?LoadSpecific@vexaPlasmaEffect@@UAEXXZ"},
    {8, "?IsFogFriendly@vexaPlasmaEffect@@UAEHXZ"},
    {9, "?Draw@vexaPlasmaEffect@@UAEJKKKK@Z"},
};
const char kLightmapExport[] = "?m_hLightmap@vexaBaseEffect@@1PAXA";
#endif
// The vftable symbol names slot 0 itself.
const char kVtableExport[] = "??_7vexaPlasmaEffect@@6B@";
const int kVtableSkip = 0;
const char kGlobalTimeExport[] = "?m_fGlobalTime@vexaBaseEffect@@1MA";
#else
const char kAbiName[] = "GNU";
// DWORD is unsigned long on Windows: Draw's parameters mangle as 'm'.
const vexSlot kSlots[] = {
    {0, "_ZN16vexaPlasmaEffectD1Ev"},
    {1, "_ZN16vexaPlasmaEffectD0Ev"},
    {2, "_ZN14vexaBaseEffect10GetNumInstEv"},
    {3, "_ZN14vexaBaseEffect11SetLightmapEPv"},
    {4, "_ZN14vexaBaseEffect13SetGlobalTimeEf"},
    {5, "_ZN16vexaPlasmaEffect6CreateEPc"},
    {6, "_ZN16vexaPlasmaEffect16PrepareForRenderEv"},
    {7, "_ZN16vexaPlasmaEffect18RestoreAfterRenderEv"},
    {8, "_ZN16vexaPlasmaEffect12LoadSpecificEv"},
    {9, "_ZN16vexaPlasmaEffect13IsFogFriendlyEv"},
    {10, "_ZN16vexaPlasmaEffect4DrawEmmmm"},
};
// The vtable symbol starts with the offset to top and the type information; slot 0 follows.
const char kVtableExport[] = "_ZTV16vexaPlasmaEffect";
const int kVtableSkip = 2;
const char kLightmapExport[] = "_ZN14vexaBaseEffect11m_hLightmapE";
const char kGlobalTimeExport[] = "_ZN14vexaBaseEffect13m_fGlobalTimeE";
#endif
const int kSlotCount = sizeof kSlots / sizeof kSlots[0];

// Checks that the effect's vtable is the module's, laid out as this host's ABI expects, and
// prints the table.
void CheckVtable(HMODULE hModule, const vexaBaseEffect* pEffect) {
  const UINT_PTR nBase = reinterpret_cast<UINT_PTR>(hModule);
  const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(hModule);
  const IMAGE_NT_HEADERS* pNt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(nBase + static_cast<UINT_PTR>(pDos->e_lfanew));
  const UINT_PTR nEnd = nBase + pNt->OptionalHeader.SizeOfImage;

  UINT_PTR nVtable = 0;
  // The vtable pointer is the object's first word in both ABIs.
  memcpy(&nVtable, static_cast<const void*>(pEffect), sizeof nVtable);
  const UINT_PTR nExported = ExportAddress(hModule, kVtableExport);
  const UINT_PTR nExpected = nExported + kVtableSkip * sizeof(UINT_PTR);
  const bool bVtableOk = nExported != 0 && nVtable == nExpected;
  VEX_SAY("vtable (%s ABI, %d-bit): vptr %p, %s + %d words %p: %s\n", kAbiName,
          static_cast<int>(sizeof(void*) * 8), reinterpret_cast<void*>(nVtable), kVtableExport,
          kVtableSkip, reinterpret_cast<void*>(nExpected), bVtableOk ? "ok" : "MISMATCH");
  if (!bVtableOk) {
    VEX_FAIL("the effect's vtable is not the module's exported %s", kVtableExport);
    if (nVtable < nBase || nVtable + kSlotCount * sizeof(UINT_PTR) > nEnd) return;
  }

  for (int n = 0; n < kSlotCount; ++n) {
    UINT_PTR nEntry = 0;
    memcpy(&nEntry, reinterpret_cast<const void*>(nVtable + kSlots[n].nSlot * sizeof(UINT_PTR)),
           sizeof nEntry);
    const bool bInModule = nEntry >= nBase && nEntry < nEnd;
    const char* pVerdict = bInModule ? "ok (in the module)" : "OUTSIDE THE MODULE";
    if (kSlots[n].pExport != NULL) {
      const UINT_PTR nAddress = ExportAddress(hModule, kSlots[n].pExport);
      pVerdict = nAddress == 0 ? "NOT EXPORTED" : nAddress == nEntry ? "ok" : "MISMATCH";
      if (nAddress == 0 || nAddress != nEntry) {
        VEX_FAIL("vtable slot %d is %p, the export %s is %p", kSlots[n].nSlot,
                 reinterpret_cast<void*>(nEntry), kSlots[n].pExport,
                 reinterpret_cast<void*>(nAddress));
      }
    } else if (!bInModule) {
      VEX_FAIL("vtable slot %d is %p, outside the module", kSlots[n].nSlot,
               reinterpret_cast<void*>(nEntry));
    }
    VEX_SAY("  slot %2d %-48s %p %s\n", kSlots[n].nSlot,
            kSlots[n].pExport != NULL ? kSlots[n].pExport : "(deleting destructor)",
            reinterpret_cast<void*>(nEntry), pVerdict);
  }
}

// The device ----------------------------------------------------------------------------------

struct vexVertex {
  float x, y, z, rhw;
  DWORD nDiffuse;
  float u, v;
};
const DWORD kVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct vexHost {
  HINSTANCE hInstance;
  HWND hWnd;
  IDirect3D8* pD3D;
  IDirect3DDevice8* pDevice;
  IDirect3DVertexBuffer8* pVertices;
  IDirect3DIndexBuffer8* pIndices;
  UINT nQuadWidth;  // the texture size the vertices are laid out for; 0 before the first
  UINT nQuadHeight;
};

const char kWindowClass[] = "vexWinTestHost";

// x87 precision control (bits 8-9): 0 is 24-bit, the mode Direct3D leaves the unit in.
bool IsSinglePrecision(unsigned nControlWord) { return ((nControlWord >> 8) & 3u) == 0; }

bool CreateHostWindow(vexHost* pHost) {
  pHost->hInstance = GetModuleHandleA(NULL);
  WNDCLASSA wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = pHost->hInstance;
  wc.lpszClassName = kWindowClass;
  if (RegisterClassA(&wc) == 0) {
    VEX_FAIL("RegisterClassA failed (error %lu)", static_cast<unsigned long>(GetLastError()));
    return false;
  }
  RECT rc = {0, 0, static_cast<LONG>(kBackSide), static_cast<LONG>(kBackSide)};
  if (!AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE)) {
    VEX_FAIL("AdjustWindowRect failed (error %lu)", static_cast<unsigned long>(GetLastError()));
    return false;
  }
  // Never shown: Direct3D draws into the back buffer, which is what the host reads back.
  pHost->hWnd = CreateWindowExA(0, kWindowClass, "vexWinTestHost", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, rc.right - rc.left,
                                rc.bottom - rc.top, NULL, NULL, pHost->hInstance, NULL);
  if (pHost->hWnd == NULL) {
    VEX_FAIL("CreateWindowExA failed (error %lu)", static_cast<unsigned long>(GetLastError()));
    return false;
  }
  return true;
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

bool CreateDevice(vexHost* pHost) {
  pHost->pD3D = Direct3DCreate8(D3D_SDK_VERSION);
  if (pHost->pD3D == NULL) {
    VEX_FAIL("Direct3DCreate8(%u) returned null", static_cast<unsigned>(D3D_SDK_VERSION));
    return false;
  }
  D3DDISPLAYMODE mode;
  if (!Succeeded(pHost->pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode),
                 "GetAdapterDisplayMode")) {
    return false;
  }
  if (mode.Format != D3DFMT_X8R8G8B8 && mode.Format != D3DFMT_A8R8G8B8) {
    VEX_FAIL("the display format is %u; the back buffer comparison reads 32-bit pixels",
             static_cast<unsigned>(mode.Format));
    return false;
  }

  D3DPRESENT_PARAMETERS pp;
  memset(&pp, 0, sizeof pp);
  pp.BackBufferWidth = kBackSide;
  pp.BackBufferHeight = kBackSide;
  pp.BackBufferFormat = mode.Format;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = pHost->hWnd;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = FALSE;
  pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  // No D3DCREATE_FPU_PRESERVE, as engines of the time created their devices: Direct3D then
  // switches the x87 unit to 24-bit precision, and the module's textures must not notice.
  if (!Succeeded(
          pHost->pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pHost->hWnd,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &pHost->pDevice),
          "CreateDevice (HAL, software vertex processing, windowed 256 x 256)")) {
    pHost->pDevice = NULL;
    return false;
  }

  const unsigned nControlWord = vexReadX87ControlWord();
  VEX_SAY("device: display format %u, x87 control word 0x%04x after CreateDevice (%s)\n",
          static_cast<unsigned>(mode.Format), nControlWord,
          IsSinglePrecision(nControlWord) ? "24-bit precision" : "not 24-bit precision");
  if (VEX_X87_HOST && !IsSinglePrecision(nControlWord)) {
    VEX_FAIL("x87 control word 0x%04x after CreateDevice: precision is not 24-bit", nControlWord);
  }

  IDirect3DDevice8* pDevice = pHost->pDevice;
  if (!Succeeded(pDevice->CreateVertexBuffer(6 * sizeof(vexVertex), D3DUSAGE_WRITEONLY, kVertexFvf,
                                             D3DPOOL_MANAGED, &pHost->pVertices),
                 "CreateVertexBuffer")) {
    pHost->pVertices = NULL;
    return false;
  }
  if (!Succeeded(pDevice->CreateIndexBuffer(6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &pHost->pIndices),
                 "CreateIndexBuffer")) {
    pHost->pIndices = NULL;
    return false;
  }
  // The indexed form draws the same two triangles from the four distinct corners.
  BYTE* pBytes = NULL;
  if (!Succeeded(pHost->pIndices->Lock(0, 0, &pBytes, 0), "index buffer Lock")) return false;
  static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};
  memcpy(pBytes, kIndices, sizeof kIndices);
  if (!Succeeded(pHost->pIndices->Unlock(), "index buffer Unlock")) return false;

  return Succeeded(pDevice->SetVertexShader(kVertexFvf), "SetVertexShader(FVF)") &&
         Succeeded(pDevice->SetStreamSource(0, pHost->pVertices, sizeof(vexVertex)),
                   "SetStreamSource") &&
         Succeeded(pDevice->SetIndices(pHost->pIndices, 0), "SetIndices") &&
         Succeeded(pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE),
                   "SetRenderState(ZENABLE)") &&
         Succeeded(pDevice->SetRenderState(D3DRS_LIGHTING, FALSE), "SetRenderState(LIGHTING)") &&
         Succeeded(pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE),
                   "SetRenderState(CULLMODE)");
}

// Lays the quad out over pixels 0..W-1, 0..H-1: corners half a pixel outside, so that every
// pixel centre samples its texel's centre, which linear filtering at lod 0 returns exactly.
// Vertices 0-3 are the corners for the indexed form; 0-5 are both triangles for the plain one.
bool WriteQuad(vexHost* pHost, UINT nWidth, UINT nHeight) {
  const float fLeft = -0.5f, fTop = -0.5f;
  const float fRight = static_cast<float>(nWidth) - 0.5f;
  const float fBottom = static_cast<float>(nHeight) - 0.5f;
  const DWORD nWhite = 0xFFFFFFFFu;
  const vexVertex aQuad[6] = {
      {fLeft, fTop, 0.0f, 1.0f, nWhite, 0.0f, 0.0f},
      {fRight, fTop, 0.0f, 1.0f, nWhite, 1.0f, 0.0f},
      {fRight, fBottom, 0.0f, 1.0f, nWhite, 1.0f, 1.0f},
      {fLeft, fBottom, 0.0f, 1.0f, nWhite, 0.0f, 1.0f},
      {fLeft, fTop, 0.0f, 1.0f, nWhite, 0.0f, 0.0f},
      {fRight, fBottom, 0.0f, 1.0f, nWhite, 1.0f, 1.0f},
  };
  BYTE* pBytes = NULL;
  if (!Succeeded(pHost->pVertices->Lock(0, 0, &pBytes, 0), "vertex buffer Lock")) return false;
  memcpy(pBytes, aQuad, sizeof aQuad);
  if (!Succeeded(pHost->pVertices->Unlock(), "vertex buffer Unlock")) return false;
  pHost->nQuadWidth = nWidth;
  pHost->nQuadHeight = nHeight;
  return true;
}

// One example ---------------------------------------------------------------------------------

struct vexExampleResult {
  bool bRan;  // created and driven through its frames
  UINT nWidth;
  UINT nHeight;
  UINT nLevels;
  int nUpdates;         // frames whose top level differs from the frame before
  int nHashMismatches;  // levels (and level counts) unlike the reference
  int nMaxDifference;   // largest channel difference of the back buffer from the blend
  int nPixelsBeyond;    // back-buffer pixels more than 1 off in some channel
};

// Level 0 of the current frame, kept for the back-buffer comparison.
DWORD g_aTexels[kBackSide * kBackSide];
int g_nHashReports = 0;
int g_nPixelReports = 0;
// Every texture must be made in 24-bit precision; a frame outside it fails the run once.
bool g_bPrecisionReported = false;

const char* LastConsoleLine() {
  const int nCount = hxConsole_LineCount();
  const char* pLine = nCount > 0 ? hxConsole_Line(nCount - 1) : NULL;
  return pLine != NULL ? pLine : "(none)";
}

int ChannelDifference(DWORD nGot, DWORD nExpected, int nShift) {
  const int nDifference =
      static_cast<int>((nGot >> nShift) & 0xFFu) - static_cast<int>((nExpected >> nShift) & 0xFFu);
  return nDifference < 0 ? -nDifference : nDifference;
}

// Hashes every level of the stage texture and compares it with the reference; keeps level 0 in
// g_aTexels when it fits the back buffer. False when the texture cannot be read at all.
bool CheckTexture(IDirect3DTexture8* pTexture, const vexReference& reference, int nExample,
                  int nFrame, vexExampleResult* pResult, unsigned long long* pTopHash) {
  const char* pName = kVexWinExamples[nExample];
  const int nLevels = static_cast<int>(pTexture->GetLevelCount());
  const int nReferenceLevels = CountReferenceLevels(reference, nExample, nFrame);
  pResult->nLevels = static_cast<UINT>(nLevels);
  if (nLevels != nReferenceLevels) {
    ++pResult->nHashMismatches;
    if (g_nHashReports++ < kMaxReported) {
      VEX_SAY("MISMATCH %s frame %d: %d levels, the reference has %d\n", pName, nFrame, nLevels,
              nReferenceLevels);
    }
  }
  for (int nLevel = 0; nLevel < nLevels; ++nLevel) {
    D3DSURFACE_DESC desc;
    if (!Succeeded(pTexture->GetLevelDesc(nLevel, &desc), "texture GetLevelDesc")) return false;
    if (desc.Format != D3DFMT_A8R8G8B8) {
      VEX_FAIL("%s frame %d level %d: format %u, not A8R8G8B8", pName, nFrame, nLevel,
               static_cast<unsigned>(desc.Format));
      return false;
    }
    D3DLOCKED_RECT locked;
    if (!Succeeded(pTexture->LockRect(nLevel, &locked, NULL, D3DLOCK_READONLY),
                   "texture LockRect(READONLY)")) {
      return false;
    }
    const unsigned long long nHash =
        vexWinHashLevel(locked.pBits, locked.Pitch, desc.Width, desc.Height);
    if (nLevel == 0) {
      *pTopHash = nHash;
      pResult->nWidth = desc.Width;
      pResult->nHeight = desc.Height;
      if (desc.Width <= kBackSide && desc.Height <= kBackSide) {
        for (UINT y = 0; y < desc.Height; ++y) {
          memcpy(&g_aTexels[y * desc.Width],
                 static_cast<const BYTE*>(locked.pBits) + static_cast<INT_PTR>(y) * locked.Pitch,
                 desc.Width * 4u);
        }
      }
    }
    if (!Succeeded(pTexture->UnlockRect(nLevel), "texture UnlockRect")) return false;

    const vexRefLine* pLine = FindReference(reference, nExample, nFrame, nLevel);
    if (pLine == NULL || pLine->nWidth != desc.Width || pLine->nHeight != desc.Height ||
        pLine->nHash != nHash) {
      ++pResult->nHashMismatches;
      if (g_nHashReports++ < kMaxReported) {
        char aGot[17], aWant[17] = "(no line)";
        FormatHash(nHash, aGot);
        if (pLine != NULL) FormatHash(pLine->nHash, aWant);
        VEX_SAY("MISMATCH %s frame %d level %d: %u x %u %s, the reference has %u x %u %s\n", pName,
                nFrame, nLevel, static_cast<unsigned>(desc.Width),
                static_cast<unsigned>(desc.Height), aGot, pLine != NULL ? pLine->nWidth : 0u,
                pLine != NULL ? pLine->nHeight : 0u, aWant);
      }
    }
  }
  return true;
}

// Compares the drawn W x H region with level 0 blended over the clear colour by its alpha.
bool CheckBackBuffer(vexHost* pHost, int nExample, int nFrame, vexExampleResult* pResult) {
  const UINT nWidth = pResult->nWidth, nHeight = pResult->nHeight;
  IDirect3DSurface8* pBack = NULL;
  if (!Succeeded(pHost->pDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pBack),
                 "GetBackBuffer")) {
    return false;
  }
  D3DLOCKED_RECT locked;
  const bool bLocked =
      Succeeded(pBack->LockRect(&locked, NULL, D3DLOCK_READONLY), "back buffer LockRect(READONLY)");
  if (bLocked) {
    for (UINT y = 0; y < nHeight; ++y) {
      const DWORD* pRow = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                         static_cast<INT_PTR>(y) * locked.Pitch);
      for (UINT x = 0; x < nWidth; ++x) {
        const DWORD nTexel = g_aTexels[y * nWidth + x];
        const DWORD nAlpha = nTexel >> 24;
        DWORD nExpected = 0;
        for (int nShift = 0; nShift <= 16; nShift += 8) {
          const DWORD nTex = (nTexel >> nShift) & 0xFFu;
          const DWORD nClear = (kClearColour >> nShift) & 0xFFu;
          nExpected |= ((nTex * nAlpha + nClear * (255u - nAlpha) + 127u) / 255u) << nShift;
        }
        int nWorst = 0;
        for (int nShift = 0; nShift <= 16; nShift += 8) {
          const int n = ChannelDifference(pRow[x], nExpected, nShift);
          if (n > nWorst) nWorst = n;
        }
        if (nWorst > pResult->nMaxDifference) pResult->nMaxDifference = nWorst;
        if (nWorst > 1) {
          ++pResult->nPixelsBeyond;
          if (g_nPixelReports++ < kMaxReported) {
            VEX_SAY("PIXEL %s frame %d (%u, %u): got 0x%06lx, expected 0x%06lx (texel 0x%08lx)\n",
                    kVexWinExamples[nExample], nFrame, x, y,
                    static_cast<unsigned long>(pRow[x] & 0xFFFFFFu),
                    static_cast<unsigned long>(nExpected), static_cast<unsigned long>(nTexel));
          }
        }
      }
    }
    Succeeded(pBack->UnlockRect(), "back buffer UnlockRect");
  }
  pBack->Release();
  return bLocked;
}

// Runs the frames of one created effect. False when the device stopped working.
bool RunFrames(vexHost* pHost, vexaBaseEffect* pEffect, const vexReference& reference, int nExample,
               float* pStoredTime, vexExampleResult* pResult) {
  const char* pName = kVexWinExamples[nExample];
  IDirect3DDevice8* pDevice = pHost->pDevice;
  unsigned long long nLastHash = 0;
  for (int nFrame = 0; nFrame <= kVexWinFrames; ++nFrame) {
    PumpMessages();
    const float fTime = vexWinFrameTime(nFrame);
    pEffect->SetGlobalTime(fTime);
    if (pStoredTime != NULL && memcmp(pStoredTime, &fTime, sizeof fTime) != 0) {
      VEX_FAIL("%s frame %d: SetGlobalTime(%g) left the module's time at %g", pName, nFrame,
               static_cast<double>(fTime), static_cast<double>(*pStoredTime));
    }
    if (!Succeeded(pDevice->Clear(0, NULL, D3DCLEAR_TARGET, kClearColour, 1.0f, 0), "Clear") ||
        !Succeeded(pDevice->BeginScene(), "BeginScene")) {
      return false;
    }
    if (VEX_X87_HOST && !g_bPrecisionReported && !IsSinglePrecision(vexReadX87ControlWord())) {
      g_bPrecisionReported = true;
      VEX_FAIL("%s frame %d: the x87 unit is not in 24-bit precision (control word 0x%04x)", pName,
               nFrame, vexReadX87ControlWord());
    }
    const LONG nPrepared = pEffect->PrepareForRender();
    if (nPrepared != 0) {
      VEX_FAIL("%s frame %d: PrepareForRender returned 0x%08lx", pName, nFrame,
               static_cast<unsigned long>(nPrepared));
    }
    IDirect3DTexture8* pTexture = hxKernel_StageTexture(0);
    unsigned long long nHash = 0;
    bool bDrawable = false;
    if (pTexture == NULL) {
      VEX_FAIL("%s frame %d: no texture on stage 0 after PrepareForRender", pName, nFrame);
    } else if (CheckTexture(pTexture, reference, nExample, nFrame, pResult, &nHash)) {
      if (nFrame > 0 && nHash != nLastHash) ++pResult->nUpdates;
      nLastHash = nHash;
      bDrawable = pResult->nWidth <= kBackSide && pResult->nHeight <= kBackSide;
      if (!bDrawable) {
        VEX_FAIL("%s: the texture (%u x %u) is larger than the %u x %u back buffer", pName,
                 static_cast<unsigned>(pResult->nWidth), static_cast<unsigned>(pResult->nHeight),
                 kBackSide, kBackSide);
      }
    }
    if (bDrawable &&
        (pResult->nWidth != pHost->nQuadWidth || pResult->nHeight != pHost->nQuadHeight)) {
      bDrawable = WriteQuad(pHost, pResult->nWidth, pResult->nHeight);
    }
    if (bDrawable) {
      const bool bIndexed = vexWinFrameIsIndexed(nFrame);
      const LONG nDrawn = bIndexed ? pEffect->Draw(0, 4, 0, 6) : pEffect->Draw(0, 6, 0, 0);
      if (nDrawn != D3D_OK) {
        VEX_FAIL("%s frame %d: Draw(%s) returned 0x%08lx", pName, nFrame,
                 bIndexed ? "0, 4, 0, 6" : "0, 6, 0, 0", static_cast<unsigned long>(nDrawn));
        bDrawable = false;
      }
    }
    pEffect->RestoreAfterRender();
    if (!Succeeded(pDevice->EndScene(), "EndScene")) return false;
    if (bDrawable && !CheckBackBuffer(pHost, nExample, nFrame, pResult)) return false;
    if (!Succeeded(pDevice->Present(NULL, NULL, NULL, NULL), "Present")) return false;
    if (pTexture == NULL) return true;  // nothing more to learn from this effect
  }
  return true;
}

// Builds "FOLDER\NAME.params" into aPath; false when it does not fit.
bool ParamsPath(const char* pFolder, const char* pName, char* aPath, size_t nSize) {
  const size_t nFolder = strlen(pFolder), nName = strlen(pName);
  const bool bSeparator =
      nFolder > 0 && pFolder[nFolder - 1] != '\\' && pFolder[nFolder - 1] != '/';
  const char kSuffix[] = ".params";
  if (nFolder + 1 + nName + sizeof kSuffix > nSize) return false;
  memcpy(aPath, pFolder, nFolder);
  size_t n = nFolder;
  if (bSeparator) aPath[n++] = '\\';
  memcpy(aPath + n, pName, nName);
  memcpy(aPath + n + nName, kSuffix, sizeof kSuffix);
  return true;
}

// The lightmap handle the host hands the module; only its address matters.
int g_nLightmap = 0;
// The vtable is the same for every effect of the module; it is shown with the first.
bool g_bVtableShown = false;
// Not on the stack: MSVC-ABI builds link no stack-probe helper for frames above a page.
char g_aLeakReport[4096];

// False when the device stopped working and no later example can run.
bool RunExample(vexHost* pHost, HMODULE hModule, vexCreateEffectFn pCreateEffect,
                const char* pFolder, const vexReference& reference, int nExample,
                vexExampleResult* pResult) {
  const char* pName = kVexWinExamples[nExample];
  char aPath[MAX_PATH * 2];
  if (!ParamsPath(pFolder, pName, aPath, sizeof aPath)) {
    VEX_FAIL("%s: the path of its parameter file is too long", pName);
    return true;
  }
  char* pParams = ReadWholeFile(aPath);
  if (pParams == NULL) {
    VEX_FAIL("%s: cannot read '%s'", pName, aPath);
    return true;
  }
  hxFileIO_SetBase(pFolder);
  hxConsole_Clear();

  vexaBaseEffect* pEffect = pCreateEffect();
  if (pEffect == NULL) {
    VEX_FAIL("%s: CreateEffect returned null", pName);
    free(pParams);
    return true;
  }
  if (pEffect->GetNumInst() != 1) {
    VEX_FAIL("%s: GetNumInst() is %d with one effect alive", pName, pEffect->GetNumInst());
  }
  if (!g_bVtableShown) {
    g_bVtableShown = true;
    CheckVtable(hModule, pEffect);
  }

  bool bDeviceOk = true;
  const LONG nCreated = pEffect->Create(pParams);
  if (nCreated != 0) {
    VEX_FAIL("%s: Create returned 0x%08lx", pName, static_cast<unsigned long>(nCreated));
  } else {
    if (strcmp(LastConsoleLine(), "Kernel:ShowFPS 1") != 0 || hxKernel_FrameRateShown() != 1) {
      VEX_FAIL(
          "%s: after Create the console's last line is '%s' and the frame rate shown %d; "
          "expected 'Kernel:ShowFPS 1' and 1",
          pName, LastConsoleLine(), hxKernel_FrameRateShown());
    }

    // The module keeps the lightmap and the time for all its effects; their exports show
    // whether the calls arrived.
    void** ppLightmap = reinterpret_cast<void**>(ExportAddress(hModule, kLightmapExport));
    float* pStoredTime = reinterpret_cast<float*>(ExportAddress(hModule, kGlobalTimeExport));
    if (ppLightmap == NULL) VEX_FAIL("the module does not export %s", kLightmapExport);
    if (pStoredTime == NULL) VEX_FAIL("the module does not export %s", kGlobalTimeExport);
    pEffect->SetLightmap(&g_nLightmap);
    if (ppLightmap != NULL && *ppLightmap != &g_nLightmap) {
      VEX_FAIL("%s: SetLightmap(%p) left the module's lightmap at %p", pName,
               static_cast<void*>(&g_nLightmap), *ppLightmap);
    }
    pEffect->LoadSpecific();
    if (pEffect->IsFogFriendly() != 1) {
      VEX_FAIL("%s: IsFogFriendly() is %d, expected 1", pName, pEffect->IsFogFriendly());
    }

    bDeviceOk = RunFrames(pHost, pEffect, reference, nExample, pStoredTime, pResult);
    pResult->bRan = bDeviceOk;
  }

  // Destroying the effect is the host's job, through the virtual destructor.
  delete pEffect;
  if (strcmp(LastConsoleLine(), "Kernel:ShowFPS 0") != 0 || hxKernel_FrameRateShown() != 0) {
    VEX_FAIL(
        "%s: after delete the console's last line is '%s' and the frame rate shown %d; "
        "expected 'Kernel:ShowFPS 0' and 0",
        pName, LastConsoleLine(), hxKernel_FrameRateShown());
  }
  if (hxKernel_TextureCount() != 0) {
    VEX_FAIL("%s: %d textures left after delete", pName, hxKernel_TextureCount());
  }
  free(pParams);
  return bDeviceOk;
}

// Number texts in every FPU mode -------------------------------------------------------------

// What is running, for the trap handler's message.
const char* g_pTrapCase = NULL;
const char* g_pTrapMode = NULL;

// An FP exception that traps ends the run at once with a line naming the text and the mode:
// the effect is half made, and the trap is the finding.
LONG CALLBACK OnFloatTrap(EXCEPTION_POINTERS* pPointers) {
  const DWORD nCode = pPointers->ExceptionRecord->ExceptionCode;
  const bool bFloat = (nCode >= 0xC000008Du && nCode <= 0xC0000093u) ||  // EXCEPTION_FLT_*
                      nCode == 0xC00002B4u || nCode == 0xC00002B5u;      // STATUS_FLOAT_MULTIPLE_*
  if (!bFloat || g_pTrapCase == NULL) return EXCEPTION_CONTINUE_SEARCH;
  vexWriteX87ControlWord(0x027Fu);
  vexWriteMxcsr(0x1F80u);
  VEX_FAIL("numbers: FP exception 0x%08lx in Create of '%s' in mode %s",
           static_cast<unsigned long>(nCode), g_pTrapCase, g_pTrapMode);
  VEX_SAY("FAIL\n");
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_CONTINUE_SEARCH;
}

char g_aNumberText[512];
int g_nNumberReports = 0;

#define VEX_NUMBER_FAIL(pCase, pMode, pFormat, ...)                              \
  do {                                                                           \
    if (g_nNumberReports++ < 4 * kMaxReported) {                                 \
      VEX_FAIL("numbers: '%s' in mode %s: " pFormat, pCase, pMode, __VA_ARGS__); \
    } else {                                                                     \
      ++g_nFailures;                                                             \
    }                                                                            \
  } while (0)

// One text in one mode: Create with the mode set and the exceptions unmasked, the modes as they
// were afterwards, then the result, the texture's levels and the updates in the calls of
// vexWinNumberCases.h. False when the device stopped working.
bool RunNumberCase(vexHost* pHost, vexCreateEffectFn pCreateEffect, const vexNumberCase& row,
                   const vexFpuMode& mode) {
  (void)pHost;
  const size_t nPrefix = strlen(kVexNumberPrefix), nLines = strlen(row.pLines);
  if (nPrefix + nLines + sizeof kVexNumberSuffix > sizeof g_aNumberText) {
    VEX_NUMBER_FAIL(row.pLines, mode.pName, "%s", "the text does not fit the buffer");
    return true;
  }
  memcpy(g_aNumberText, kVexNumberPrefix, nPrefix);
  memcpy(g_aNumberText + nPrefix, row.pLines, nLines);
  memcpy(g_aNumberText + nPrefix + nLines, kVexNumberSuffix, sizeof kVexNumberSuffix);

  vexaBaseEffect* pEffect = pCreateEffect();
  if (pEffect == NULL) {
    VEX_NUMBER_FAIL(row.pLines, mode.pName, "%s", "CreateEffect returned null");
    return true;
  }
  const unsigned nX87 = vexReadX87ControlWord(), nMxcsr = vexReadMxcsr();
  g_pTrapCase = row.pLines;
  g_pTrapMode = mode.pName;
  vexWriteX87ControlWord(vexX87ControlWord(nX87, mode));
  vexWriteMxcsr(vexMxcsr(nMxcsr, mode));
  const LONG nCreated = pEffect->Create(g_aNumberText);
  const unsigned nX87Flags = vexReadX87StatusWord() & 0x1Fu, nMxcsrFlags = vexReadMxcsr() & 0x1Fu;
  vexWriteX87ControlWord(nX87);
  vexWriteMxcsr(nMxcsr);
  g_pTrapCase = NULL;

  // Only inexact, which stays masked, may be raised.
  if (nX87Flags != 0 || nMxcsrFlags != 0) {
    VEX_NUMBER_FAIL(row.pLines, mode.pName, "Create raised x87 flags 0x%02x, MXCSR flags 0x%02x",
                    nX87Flags, nMxcsrFlags);
  }
  const LONG nExpected = row.bCreates ? 0 : static_cast<LONG>(0x80004005u);
  bool bDeviceOk = true;
  if (nCreated != nExpected) {
    VEX_NUMBER_FAIL(row.pLines, mode.pName, "Create returned 0x%08lx, expected 0x%08lx",
                    static_cast<unsigned long>(nCreated), static_cast<unsigned long>(nExpected));
  } else if (nCreated == 0) {
    // The serial is 0 as the texture is created, and moves with each update's upload.
    int nUpdates = 0, nLevels = -1;
    LONG nSerial = 0;
    for (int k = 0; k < kVexNumberCalls; ++k) {
      PumpMessages();
      pEffect->SetGlobalTime(vexNumberCallTime(k));
      const LONG nPrepared = pEffect->PrepareForRender();
      IDirect3DTexture8* pTexture = hxKernel_StageTexture(0);
      if (nPrepared != 0 || pTexture == NULL) {
        VEX_NUMBER_FAIL(row.pLines, mode.pName, "PrepareForRender returned 0x%08lx, texture %p",
                        static_cast<unsigned long>(nPrepared), static_cast<void*>(pTexture));
        bDeviceOk = nPrepared == 0;
        pEffect->RestoreAfterRender();
        break;
      }
      nLevels = static_cast<int>(pTexture->GetLevelCount());
      const LONG nNow = hxKernel_TextureSerial(pTexture);
      nUpdates += nNow != nSerial;
      nSerial = nNow;
      pEffect->RestoreAfterRender();
    }
    if (nUpdates != row.nUpdates || nLevels != row.nLevels) {
      VEX_NUMBER_FAIL(row.pLines, mode.pName, "%d updates and %d levels, expected %d and %d",
                      nUpdates, nLevels, row.nUpdates, row.nLevels);
    }
  }
  delete pEffect;
  if (hxKernel_TextureCount() != 0) {
    VEX_NUMBER_FAIL(row.pLines, mode.pName, "%d textures left after delete",
                    hxKernel_TextureCount());
  }
  return bDeviceOk;
}

// Every text in every mode. False when the device stopped working.
bool RunNumberCases(vexHost* pHost, vexCreateEffectFn pCreateEffect, const char* pFolder) {
  hxFileIO_SetBase(pFolder);
  void* pHandler = AddVectoredExceptionHandler(1, OnFloatTrap);
  if (pHandler == NULL) VEX_FAIL("AddVectoredExceptionHandler failed");
  const int nFailuresBefore = g_nFailures;
  bool bDeviceOk = true;
  for (int nMode = 0; nMode < kVexFpuModeCount && bDeviceOk; ++nMode) {
    for (int nCase = 0; nCase < kVexNumberCaseCount && bDeviceOk; ++nCase) {
      hxConsole_Clear();
      bDeviceOk = RunNumberCase(pHost, pCreateEffect, kVexNumberCases[nCase], kVexFpuModes[nMode]);
    }
  }
  if (pHandler != NULL) RemoveVectoredExceptionHandler(pHandler);
  VEX_SAY(
      "numbers: %d texts x %d FPU modes (x87 and MXCSR rounding, x87 precision, FTZ+DAZ), FP "
      "exceptions but inexact unmasked around Create: %d failures\n",
      kVexNumberCaseCount, kVexFpuModeCount, g_nFailures - nFailuresBefore);
  return bDeviceOk;
}

// Releases in the order a device needs: unbound buffers first, the device last but one.
void ShutDown(vexHost* pHost) {
  IDirect3DDevice8* pDevice = pHost->pDevice;
  if (pDevice != NULL) {
    Succeeded(pDevice->SetStreamSource(0, NULL, 0), "SetStreamSource(null)");
    Succeeded(pDevice->SetIndices(NULL, 0), "SetIndices(null)");
  }
  if (pHost->pIndices != NULL) pHost->pIndices->Release();
  if (pHost->pVertices != NULL) pHost->pVertices->Release();
  hxKernel_InstallDevice(NULL);
  if (pDevice != NULL) {
    const ULONG nLeft = pDevice->Release();
    if (nLeft != 0)
      VEX_FAIL("the device still has %lu references", static_cast<unsigned long>(nLeft));
  }
  if (pHost->pD3D != NULL) {
    const ULONG nLeft = pHost->pD3D->Release();
    if (nLeft != 0) {
      VEX_FAIL("the Direct3D object still has %lu references", static_cast<unsigned long>(nLeft));
    }
  }
  if (pHost->hWnd != NULL) DestroyWindow(pHost->hWnd);
  UnregisterClassA(kWindowClass, pHost->hInstance);
}

}  // namespace

int main(int nArgc, char** ppArgv) {
  if (nArgc != 4) {
    printf("usage: vexWinTestHost.exe MODULE.dll EXAMPLES_DIR REFERENCE_FILE\n");
    return 2;
  }
  const char* pModulePath = ppArgv[1];
  const char* pFolder = ppArgv[2];

  vexReference reference;
  if (!LoadReference(ppArgv[3], &reference)) {
    free(reference.pLines);
    VEX_SAY("FAIL\n");
    return 1;
  }

  HMODULE hModule = LoadLibraryA(pModulePath);
  if (hModule == NULL) {
    VEX_FAIL("LoadLibraryA('%s') failed (error %lu)", pModulePath,
             static_cast<unsigned long>(GetLastError()));
    free(reference.pLines);
    VEX_SAY("FAIL\n");
    return 1;
  }
  // Through void (*)() because GetProcAddress's type says nothing of the real one.
  typedef void (*vexAnyFn)();
  const vexCreateEffectFn pCreateEffect = reinterpret_cast<vexCreateEffectFn>(
      reinterpret_cast<vexAnyFn>(GetProcAddress(hModule, "CreateEffect")));
  const vexValidateDeviceFn pValidateDevice = reinterpret_cast<vexValidateDeviceFn>(
      reinterpret_cast<vexAnyFn>(GetProcAddress(hModule, "ValidateDevice")));
  if (pCreateEffect == NULL || pValidateDevice == NULL) {
    VEX_FAIL("'%s' does not export CreateEffect and ValidateDevice by those names", pModulePath);
  } else if (pValidateDevice() != 0) {
    VEX_FAIL("ValidateDevice() returned 0x%08lx", static_cast<unsigned long>(pValidateDevice()));
  }

  vexHost host;
  memset(&host, 0, sizeof host);
  vexExampleResult aResults[kVexWinExampleCount];
  memset(aResults, 0, sizeof aResults);
  if (pCreateEffect != NULL && CreateHostWindow(&host) && CreateDevice(&host)) {
    hxKernel_InstallDevice(host.pDevice);
    bool bDeviceOk = true;
    for (int nExample = 0; nExample < kVexWinExampleCount && bDeviceOk; ++nExample) {
      bDeviceOk = RunExample(&host, hModule, pCreateEffect, pFolder, reference, nExample,
                             &aResults[nExample]);
    }
    if (bDeviceOk && !RunNumberCases(&host, pCreateEffect, pFolder)) {
      VEX_FAIL("the device stopped working during the number texts");
    }
  }

  if (hxMemLeak_LiveCount() != 0) {
    hxMemLeak_CopyReport(g_aLeakReport, sizeof g_aLeakReport);
    VEX_FAIL("%ld blocks still live:\n%s", static_cast<long>(hxMemLeak_LiveCount()), g_aLeakReport);
  }
  if (hxMemLeak_ProblemCount() != 0) {
    VEX_FAIL("the leak tracker counts %ld failed allocations or unknown releases",
             static_cast<long>(hxMemLeak_ProblemCount()));
  }
  if (hxFileIO_OpenCount() != 0) VEX_FAIL("%d files left open", hxFileIO_OpenCount());
  if (hxKernel_TextureCount() != 0) VEX_FAIL("%d textures left", hxKernel_TextureCount());
  ShutDown(&host);
  if (!FreeLibrary(hModule)) {
    VEX_FAIL("FreeLibrary failed (error %lu)", static_cast<unsigned long>(GetLastError()));
  }
  free(reference.pLines);

  int nMismatches = 0, nBeyond = 0, nMaxDifference = 0;
  for (int nExample = 0; nExample < kVexWinExampleCount; ++nExample) {
    const vexExampleResult& result = aResults[nExample];
    if (!result.bRan) {
      VEX_SAY("%-10s did not run\n", kVexWinExamples[nExample]);
      ++g_nFailures;
      continue;
    }
    VEX_SAY(
        "%-10s %3u x %-3u %u level(s): %2d updates, %d hash mismatches, back buffer off by "
        "at most %d (%d pixels by more than 1)\n",
        kVexWinExamples[nExample], static_cast<unsigned>(result.nWidth),
        static_cast<unsigned>(result.nHeight), static_cast<unsigned>(result.nLevels),
        result.nUpdates, result.nHashMismatches, result.nMaxDifference, result.nPixelsBeyond);
    nMismatches += result.nHashMismatches;
    nBeyond += result.nPixelsBeyond;
    if (result.nMaxDifference > nMaxDifference) nMaxDifference = result.nMaxDifference;
  }
  const bool bPass = g_nFailures == 0 && nMismatches == 0 && nBeyond == 0;
  VEX_SAY(
      "%s ABI, %d-bit: %d failures, %d hash mismatches, back buffer off by at most %d "
      "(%d pixels by more than 1)\n%s\n",
      kAbiName, static_cast<int>(sizeof(void*) * 8), g_nFailures, nMismatches, nMaxDifference,
      nBeyond, bPass ? "PASS" : "FAIL");
  return bPass ? 0 : 1;
}
