// The stores that make the benchmarks' floor, each writing every byte of [pTo, pTo + nBytes)
// and nothing else, from any alignment (bench/vexBenchSideBySide.h takes the least of their
// times), and the line-aligned buffer the benchmarks write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEX_BENCH_X86 1
#endif

// A buffer whose first byte lies on a 64-byte boundary, so that no case and no baseline pays
// for a destination off a line boundary (which with this glibc can make a copy of a few hundred
// kilobytes many times slower).
class vexBenchBuffer {
 public:
  explicit vexBenchBuffer(std::size_t nBytes, unsigned char nFill = 0)
      : m_aStore(nBytes + 64, nFill) {}
  unsigned char* Bytes() {
    const auto nAt = reinterpret_cast<std::uintptr_t>(m_aStore.data());
    return m_aStore.data() + ((64u - nAt % 64u) % 64u);
  }
  std::uint32_t* Words() { return reinterpret_cast<std::uint32_t*>(Bytes()); }

 private:
  std::vector<unsigned char> m_aStore;
};

namespace vexBenchStore {

constexpr std::uint32_t kPattern = 0xFF3C5A78u;

inline void Memset(unsigned char* pTo, std::size_t nBytes) { std::memset(pTo, 0x5A, nBytes); }

// 4-byte stores in a plain loop, as a generator's innermost write would be. The compiler may
// widen it; that is part of what a plain loop gets.
inline void Fill(unsigned char* pTo, std::size_t nBytes) {
  std::size_t n = 0;
  for (; n + 4 <= nBytes; n += 4) std::memcpy(pTo + n, &kPattern, 4);
  for (; n < nBytes; ++n) pTo[n] = 0x5A;
}

#if VEX_BENCH_X86
inline bool HaveAvx2() {
  static const bool bHave = __builtin_cpu_supports("avx2");
  return bHave;
}

// 32-byte stores, aligned after a short unaligned head.
__attribute__((target("avx2"))) inline void Avx2(unsigned char* pTo, std::size_t nBytes) {
  const __m256i value = _mm256_set1_epi32(static_cast<int>(kPattern));
  std::size_t n = 0;
  if (nBytes >= 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo), value);
    n = 32 - reinterpret_cast<std::uintptr_t>(pTo) % 32;
    for (; n + 32 <= nBytes; n += 32)
      _mm256_store_si256(reinterpret_cast<__m256i*>(pTo + n), value);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo + nBytes - 32), value);
    n = nBytes;
  }
  for (; n < nBytes; ++n) pTo[n] = 0x5A;
}

// Non-temporal 16-byte stores past the caches, then a fence so that the time includes their
// completion as far as the processor lets a program see it.
inline void Stream(unsigned char* pTo, std::size_t nBytes) {
  const __m128i value = _mm_set1_epi32(static_cast<int>(kPattern));
  std::size_t n = 0;
  for (; n < nBytes && (reinterpret_cast<std::uintptr_t>(pTo) + n) % 16 != 0; ++n) pTo[n] = 0x5A;
  for (; n + 16 <= nBytes; n += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(pTo + n), value);
  _mm_sfence();
  for (; n < nBytes; ++n) pTo[n] = 0x5A;
}
#endif

struct Store {
  const char* pName;
  void (*pWrite)(unsigned char* pTo, std::size_t nBytes);
};

// Every store this processor can run, the candidates for the floor.
inline std::vector<Store> All() {
  std::vector<Store> aStores = {{"memset", Memset}, {"fill", Fill}};
#if VEX_BENCH_X86
  if (HaveAvx2()) aStores.push_back({"avx2", Avx2});
  aStores.push_back({"stream", Stream});
#endif
  return aStores;
}

}  // namespace vexBenchStore
