// minimal-host: the smallest engine that runs an effect module. It loads the module, creates an
// effect from a parameter file, draws a textured quad with it for a number of frames through the
// host services, writes the effect's texture as a PNG, deletes the effect and reports leaks.
//
//   minimal-host MODULE PARAMS OUT.png [FRAMES]
//
// One source for Linux (the reference device of vexPlasma's engine) and Windows (a real
// Direct3D 8 device; either C++ ABI). It uses the C library only, so it builds with any
// toolchain the module does. Exit code 0 when the texture was written and nothing leaked.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

#include <d3d8.h>

#include "hxHostControl.h"
#include "vexaBaseEffect.h"

#ifndef _WIN32
#include <dlfcn.h>

#include "hxReferenceDevice.h"
#endif

namespace {

const UINT kTargetSide = 256;  // the render target, square
const float kFramesPerSecond = 50.0f;

// A pre-transformed vertex: what Direct3D 8 calls D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
// and the one vertex format of the reference device (hxTLVertex).
struct Vertex {
  float x, y, z, rhw;
  DWORD nDiffuse;
  float u, v;
};

// Two triangles over the whole target; pixel centres sit on integers, so the quad's corners
// are half a pixel out, and the texture maps texel centres onto pixels.
void MakeQuad(Vertex* pQuad) {
  const float s = kTargetSide - 0.5f;
  const Vertex corners[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                             {s, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                             {s, s, 0, 1, 0xFFFFFFFF, 1, 1},
                             {-0.5f, s, 0, 1, 0xFFFFFFFF, 0, 1}};
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) pQuad[i] = corners[order[i]];
}

// The whole file as a NUL-terminated string, or null when it cannot be read whole.
char* ReadText(const char* pPath) {
  FILE* pFile = fopen(pPath, "rb");
  if (pFile == NULL) return NULL;
  char* pText = NULL;
  size_t nSize = 0;
  for (;;) {
    char* pMore = static_cast<char*>(realloc(pText, nSize + 4097));
    if (pMore == NULL) break;
    pText = pMore;
    const size_t nRead = fread(pText + nSize, 1, 4096, pFile);
    nSize += nRead;
    pText[nSize] = '\0';
    if (nRead < 4096) break;
  }
  // Half a parameter text would configure another effect than the file's: all or nothing.
  const bool bWhole = pText != NULL && feof(pFile) && !ferror(pFile);
  fclose(pFile);
  if (!bWhole) {
    free(pText);
    return NULL;
  }
  return pText;
}

// PNG, RGBA, 8 bits, in uncompressed deflate blocks: no library needed. An engine would use
// its own image writer here.
unsigned long Crc(unsigned long nCrc, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    nCrc ^= p[i];
    for (int k = 0; k < 8; ++k) nCrc = (nCrc >> 1) ^ (0xEDB88320ul & (0ul - (nCrc & 1ul)));
  }
  return nCrc;
}

void Put32(unsigned char* p, unsigned long n) {
  p[0] = static_cast<unsigned char>(n >> 24);
  p[1] = static_cast<unsigned char>(n >> 16);
  p[2] = static_cast<unsigned char>(n >> 8);
  p[3] = static_cast<unsigned char>(n);
}

void WriteChunk(FILE* pFile, const char* pType, const unsigned char* pData, size_t nSize) {
  unsigned char head[8];
  Put32(head, static_cast<unsigned long>(nSize));
  memcpy(head + 4, pType, 4);
  unsigned char tail[4];
  Put32(tail, Crc(Crc(0xFFFFFFFFul, head + 4, 4), pData, nSize) ^ 0xFFFFFFFFul);
  fwrite(head, 1, 8, pFile);
  if (nSize != 0) fwrite(pData, 1, nSize, pFile);
  fwrite(tail, 1, 4, pFile);
}

// pPixels: rows top to bottom, nPitch bytes apart, each pixel 0xAARRGGBB.
bool WritePng(const char* pPath, const unsigned char* pPixels, UINT nWidth, UINT nHeight,
              INT nPitch) {
  if (nWidth == 0 || nHeight == 0) return false;            // PNG has no empty image
  const size_t nRow = 1 + 4 * static_cast<size_t>(nWidth);  // filter byte, then RGBA
  const size_t nRaw = nRow * nHeight;
  const size_t nBlocks = (nRaw + 65534) / 65535;
  unsigned char* pZ = static_cast<unsigned char*>(malloc(2 + nRaw + 5 * nBlocks + 4));
  unsigned char* pRaw = static_cast<unsigned char*>(malloc(nRaw));
  FILE* pFile = pZ != NULL && pRaw != NULL ? fopen(pPath, "wb") : NULL;
  if (pFile == NULL) {
    free(pZ);
    free(pRaw);
    return false;
  }
  for (UINT y = 0; y < nHeight; ++y) {
    unsigned char* pOut = pRaw + y * nRow;
    *pOut++ = 0;
    for (UINT x = 0; x < nWidth; ++x) {
      DWORD nPixel;
      memcpy(&nPixel, pPixels + y * nPitch + 4 * x, 4);
      *pOut++ = static_cast<unsigned char>(nPixel >> 16);
      *pOut++ = static_cast<unsigned char>(nPixel >> 8);
      *pOut++ = static_cast<unsigned char>(nPixel);
      *pOut++ = static_cast<unsigned char>(nPixel >> 24);
    }
  }
  size_t nZ = 0;
  pZ[nZ++] = 0x78;
  pZ[nZ++] = 0x01;
  unsigned long nA = 1, nB = 0;  // Adler-32 of the raw bytes
  size_t nDone = 0;
  do {
    const size_t nTake = nRaw - nDone < 65535 ? nRaw - nDone : 65535;
    pZ[nZ++] = nDone + nTake == nRaw ? 1 : 0;  // the last block says so
    pZ[nZ++] = static_cast<unsigned char>(nTake);
    pZ[nZ++] = static_cast<unsigned char>(nTake >> 8);
    pZ[nZ++] = static_cast<unsigned char>(~nTake);
    pZ[nZ++] = static_cast<unsigned char>(~nTake >> 8);
    for (size_t i = 0; i < nTake; ++i) {
      nA = (nA + pRaw[nDone + i]) % 65521;
      nB = (nB + nA) % 65521;
    }
    memcpy(pZ + nZ, pRaw + nDone, nTake);
    nZ += nTake;
    nDone += nTake;
  } while (nDone < nRaw);
  Put32(pZ + nZ, (nB << 16) | nA);
  nZ += 4;

  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char header[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 6, 0, 0, 0};  // 8-bit RGBA
  Put32(header, nWidth);
  Put32(header + 4, nHeight);
  fwrite(kSignature, 1, 8, pFile);
  WriteChunk(pFile, "IHDR", header, sizeof header);
  WriteChunk(pFile, "IDAT", pZ, nZ);
  WriteChunk(pFile, "IEND", NULL, 0);
  const bool bWritten = ferror(pFile) == 0;
  free(pZ);
  free(pRaw);
  return fclose(pFile) == 0 && bWritten;
}

bool SaveTexture(IDirect3DTexture8* pTexture, const char* pPath) {
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  if (FAILED(pTexture->GetLevelDesc(0, &desc)) || desc.Format != D3DFMT_A8R8G8B8 ||
      FAILED(pTexture->LockRect(0, &locked, NULL, 0))) {
    return false;
  }
  const bool bSaved = WritePng(pPath, static_cast<const unsigned char*>(locked.pBits), desc.Width,
                               desc.Height, locked.Pitch);
  pTexture->UnlockRect(0);
  return bSaved;
}

// The folder part of a path, for the file layer's base ("" for a bare name).
void FolderOf(const char* pPath, char* pFolder, size_t nSize) {
  size_t n = strlen(pPath);
  while (n > 0 && pPath[n - 1] != '/' && pPath[n - 1] != '\\') --n;
  if (n >= nSize) n = nSize - 1;
  memcpy(pFolder, pPath, n);
  pFolder[n] = '\0';
}

// The device: what the host draws with. Everything platform-specific is in here.
#ifdef _WIN32
typedef IDirect3D8*(WINAPI* Direct3DCreate8Fn)(UINT);
const char kClass[] = "minimal-host";  // the window class

struct Device {
  HMODULE hD3D8 = NULL;
  HWND hWnd = NULL;
  bool bClass = false;
  IDirect3D8* pD3D = NULL;
  IDirect3DDevice8* pDevice = NULL;
  IDirect3DVertexBuffer8* pQuad = NULL;

  // A window that is never shown, a windowed device on it and the quad in a vertex buffer.
  // d3d8.dll is loaded by name, so no import library of it is needed.
  bool Open() {
    hD3D8 = LoadLibraryA("d3d8.dll");
    Direct3DCreate8Fn pCreate =
        hD3D8 != NULL ? reinterpret_cast<Direct3DCreate8Fn>(
                            reinterpret_cast<void (*)()>(GetProcAddress(hD3D8, "Direct3DCreate8")))
                      : NULL;
    pD3D = pCreate != NULL ? pCreate(D3D_SDK_VERSION) : NULL;
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = kClass;
    bClass = pD3D != NULL && RegisterClassA(&wc) != 0;
    if (bClass) {
      hWnd = CreateWindowExA(0, kClass, "minimal-host", WS_OVERLAPPEDWINDOW, 0, 0, kTargetSide,
                             kTargetSide, NULL, NULL, wc.hInstance, NULL);
    }
    D3DDISPLAYMODE mode;
    if (hWnd == NULL || FAILED(pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) {
      return false;
    }
    D3DPRESENT_PARAMETERS pp;
    memset(&pp, 0, sizeof pp);
    pp.BackBufferWidth = kTargetSide;
    pp.BackBufferHeight = kTargetSide;
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = hWnd;
    pp.Windowed = TRUE;
    BYTE* pBytes = NULL;
    if (FAILED(pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd,
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &pDevice)) ||
        FAILED(pDevice->CreateVertexBuffer(6 * sizeof(Vertex), D3DUSAGE_WRITEONLY, kFvf,
                                           D3DPOOL_MANAGED, &pQuad)) ||
        FAILED(pQuad->Lock(0, 0, &pBytes, 0))) {
      return false;
    }
    MakeQuad(reinterpret_cast<Vertex*>(pBytes));
    pQuad->Unlock();
    pDevice->SetVertexShader(kFvf);
    pDevice->SetStreamSource(0, pQuad, sizeof(Vertex));
    pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    hxKernel_InstallDevice(pDevice);
    return true;
  }
  bool BeginFrame() {
    return SUCCEEDED(pDevice->Clear(0, NULL, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0)) &&
           SUCCEEDED(pDevice->BeginScene());
  }
  void EndFrame() {
    pDevice->EndScene();
    pDevice->Present(NULL, NULL, NULL, NULL);
  }
  void Close() {
    hxKernel_InstallDevice(NULL);
    if (pQuad != NULL) pQuad->Release();
    if (pDevice != NULL) pDevice->Release();
    if (pD3D != NULL) pD3D->Release();
    if (hWnd != NULL) DestroyWindow(hWnd);
    if (bClass) UnregisterClassA(kClass, GetModuleHandleA(NULL));
    if (hD3D8 != NULL) FreeLibrary(hD3D8);
  }
  static const DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
};

typedef HMODULE ModuleHandle;
ModuleHandle LoadModule(const char* pPath) { return LoadLibraryA(pPath); }
void* FindEntry(ModuleHandle h, const char* pName) {
  return reinterpret_cast<void*>(GetProcAddress(h, pName));
}
void UnloadModule(ModuleHandle h) { FreeLibrary(h); }
#else
struct Device {
  hxReferenceDevice device;
  DWORD* pTarget = NULL;
  Vertex quad[6];

  // The engine's reference device, drawing into memory of our own.
  bool Open() {
    static_assert(sizeof(Vertex) == sizeof(hxTLVertex), "one vertex layout");
    pTarget = static_cast<DWORD*>(calloc(kTargetSide * kTargetSide, sizeof(DWORD)));
    if (pTarget == NULL) return false;
    MakeQuad(quad);
    device.SetRenderTarget(pTarget, kTargetSide, kTargetSide, kTargetSide);
    device.SetVertexSource(reinterpret_cast<const hxTLVertex*>(quad), 6);
    hxKernel_InstallDevice(&device);
    return true;
  }
  bool BeginFrame() {
    for (UINT i = 0; i < kTargetSide * kTargetSide; ++i) pTarget[i] = 0xFF000000;
    return true;
  }
  void EndFrame() {}
  void Close() {
    hxKernel_InstallDevice(NULL);
    free(pTarget);
  }
};

typedef void* ModuleHandle;
ModuleHandle LoadModule(const char* pPath) { return dlopen(pPath, RTLD_NOW | RTLD_LOCAL); }
void* FindEntry(ModuleHandle h, const char* pName) { return dlsym(h, pName); }
void UnloadModule(ModuleHandle h) { dlclose(h); }
#endif

}  // namespace

int main(int nArgc, char** ppArgv) {
  char* pEnd = NULL;
  const long nFrames = nArgc > 4 ? strtol(ppArgv[4], &pEnd, 10) : 50;
  if (nArgc < 4 || nArgc > 5 || nFrames < 1 || nFrames > 1000000 || (pEnd != NULL && *pEnd)) {
    fprintf(stderr, "usage: minimal-host MODULE PARAMS OUT.png [FRAMES, 1 to 1000000]\n");
    return 2;
  }
  char* pParams = ReadText(ppArgv[2]);
  if (pParams == NULL) {
    fprintf(stderr, "minimal-host: cannot read %s\n", ppArgv[2]);
    return 2;
  }
  ModuleHandle hModule = LoadModule(ppArgv[1]);
  vexCreateEffectFn pCreateEffect =
      hModule != NULL ? reinterpret_cast<vexCreateEffectFn>(FindEntry(hModule, "CreateEffect"))
                      : NULL;
  if (pCreateEffect == NULL) {
    fprintf(stderr, "minimal-host: %s is not an effect module\n", ppArgv[1]);
    if (hModule != NULL) UnloadModule(hModule);
    free(pParams);
    return 3;
  }

  Device device;
  int nResult = 0;
  if (!device.Open()) {
    fprintf(stderr, "minimal-host: no device\n");
    nResult = 1;
  } else {
    // Names inside the parameter text (the palette file) are relative to its own folder.
    char folder[1024];
    FolderOf(ppArgv[2], folder, sizeof folder);
    hxFileIO_SetBase(folder);

    vexaBaseEffect* pEffect = pCreateEffect();
    if (pEffect == NULL || pEffect->Create(pParams) != 0) {
      vexGetLastFailureFn pWhy =
          reinterpret_cast<vexGetLastFailureFn>(FindEntry(hModule, "GetLastFailure"));
      fprintf(stderr, "minimal-host: Create failed: %s\n", pWhy != NULL ? pWhy() : "");
      nResult = 4;
    } else {
      IDirect3DTexture8* pTexture = NULL;
      for (long nFrame = 1; nFrame <= nFrames && nResult == 0; ++nFrame) {
        // Frame k is drawn at time k / fps, from frame 1, as vexhost does.
        pEffect->SetGlobalTime(nFrame / kFramesPerSecond);
        if (!device.BeginFrame()) {
          fprintf(stderr, "minimal-host: frame %ld could not begin\n", nFrame);
          nResult = 1;
          break;
        }
        // One batch: prepare, draw, restore, whatever the draw gave.
        const bool bDrawn = pEffect->PrepareForRender() == 0 && pEffect->Draw(0, 6, 0, 0) == 0;
        // The effect binds its texture to stage 0 for the batch, and unbinds it after.
        if (hxKernel_StageTexture(0) != NULL) pTexture = hxKernel_StageTexture(0);
        pEffect->RestoreAfterRender();
        device.EndFrame();
        if (!bDrawn) {
          fprintf(stderr, "minimal-host: frame %ld failed\n", nFrame);
          nResult = 1;
        }
      }
      if (nResult == 0 && pTexture == NULL) {
        fprintf(stderr, "minimal-host: the effect bound no texture to stage 0\n");
        nResult = 1;
      } else if (nResult == 0 && !SaveTexture(pTexture, ppArgv[3])) {
        fprintf(stderr, "minimal-host: cannot write %s\n", ppArgv[3]);
        nResult = 1;
      }
    }
    delete pEffect;
  }
  device.Close();
  UnloadModule(hModule);
  free(pParams);

  // Every block the module took must be back.
  static char report[4096];
  if (hxMemLeak_CopyReport(report, sizeof report) != 0) {
    fprintf(stderr, "minimal-host: leaks:\n%s\n", report);
    if (nResult == 0) nResult = 5;
  }
  if (nResult == 0) {
    printf("minimal-host: %ld frames, texture written to %s\n", nFrames, ppArgv[3]);
  }
  return nResult;
}
