// The parameter-line reader shared by vexStringParams and by hosts that check parameter text.
#include "vexParamLine.h"

#include <cstring>

#include "vexExactFloat.h"

namespace {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The value of a hexadecimal digit, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal digits at p as 32 bits. A value beyond 32 bits becomes 0xFFFFFFFF rather than
// its low bits, so that 0x100000010 can never pass for 16.
DWORD ParseHex32(const char* p) {
  DWORD nValue = 0;
  for (int nDigit; (nDigit = HexDigit(*p)) >= 0; ++p) {
    if (nValue > 0x0FFFFFFFu) return 0xFFFFFFFFu;
    nValue = (nValue << 4) | static_cast<DWORD>(nDigit);
  }
  return nValue;
}

// atol as it behaves where long is 32 bits: leading white space, an optional sign, decimal
// digits, and values out of range held at LONG_MAX or LONG_MIN, so that 4294967360 cannot
// wrap round to 64.
LONG ParseDecimal32(const char* p) {
  while (vexParamLine::IsSpace(*p)) ++p;
  const bool bNegative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Magnitudes are kept up to one past LONG_MAX, which is exactly -LONG_MIN.
  constexpr long long kLimit = 2147483648LL;
  long long nMagnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    nMagnitude = nMagnitude * 10 + (*p - '0');
    if (nMagnitude > kLimit) nMagnitude = kLimit;
  }
  if (bNegative) return static_cast<LONG>(-nMagnitude);
  return static_cast<LONG>(nMagnitude < kLimit ? nMagnitude : kLimit - 1);
}

// A decimal number as msvcrt's atof scans it: digits * 10^nExp10, with bSticky when non-zero
// digits beyond the kept ones were dropped.
struct DecimalNumber {
  // Every midpoint between two floats has at most 113 significant digits, so with 120 kept the
  // dropped ones only ever matter as "some were not zero": correct rounding needs no more.
  static constexpr int kMaxDigits = 120;
  unsigned char aDigits[kMaxDigits];  // significant digits, the first non-zero
  int nDigits;
  long long nExp10;
  bool bSticky;
  bool bNegative;
};

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [white space] [sign] [digits] [.digits] [{e | E | d | D} [sign] digits], the form Microsoft's
// C runtime documents for atof: no hexadecimal, no "inf" or "nan", and 'd' or 'D' as well as 'e'
// or 'E' before the exponent. Returns the end of what was read, or pStart when there is no
// digit.
const char* ScanDecimal(const char* const pStart, DecimalNumber* pNumber) {
  pNumber->nDigits = 0;
  pNumber->nExp10 = 0;
  pNumber->bSticky = false;
  pNumber->bNegative = false;
  const char* p = pStart;
  while (vexParamLine::IsSpace(*p)) ++p;
  pNumber->bNegative = *p == '-';
  if (*p == '-' || *p == '+') ++p;

  bool bAnyDigit = false;
  // Each digit after the kept ones in the whole part multiplies by ten; each one kept in the
  // fraction divides by ten, and so does each leading zero there.
  long long nExp10 = 0;
  for (; IsDigit(*p); ++p) {
    bAnyDigit = true;
    const unsigned char nDigit = static_cast<unsigned char>(*p - '0');
    if (pNumber->nDigits == 0 && nDigit == 0) continue;
    if (pNumber->nDigits < DecimalNumber::kMaxDigits) {
      pNumber->aDigits[pNumber->nDigits++] = nDigit;
    } else {
      pNumber->bSticky |= nDigit != 0;
      ++nExp10;
    }
  }
  if (*p == '.') {
    for (++p; IsDigit(*p); ++p) {
      bAnyDigit = true;
      const unsigned char nDigit = static_cast<unsigned char>(*p - '0');
      if (pNumber->nDigits == 0 && nDigit == 0) {
        --nExp10;
      } else if (pNumber->nDigits < DecimalNumber::kMaxDigits) {
        pNumber->aDigits[pNumber->nDigits++] = nDigit;
        --nExp10;
      } else {
        pNumber->bSticky |= nDigit != 0;
      }
    }
  }
  if (!bAnyDigit) {
    pNumber->nDigits = 0;
    pNumber->bNegative = false;
    return pStart;
  }

  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    const char* q = p + 1;
    const bool bNegativeExp = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (IsDigit(*q)) {
      // Held at 10^15: beyond any float's reach even after the shift of the longest text a
      // memory can hold, so that the exact value's side of the range never changes.
      constexpr long long kExpLimit = 1000000000000000LL;
      long long nExp = 0;
      for (; IsDigit(*q); ++q) {
        nExp = nExp * 10 + (*q - '0');
        if (nExp > kExpLimit) nExp = kExpLimit;
      }
      nExp10 += bNegativeExp ? -nExp : nExp;
      p = q;
    }
    // Otherwise the letter is not part of the number: "1e" and "1e+" read as 1.
  }
  pNumber->nExp10 = nExp10;
  return p;
}

// An unsigned integer of up to kLimbs 32-bit limbs, least significant first. The sizes that
// DecimalToFloatBits makes are bounded there; kLimbs leaves room above the largest.
struct BigNumber {
  static constexpr int kLimbs = 20;
  DWORD aLimbs[kLimbs];
  int nUsed;  // no zero limb at the top

  explicit BigNumber(DWORD n) : aLimbs(), nUsed(n != 0 ? 1 : 0) { aLimbs[0] = n; }

  void MultiplyAdd(DWORD nFactor, DWORD nAddend) {
    unsigned long long nCarry = nAddend;
    for (int i = 0; i < nUsed; ++i) {
      const unsigned long long n = static_cast<unsigned long long>(aLimbs[i]) * nFactor + nCarry;
      aLimbs[i] = static_cast<DWORD>(n);
      nCarry = n >> 32;
    }
    if (nCarry != 0) aLimbs[nUsed++] = static_cast<DWORD>(nCarry);
  }
  void MultiplyByPowerOfTen(long long nPower) {
    for (; nPower >= 9; nPower -= 9) MultiplyAdd(1000000000u, 0);
    DWORD nRest = 1;
    for (; nPower > 0; --nPower) nRest *= 10;
    MultiplyAdd(nRest, 0);
  }
  int BitLength() const {
    if (nUsed == 0) return 0;
    return (nUsed - 1) * 32 + vexExactFloat::BitLength(aLimbs[nUsed - 1]);
  }
  void ShiftLeft(int nBits) {
    if (nUsed == 0 || nBits == 0) return;
    const int nWords = nBits / 32, nRest = nBits % 32;
    int nNew = nUsed + nWords + 1;
    for (int i = nNew - 1; i >= 0; --i) {
      const int nFrom = i - nWords;
      const DWORD nHigh = nFrom >= 0 && nFrom < nUsed ? aLimbs[nFrom] : 0u;
      const DWORD nLow = nFrom - 1 >= 0 && nFrom - 1 < nUsed ? aLimbs[nFrom - 1] : 0u;
      aLimbs[i] = nRest == 0 ? nHigh : (nHigh << nRest) | (nLow >> (32 - nRest));
    }
    while (nNew > 0 && aLimbs[nNew - 1] == 0) --nNew;
    nUsed = nNew;
  }
  void ShiftRightOne() {
    for (int i = 0; i < nUsed; ++i) {
      const DWORD nNext = i + 1 < nUsed ? aLimbs[i + 1] : 0u;
      aLimbs[i] = (aLimbs[i] >> 1) | (nNext << 31);
    }
    if (nUsed > 0 && aLimbs[nUsed - 1] == 0) --nUsed;
  }
  bool AtLeast(const BigNumber& other) const {
    if (nUsed != other.nUsed) return nUsed > other.nUsed;
    for (int i = nUsed - 1; i >= 0; --i) {
      if (aLimbs[i] != other.aLimbs[i]) return aLimbs[i] > other.aLimbs[i];
    }
    return true;
  }
  // *this - other, where *this is at least other.
  void Subtract(const BigNumber& other) {
    unsigned long long nBorrow = 0;
    for (int i = 0; i < nUsed; ++i) {
      const unsigned long long nTake =
          static_cast<unsigned long long>(i < other.nUsed ? other.aLimbs[i] : 0u) + nBorrow;
      nBorrow = aLimbs[i] < nTake ? 1u : 0u;
      aLimbs[i] = static_cast<DWORD>(aLimbs[i] - nTake);
    }
    while (nUsed > 0 && aLimbs[nUsed - 1] == 0) --nUsed;
  }
};

// The float nearest to the number, ties to even, found exactly: the digits and the power of ten
// become a quotient of two integers, of which 27 or 28 bits and a remainder are computed.
DWORD DecimalToFloatBits(const DecimalNumber& number) {
  const DWORD nSign = number.bNegative ? vexExactFloat::kSign : 0u;
  if (number.nDigits == 0) return nSign;
  // The value lies in [10^nLead, 10^(nLead + 1)): at 10^39 it is beyond the largest float,
  // and below 10^-46 it is below half the smallest subnormal (2^-150, about 7.0e-46).
  const long long nLead = number.nDigits - 1 + number.nExp10;
  if (nLead > 38) return nSign | vexExactFloat::kInfinity;
  if (nLead < -46) return nSign;

  // Below 10^120, and as the numerator below 10^39 (130 bits); a denominator is at most 10^165
  // (549 bits): 165 = 119 digits after the first + 46.
  BigNumber numerator(0);
  for (int i = 0; i < number.nDigits; i += 9) {
    DWORD nChunk = 0, nScale = 1;
    for (int j = i; j < number.nDigits && j < i + 9; ++j) {
      nChunk = nChunk * 10 + number.aDigits[j];
      nScale *= 10;
    }
    numerator.MultiplyAdd(nScale, nChunk);
  }
  BigNumber denominator(1);
  if (number.nExp10 > 0) {
    numerator.MultiplyByPowerOfTen(number.nExp10);
  } else {
    denominator.MultiplyByPowerOfTen(-number.nExp10);
  }

  // Scaled by 2^nScale so that the numerator is 27 bits longer than the denominator: the
  // quotient then has 27 or 28 bits, enough for a float's 24 and the rounding.
  const int nScale = 27 - (numerator.BitLength() - denominator.BitLength());
  if (nScale >= 0) {
    numerator.ShiftLeft(nScale);
  } else {
    denominator.ShiftLeft(-nScale);
  }
  denominator.ShiftLeft(27);
  unsigned long long nQuotient = 0;
  for (int nBit = 27; nBit >= 0; --nBit) {
    if (numerator.AtLeast(denominator)) {
      numerator.Subtract(denominator);
      nQuotient |= 1ull << nBit;
    }
    denominator.ShiftRightOne();
  }
  const bool bSticky = numerator.nUsed != 0 || number.bSticky;
  return vexExactFloat::Round(nQuotient, -nScale, bSticky, number.bNegative);
}

}  // namespace

void vexParamLine::Split(const char* pLine, char* pKey, char* pValue) {
  const char* p = pLine;
  while (IsSpace(*p)) ++p;

  int nKey = 0;
  for (; *p != '\0' && !IsSpace(*p) && *p != '='; ++p) {
    if (nKey < kMaxKey) pKey[nKey++] = *p;
  }
  pKey[nKey] = '\0';

  while (IsSpace(*p) || *p == '=') ++p;
  while (*p == '"') ++p;

  int nValue = 0;
  for (; *p != '\0' && *p != ';' && nValue < kMaxValue; ++p) pValue[nValue++] = *p;
  while (nValue > 0 && IsSpace(pValue[nValue - 1])) --nValue;
  // Closing quotes go, but white space inside them stays.
  while (nValue > 0 && pValue[nValue - 1] == '"') --nValue;
  pValue[nValue] = '\0';
}

bool vexParamLine::SameKey(const char* pA, const char* pB) {
  for (; *pA != '\0' && *pB != '\0'; ++pA, ++pB) {
    if (LowerAscii(*pA) != LowerAscii(*pB)) return false;
  }
  return *pA == *pB;
}

void vexParamLine::CutAtLastQuote(char* pValue) {
  char* pQuote = std::strrchr(pValue, '"');
  if (pQuote != nullptr) *pQuote = '\0';
}

int vexParamLine::ToInt(const char* pValue) { return static_cast<int>(ParseDecimal32(pValue)); }

bool vexParamLine::ToLong(const char* pValue, DWORD* pOut) {
  if (pValue[0] == '0' && pValue[1] == 'x') {
    // Some C libraries read a bare "0x" as the number 0; without a digit after the prefix
    // there is no number, and the output keeps its value.
    if (HexDigit(pValue[2]) < 0) return false;
    *pOut = ParseHex32(pValue + 2);
  } else {
    *pOut = static_cast<DWORD>(ParseDecimal32(pValue));
  }
  return true;
}

DWORD vexParamLine::ToFloatBits(const char* pValue, const char** ppEnd) {
  DecimalNumber number;
  const char* pEnd = ScanDecimal(pValue, &number);
  if (ppEnd != nullptr) *ppEnd = pEnd;
  return DecimalToFloatBits(number);
}

float vexParamLine::ToFloat(const char* pValue) {
  const DWORD nBits = ToFloatBits(pValue, nullptr);
  float fValue;
  vexExactFloat::SetBits(&fValue, nBits);
  return fValue;
}
