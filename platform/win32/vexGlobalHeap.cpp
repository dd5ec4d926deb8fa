// The stand-in Win32 global heap: movable blocks with a small header in front of the data,
// so GlobalHandle can find the block from the address GlobalLock gave out. Single-threaded,
// like everything the module calls.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "vexHeapControl.h"

namespace {

constexpr std::uint32_t kBlockMagic = 0x48474C42u;  // "BLGH"
constexpr std::uint32_t kFreedMagic = 0x44454546u;

// The data follows the header at a 16-byte boundary, as malloc aligns.
struct alignas(16) BlockHeader {
  std::uint32_t nMagic;
  std::uint32_t nLocks;
  std::size_t nSize;
};

long g_nAllocations = 0;
long g_nLive = 0;
long g_nFailAt = 0;    // allocation number that fails once; 0 = none
long g_nFailFrom = 0;  // every allocation from this number on fails; 0 = none

BlockHeader* HeaderOf(HGLOBAL hMem) {
  auto* pHeader = static_cast<BlockHeader*>(hMem);
  if (pHeader == nullptr || pHeader->nMagic != kBlockMagic) return nullptr;
  return pHeader;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  const long nThis = ++g_nAllocations;
  if ((g_nFailAt != 0 && nThis == g_nFailAt) || (g_nFailFrom != 0 && nThis >= g_nFailFrom)) {
    if (nThis == g_nFailAt) g_nFailAt = 0;
    return nullptr;
  }
  if (dwBytes > static_cast<SIZE_T>(-1) - sizeof(BlockHeader)) return nullptr;
  void* pRaw = (uFlags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + dwBytes)
                                        : std::malloc(sizeof(BlockHeader) + dwBytes);
  if (pRaw == nullptr) return nullptr;
  auto* pHeader = new (pRaw) BlockHeader{kBlockMagic, 0, dwBytes};
  ++g_nLive;
  return pHeader;
}

LPVOID GlobalLock(HGLOBAL hMem) {
  BlockHeader* pHeader = HeaderOf(hMem);
  if (pHeader == nullptr) return nullptr;
  ++pHeader->nLocks;
  return pHeader + 1;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  BlockHeader* pHeader = HeaderOf(hMem);
  if (pHeader == nullptr || pHeader->nLocks == 0) return FALSE;
  --pHeader->nLocks;
  return pHeader->nLocks != 0 ? TRUE : FALSE;
}

HGLOBAL GlobalHandle(const void* pMem) {
  if (pMem == nullptr) return nullptr;
  auto* pHeader = const_cast<BlockHeader*>(static_cast<const BlockHeader*>(pMem) - 1);
  return HeaderOf(pHeader);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  BlockHeader* pHeader = HeaderOf(hMem);
  if (pHeader == nullptr) return hMem;
  pHeader->nMagic = kFreedMagic;
  --g_nLive;
  std::free(pHeader);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  BlockHeader* pHeader = HeaderOf(hMem);
  return pHeader == nullptr ? 0 : pHeader->nSize;
}

void vexHeap_FailAllocation(int nCount) {
  g_nFailFrom = 0;
  g_nFailAt = nCount > 0 ? g_nAllocations + nCount : 0;
}

void vexHeap_FailFrom(int nCount) {
  g_nFailAt = 0;
  g_nFailFrom = nCount > 0 ? g_nAllocations + nCount : 0;
}

long vexHeap_AllocationCount() { return g_nAllocations; }

long vexHeap_LiveBlocks() { return g_nLive; }

}  // extern "C"
