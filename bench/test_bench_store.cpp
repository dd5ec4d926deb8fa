// The floor's stores: each must write every byte it is given and not one byte around it, from
// every alignment and at every length up to a few of its widest stores, or the floor would be
// the time of less (or more) than the case's bytes.
#include <gtest/gtest.h>

#include <cstddef>

#include "vexBenchStore.h"

namespace {

constexpr std::size_t kGuard = 64;

TEST(BenchStore, EveryStoreWritesExactlyItsBytes) {
  for (const vexBenchStore::Store& store : vexBenchStore::All()) {
    for (std::size_t nOffset = 0; nOffset < 32; ++nOffset) {
      for (std::size_t nBytes = 0; nBytes <= 200; ++nBytes) {
        vexBenchBuffer buffer(kGuard + 32 + nBytes + kGuard);
        unsigned char* pStart = buffer.Bytes() + kGuard + nOffset;
        store.pWrite(pStart, nBytes);
        const unsigned char* pAll = buffer.Bytes();
        const std::size_t nAll = kGuard + 32 + nBytes + kGuard;
        for (std::size_t n = 0; n < nAll; ++n) {
          const bool bInside = pAll + n >= pStart && pAll + n < pStart + nBytes;
          // Every byte of the stores' patterns is non-zero; the buffer starts zeroed.
          ASSERT_EQ(pAll[n] != 0, bInside)
              << store.pName << ": offset " << nOffset << ", " << nBytes << " bytes, byte "
              << (static_cast<long>(n) - static_cast<long>(kGuard + nOffset));
        }
      }
    }
  }
}

TEST(BenchStore, LargeWritesReachTheEnd) {
  // Past the lengths above the stores run their main loops many times over.
  const std::size_t nBytes = (std::size_t{1} << 20) + 36;
  for (const vexBenchStore::Store& store : vexBenchStore::All()) {
    vexBenchBuffer buffer(nBytes + 2 * kGuard);
    unsigned char* pStart = buffer.Bytes() + kGuard + 4;
    store.pWrite(pStart, nBytes);
    std::size_t nWritten = 0;
    for (std::size_t n = 0; n < nBytes; ++n) nWritten += pStart[n] != 0;
    EXPECT_EQ(nWritten, nBytes) << store.pName;
    EXPECT_EQ(pStart[-1], 0) << store.pName;
    EXPECT_EQ(pStart[nBytes], 0) << store.pName;
  }
}

}  // namespace
