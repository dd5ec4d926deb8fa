// vexHostDevice on Windows: a real Direct3D 8 device drawing into the back buffer of a window
// that is never shown. Each frame the host's background goes into the back buffer, the
// effect draws over it, and the picture is read back into the host's buffer.
#include <windows.h>

#include <d3d8.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "hxHostControl.h"
#include "vexHostDevice.h"
#include "vexScene.h"

namespace {

// XYZRHW positions are already in screen space, so the device applies no world, view or projection
// transform. Position takes 16 bytes, the diffuse colour 4 and one texture coordinate pair 8,
// which makes the 28 asserted below.
const DWORD kVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(sizeof(hxTLVertex) == 28, "hxTLVertex must be laid out as the FVF says");
const wchar_t kWindowClass[] = L"vexhost";

// Text longer than the buffer is cut at its end, so an overlong pWhat costs the hr code first.
std::string Hr(const char* pWhat, HRESULT hr) {
  char aText[96];
  std::snprintf(aText, sizeof aText, "%s failed (hr 0x%08lx)", pWhat,
                static_cast<unsigned long>(hr));
  return aText;
}

// FAILED tests the sign of hr, so success codes other than D3D_OK pass.
void Check(HRESULT hr, const char* pWhat) {
  if (FAILED(hr)) throw std::runtime_error(std::string("Direct3D 8: ") + Hr(pWhat, hr));
}

// Releases a COM object and forgets it.
template <typename T>
void Release(T** ppObject) {
  // Null is accepted and the pointer is cleared afterwards, so Close can run over a device that
  // was only partly opened.
  if (*ppObject != nullptr) (*ppObject)->Release();
  *ppObject = nullptr;
}

// A frame is BeginFrame, the drawing, then EndFrame, all on the target given to BeginFrame. The
// Direct3D objects, the window and its class belong to this object; the device is also lent to the
// kernel from the end of Open until Close.
class vexHostDeviceD3D8 final : public vexHostDevice {
 public:
  vexHostDeviceD3D8(unsigned nWidth, unsigned nHeight) : m_nWidth(nWidth), m_nHeight(nHeight) {
    try {
      Open();
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so whatever Open had
      // made by then is given back here.
      Close();
      throw;
    }
  }
  ~vexHostDeviceD3D8() override { Close(); }

  void BeginFrame(std::vector<std::uint32_t>* pTarget) override {
    // Kept until EndFrame writes the picture into the same vector, which must stay alive until
    // then and hold at least width times height pixels.
    m_pTarget = pTarget;
    PumpMessages();
    // The background goes into the back buffer as it is, pixel for pixel.
    CopyTarget(true);
    // The scene opens only after CopyTarget has unlocked the back buffer. The flag is set after
    // the check, so Close never ends a scene that failed to begin.
    Check(m_pDevice->BeginScene(), "BeginScene");
    m_bInScene = true;
  }

  void ClearTarget(std::vector<std::uint32_t>* pTarget,
                   const std::vector<std::uint32_t>& aBackground) override {
    // Nothing is resized here: the target must already hold at least as many pixels as the
    // background.
    std::copy(aBackground.begin(), aBackground.end(), pTarget->begin());
  }

  void SetGeometry(const vexSceneFrame& frame) override {
    // Fill returns at once for an empty list, so the buffer then keeps its earlier contents.
    Fill(&m_pVertices, &m_nVertexCapacity, frame.aVertices.data(), frame.aVertices.size(),
         sizeof(hxTLVertex));
    Fill(&m_pIndices, &m_nIndexCapacity, frame.aIndices.data(), frame.aIndices.size(),
         sizeof(WORD));
  }

  void EndFrame() override {
    // Cleared before the check, so that if EndScene fails, Close does not end the same scene
    // again.
    m_bInScene = false;
    Check(m_pDevice->EndScene(), "EndScene");
    // Read back before Present, because the discard swap effect leaves the back buffer undefined
    // afterwards.
    CopyTarget(false);
    Check(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), "Present");
  }

  void BoundTextures(std::vector<void*>* pTextures) const override {
    pTextures->clear();
    // Direct3D 8 has at most eight texture stages. A texture bound to several is listed once, at
    // its first: A, B, A gives A, B.
    for (DWORD nStage = 0; nStage < 8; ++nStage) {
      IDirect3DTexture8* pTexture = hxKernel_StageTexture(nStage);
      if (pTexture != nullptr &&
          std::find(pTextures->begin(), pTextures->end(), pTexture) == pTextures->end()) {
        pTextures->push_back(pTexture);
      }
    }
  }

  bool TextureSerial(void* hTexture, unsigned long long* pSerial) const override {
    const LONG nSerial = hxKernel_TextureSerial(static_cast<IDirect3DTexture8*>(hTexture));
    // A negative serial means the kernel does not know the texture; *pSerial is then left as it
    // was.
    if (nSerial < 0) return false;
    *pSerial = static_cast<unsigned long long>(nSerial);
    return true;
  }

  std::vector<vexImage> TextureLevels(void* hTexture) const override {
    std::vector<vexImage> aLevels;
    // Only a texture the kernel still knows: the id may name one the effect has destroyed.
    if (hxKernel_TextureSerial(static_cast<IDirect3DTexture8*>(hTexture)) < 0) return aLevels;
    auto* pTexture = static_cast<IDirect3DTexture8*>(hTexture);
    for (DWORD nLevel = 0; nLevel < pTexture->GetLevelCount(); ++nLevel) {
      D3DSURFACE_DESC desc;
      Check(pTexture->GetLevelDesc(nLevel, &desc), "texture GetLevelDesc");
      // The row copy below counts four bytes a pixel, so another format is refused before the
      // level is locked.
      if (desc.Format != D3DFMT_A8R8G8B8)
        throw std::runtime_error("Direct3D 8: a texture level is not A8R8G8B8");
      D3DLOCKED_RECT locked;
      Check(pTexture->LockRect(nLevel, &locked, nullptr, D3DLOCK_READONLY), "texture LockRect");
      vexImage level;
      level.nWidth = desc.Width;
      level.nHeight = desc.Height;
      level.aPixels.resize(static_cast<std::size_t>(desc.Width) * desc.Height);
      for (UINT y = 0; y < desc.Height; ++y) {
        // Pitch is in bytes and may exceed the width times 4, so rows are copied one by one into
        // the packed image. At width 64, row 2 goes to pixel 128 but comes from byte 2 * Pitch.
        std::memcpy(&level.aPixels[static_cast<std::size_t>(y) * desc.Width],
                    static_cast<const BYTE*>(locked.pBits) + static_cast<INT_PTR>(y) * locked.Pitch,
                    static_cast<std::size_t>(desc.Width) * 4);
      }
      pTexture->UnlockRect(nLevel);
      aLevels.push_back(std::move(level));
    }
    return aLevels;
  }

 private:
  void Open() {
    m_hInstance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = m_hInstance;
    wc.lpszClassName = kWindowClass;
    // Registration fails while the class name is still registered in this process, so two of these
    // devices cannot be open at once.
    if (RegisterClassW(&wc) == 0) {
      throw std::runtime_error("cannot register the window class (error " +
                               std::to_string(GetLastError()) + ")");
    }
    m_bClassRegistered = true;
    // Never shown: the back buffer is what the frames are read from, at any size.
    m_hWnd = CreateWindowExW(0, kWindowClass, L"vexhost", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 64, 64, nullptr, nullptr, m_hInstance, nullptr);
    if (m_hWnd == nullptr) {
      throw std::runtime_error("cannot create the device window (error " +
                               std::to_string(GetLastError()) + ")");
    }
    m_pD3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (m_pD3D == nullptr) throw std::runtime_error("Direct3D 8: Direct3DCreate8 returned null");
    D3DDISPLAYMODE mode;
    Check(m_pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), "GetAdapterDisplayMode");
    // CopyTarget moves four bytes a pixel, and a windowed back buffer takes the display's format,
    // so a 16-bit desktop is refused here.
    if (mode.Format != D3DFMT_X8R8G8B8 && mode.Format != D3DFMT_A8R8G8B8) {
      throw std::runtime_error("Direct3D 8: the display format is " + std::to_string(mode.Format) +
                               "; vexhost reads back 32-bit pixels");
    }
    D3DPRESENT_PARAMETERS pp{};
    // Given explicitly because zero would mean the window's client size, which has nothing to do
    // with the frame's.
    pp.BackBufferWidth = m_nWidth;
    pp.BackBufferHeight = m_nHeight;
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = m_hWnd;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = FALSE;
    // Without this flag CopyTarget could not lock the back buffer.
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    // No D3DCREATE_FPU_PRESERVE, as engines of the time created their devices: the x87 unit
    // then runs in 24-bit precision, which the module's results must not depend on.
    Check(m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWnd,
                               D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &m_pDevice),
          "CreateDevice");
    // What the reference device does without being told: no lighting, no depth test, no
    // culling (the scenes order their own triangles).
    Check(m_pDevice->SetVertexShader(kVertexFvf), "SetVertexShader(FVF)");
    Check(m_pDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), "SetRenderState(ZENABLE)");
    Check(m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE), "SetRenderState(LIGHTING)");
    Check(m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), "SetRenderState(CULLMODE)");
    Check(m_pDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &m_pBack), "GetBackBuffer");
    // Installed last, so the kernel never gets a device whose set-up failed.
    hxKernel_InstallDevice(m_pDevice);
  }

  // Each step copes with things never made, so this serves both a failed Open and the destructor.
  void Close() {
    if (m_pDevice != nullptr) {
      if (m_bInScene) m_pDevice->EndScene();
      // The device holds references to its bound buffers; unbinding them lets the releases below
      // free them.
      m_pDevice->SetStreamSource(0, nullptr, 0);
      m_pDevice->SetIndices(nullptr, 0);
    }
    hxKernel_InstallDevice(nullptr);
    Release(&m_pBack);
    Release(&m_pIndices);
    Release(&m_pVertices);
    Release(&m_pDevice);
    Release(&m_pD3D);
    // The window goes after the device that uses it and before its class, which cannot be
    // unregistered while a window of it exists.
    if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    if (m_bClassRegistered) UnregisterClassW(kWindowClass, m_hInstance);
    m_bClassRegistered = false;
  }

  static void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  // Into the back buffer (bUpload) or out of it; the back buffer's X channel reads as opaque.
  void CopyTarget(bool bUpload) {
    D3DLOCKED_RECT locked;
    Check(m_pBack->LockRect(&locked, nullptr, bUpload ? 0 : D3DLOCK_READONLY),
          "back buffer LockRect");
    std::uint32_t* pPixels = m_pTarget->data();
    for (UINT y = 0; y < m_nHeight; ++y) {
      auto* pRow = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) +
                                            static_cast<INT_PTR>(y) * locked.Pitch);
      std::uint32_t* pHost = pPixels + static_cast<std::size_t>(y) * m_nWidth;
      if (bUpload) {
        std::memcpy(pRow, pHost, static_cast<std::size_t>(m_nWidth) * 4);
      } else {
        // The top byte is forced to 255, so 0x00123456 is read back as 0xFF123456.
        for (UINT x = 0; x < m_nWidth; ++x) pHost[x] = pRow[x] | 0xFF000000u;
      }
    }
    Check(m_pBack->UnlockRect(), "back buffer UnlockRect");
  }

  // Copies nCount items into a dynamic buffer of the device, made larger when they do not fit.
  template <typename Buffer>
  void Fill(Buffer** ppBuffer, std::size_t* pCapacity, const void* pData, std::size_t nCount,
            std::size_t nItem) {
    // Before the first fill there is no buffer to lock, and a lock size of 0 would mean the whole
    // buffer.
    if (nCount == 0) return;
    if (nCount > *pCapacity) {
      // At least doubling keeps re-creation rare: from a capacity of 100, 120 items give 200 and
      // 250 give 250.
      const std::size_t nCapacity = std::max<std::size_t>(nCount, 2 * *pCapacity);
      // The capacity drops to 0 with the old buffer, so if Create throws, a later Fill creates a
      // buffer instead of locking null.
      Release(ppBuffer);
      *pCapacity = 0;
      Create(ppBuffer, static_cast<UINT>(nCapacity * nItem));
      *pCapacity = nCapacity;
    }
    BYTE* pBytes = nullptr;
    // Discarding lets the driver hand out fresh memory instead of waiting for draws that still
    // read the old contents; it needs a buffer created as dynamic.
    Check((*ppBuffer)->Lock(0, static_cast<UINT>(nCount * nItem), &pBytes, D3DLOCK_DISCARD),
          "buffer Lock");
    std::memcpy(pBytes, pData, nCount * nItem);
    Check((*ppBuffer)->Unlock(), "buffer Unlock");
  }
  void Create(IDirect3DVertexBuffer8** ppBuffer, UINT nBytes) {
    Check(m_pDevice->CreateVertexBuffer(nBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kVertexFvf,
                                        D3DPOOL_DEFAULT, ppBuffer),
          "CreateVertexBuffer");
    // Bound only on creation: later fills reuse the same buffer, so the binding holds until it is
    // replaced.
    Check(m_pDevice->SetStreamSource(0, *ppBuffer, sizeof(hxTLVertex)), "SetStreamSource");
  }
  void Create(IDirect3DIndexBuffer8** ppBuffer, UINT nBytes) {
    // INDEX16 matches the WORD size SetGeometry passes, so an index reaches vertex 65535 at most.
    Check(m_pDevice->CreateIndexBuffer(nBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                       D3DFMT_INDEX16, D3DPOOL_DEFAULT, ppBuffer),
          "CreateIndexBuffer");
    // Indices address the vertex list directly, as the reference device reads them.
    Check(m_pDevice->SetIndices(*ppBuffer, 0), "SetIndices");
  }

  unsigned m_nWidth;
  unsigned m_nHeight;
  HINSTANCE m_hInstance = nullptr;
  bool m_bClassRegistered = false;
  HWND m_hWnd = nullptr;
  IDirect3D8* m_pD3D = nullptr;
  IDirect3DDevice8* m_pDevice = nullptr;
  IDirect3DSurface8* m_pBack = nullptr;
  IDirect3DVertexBuffer8* m_pVertices = nullptr;
  IDirect3DIndexBuffer8* m_pIndices = nullptr;
  // Both capacities count items, not bytes.
  std::size_t m_nVertexCapacity = 0;
  std::size_t m_nIndexCapacity = 0;
  std::vector<std::uint32_t>* m_pTarget = nullptr;
  bool m_bInScene = false;
};

}  // namespace

// Never returns null: a failure to open the device comes out as an exception.
std::unique_ptr<vexHostDevice> vexHostDevice_Make(unsigned nWidth, unsigned nHeight) {
  return std::make_unique<vexHostDeviceD3D8>(nWidth, nHeight);
}

const char* vexHostDevice_Name() { return "a Direct3D 8 device"; }
