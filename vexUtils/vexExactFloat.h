// Single-precision results formed in integer arithmetic: the rounding of an exact value to the
// nearest float and the quotient of two floats, as IEEE 754 gives them in its default mode.
// No floating-point instruction runs, so neither the FPU's rounding mode or precision nor its
// exception masks can change a result or make it trap.
#pragma once

#include <windows.h>

#include <cstring>

// Floats travel as their bit patterns (DWORD): a float returned by value goes through the x87
// stack on 32-bit x86, where storing a subnormal traps when the host unmasks underflow.
class vexExactFloat {
 public:
  static constexpr DWORD kSign = 0x80000000u;
  static constexpr DWORD kInfinity = 0x7F800000u;
  static constexpr DWORD kQuietNaN = 0x7FC00000u;
  static constexpr DWORD kTwo = 0x40000000u;

  static DWORD Bits(const float* pValue) {
    DWORD nBits;
    std::memcpy(&nBits, pValue, sizeof nBits);
    return nBits;
  }
  static void SetBits(float* pValue, DWORD nBits) { std::memcpy(pValue, &nBits, sizeof nBits); }
  static bool IsNaN(DWORD nBits) { return (nBits & ~kSign) > kInfinity; }

  // The float nearest to (nSignificand + f) * 2^nExp2, ties to even, with f = 0 when bSticky is
  // false and 0 < f < 1 when it is true; overflow gives infinity and underflow a subnormal or
  // zero, as round-to-nearest does. nSignificand: 1 to 2^40 - 1, and at least 2^24 when bSticky
  // is true, so that a bit below a normal float's last one says which side of half f lies.
  static DWORD Round(unsigned long long nSignificand, int nExp2, bool bSticky, bool bNegative) {
    const DWORD nSign = bNegative ? kSign : 0u;
    const int nTop = BitLength(nSignificand) - 1 + nExp2;  // value in [2^nTop, 2^(nTop + 1))
    if (nTop > 127) return nSign | kInfinity;
    // The weight of the last bit kept: 24 bits for a normal float, fewer below 2^-126.
    const int nUnit = nTop - 23 > -149 ? nTop - 23 : -149;
    const int nDrop = nUnit - nExp2;
    unsigned long long nKept;
    if (nDrop <= 0) {
      // Every bit is kept, and exactly: without bSticky there is no fraction.
      nKept = nSignificand << -nDrop;
    } else if (nDrop > 40) {
      return nSign;  // below half the smallest subnormal
    } else {
      nKept = nSignificand >> nDrop;
      const unsigned long long nRest = nSignificand & ((1ull << nDrop) - 1u);
      const unsigned long long nHalf = 1ull << (nDrop - 1);
      if (nRest > nHalf || (nRest == nHalf && (bSticky || (nKept & 1u) != 0))) ++nKept;
    }
    // nKept holds the implicit bit at 2^23 for a normal float, so adding it to the exponent
    // field one below the float's own carries into place; a rounding carry to 2^24 moves up a
    // binade, and a subnormal that rounds up to 2^23 becomes the smallest normal float.
    const unsigned long long nBits = nKept + (static_cast<unsigned long long>(nUnit + 149) << 23);
    return nSign | (nBits >= kInfinity ? kInfinity : static_cast<DWORD>(nBits));
  }

  // nA / nB, rounded to nearest: NaN for NaN, 0 / 0 and infinity / infinity (the quiet NaN
  // kQuietNaN), a signed infinity for a finite non-zero over zero.
  static DWORD Divide(DWORD nA, DWORD nB) {
    const DWORD nSign = (nA ^ nB) & kSign;
    const DWORD nMagA = nA & ~kSign, nMagB = nB & ~kSign;
    if (IsNaN(nA) || IsNaN(nB)) return kQuietNaN;
    if (nMagA == kInfinity) return nMagB == kInfinity ? kQuietNaN : nSign | kInfinity;
    if (nMagB == kInfinity) return nSign;
    if (nMagB == 0) return nMagA == 0 ? kQuietNaN : nSign | kInfinity;
    if (nMagA == 0) return nSign;

    int nExpA, nExpB;
    const DWORD nSigA = Significand(nMagA, &nExpA), nSigB = Significand(nMagB, &nExpB);
    // A numerator 27 bits longer than the denominator gives a quotient of 27 or 28 bits.
    const int nShift = BitLength(nSigB) - BitLength(nSigA) + 27;
    unsigned long long nRest = static_cast<unsigned long long>(nSigA) << nShift;
    // Long division a bit at a time: no 64-bit division helper, which the MSVC-ABI builds lack.
    unsigned long long nQuotient = 0;
    for (int nBit = 27; nBit >= 0; --nBit) {
      const unsigned long long nPart = static_cast<unsigned long long>(nSigB) << nBit;
      if (nRest >= nPart) {
        nRest -= nPart;
        nQuotient |= 1ull << nBit;
      }
    }
    return Round(nQuotient, nExpA - nExpB - nShift, nRest != 0, nSign != 0);
  }

  static int BitLength(unsigned long long n) {
    int nLength = 0;
    for (; n != 0; n >>= 1) ++nLength;
    return nLength;
  }

 private:
  // A finite non-zero magnitude as nSig * 2^*pExp2, nSig below 2^24.
  static DWORD Significand(DWORD nMagnitude, int* pExp2) {
    const DWORD nField = nMagnitude >> 23;
    const DWORD nFraction = nMagnitude & 0x7FFFFFu;
    *pExp2 = nField == 0 ? -149 : static_cast<int>(nField) - 150;
    return nField == 0 ? nFraction : nFraction | 0x800000u;
  }
};
