// How the module reads numbers: integers as a 32-bit atoi, held at INT_MAX / INT_MIN; floats as
// msvcrt's atof reads decimal, rounded once to the nearest float in integer arithmetic, so that
// no build, FPU mode or exception mask changes them; and the exact quotient behind the update
// interval. The host's warnings say what the module reads.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hxMemLeakControl.h"
#include "vexExactFloat.h"
#if defined(__x86_64__) || defined(__i386__)
#include "vexFpuControl.h"
#endif
#include "vexParamLine.h"
#include "vexParamText.h"
#include "vexStringParams.h"

namespace {

DWORD Bits(float f) {
  DWORD n;
  std::memcpy(&n, &f, sizeof n);
  return n;
}
float FromBits(DWORD n) {
  float f;
  std::memcpy(&f, &n, sizeof f);
  return f;
}

std::string Hex(DWORD n) {
  char aText[16];
  std::snprintf(aText, sizeof aText, "0x%08x", static_cast<unsigned>(n));
  return aText;
}

// An independent reading of msvcrt's atof: the longest prefix of its documented form,
// [white space] [sign] [digits] [.digits] [{d | D | e | E} [sign] digits], converted by glibc's
// strtof (correct rounding, to nearest in the default mode) with the exponent letter as 'e'.
float OracleFloat(const std::string& sValue, std::size_t* pLength = nullptr) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t n = sValue.find_first_not_of(" \t\n\v\f\r");
  if (n == std::string::npos) n = sValue.size();
  std::string sNumber;
  if (n < sValue.size() && (sValue[n] == '+' || sValue[n] == '-')) sNumber += sValue[n++];
  std::size_t nDigits = 0;
  for (; n < sValue.size() && isDigit(sValue[n]); ++n, ++nDigits) sNumber += sValue[n];
  if (n < sValue.size() && sValue[n] == '.') {
    sNumber += sValue[n++];
    for (; n < sValue.size() && isDigit(sValue[n]); ++n, ++nDigits) sNumber += sValue[n];
  }
  if (nDigits == 0) {
    if (pLength != nullptr) *pLength = 0;
    return 0.0f;
  }
  if (n < sValue.size() && std::strchr("eEdD", sValue[n]) != nullptr) {
    std::size_t q = n + 1;
    std::string sExponent = "e";
    if (q < sValue.size() && (sValue[q] == '+' || sValue[q] == '-')) sExponent += sValue[q++];
    if (q < sValue.size() && isDigit(sValue[q])) {
      for (; q < sValue.size() && isDigit(sValue[q]); ++q) sExponent += sValue[q];
      sNumber += sExponent;
      n = q;
    }
  }
  if (pLength != nullptr) *pLength = n;
  return std::strtof(sNumber.c_str(), nullptr);
}

DWORD ReadBits(const std::string& sValue, std::size_t* pLength = nullptr) {
  const char* pEnd = nullptr;
  const DWORD nBits = vexParamLine::ToFloatBits(sValue.c_str(), &pEnd);
  if (pLength != nullptr) *pLength = static_cast<std::size_t>(pEnd - sValue.c_str());
  return nBits;
}

// Integers -----------------------------------------------------------------------------------

TEST(NumberReading, IntegersAreA32BitAtoiHeldAtTheLimits) {
  const struct {
    const char* pValue;
    int nExpected;
  } aRows[] = {
      {"4294967296", INT_MAX},  // 2^32, which once read as 0 (mipmaps off)
      {"4294967297", INT_MAX},  // 2^32 + 1, which once read as 1 (a palette row)
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"-4294967297", INT_MIN},
      {"-99999999999999999999999999", INT_MIN},
      {"12abc", 12},
      {"2.5", 2},
      {"0x1F", 0},
      {" \t\v\f\r+17", 17},
      {"-0", 0},
      {"", 0},
      {"-", 0},
      {"x1", 0},
      {"+ 1", 0},
      {"00000000000000000000000000042", 42},
  };
  for (const auto& row : aRows) {
    EXPECT_EQ(vexParamLine::ToInt(row.pValue), row.nExpected) << row.pValue;
    std::string sText = std::string("mipmaps = ") + row.pValue;
    vexStringParams params(&sText[0]);
    int nValue = -99;
    EXPECT_EQ(params.GetInt("mipmaps", &nValue), 1);
    EXPECT_EQ(nValue, row.nExpected) << row.pValue;
  }
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0);
}

// Floats: the form ---------------------------------------------------------------------------

TEST(NumberReading, FloatsAreDecimalAsMsvcrtReadsThem) {
  const struct {
    const char* pValue;
    DWORD nExpected;
    std::size_t nLength;  // characters read
  } aRows[] = {
      {"3.25", 0x40500000u, 4},
      {"128", 0x43000000u, 3},
      {"  \t+40", 0x42200000u, 6},
      {"-2.5e1", 0xC1C80000u, 6},
      {".5", 0x3F000000u, 2},
      {"5.", 0x40A00000u, 2},
      {"4e1", 0x42200000u, 3},
      {"4E+1", 0x42200000u, 4},
      {"4d1", 0x42200000u, 3},  // msvcrt's atof takes d and D before the exponent
      {"4D-1", 0x3ECCCCCDu, 4},
      {"400e-1x", 0x42200000u, 6},
      {"1e", 0x3F800000u, 1},  // no exponent digits: the letter is not read
      {"1e+", 0x3F800000u, 1},
      {"1d-", 0x3F800000u, 1},
      {"1.5.5", 0x3FC00000u, 3},
      {"0x28", 0u, 1},  // no hexadecimal: the 0 before the x
      {"0X1p3", 0u, 1},
      {"-0x28", 0x80000000u, 2},
      {"-0", 0x80000000u, 2},
      {"0", 0u, 1},
      {"-0e99999", 0x80000000u, 8},
      {"inf", 0u, 0},  // no words: no number
      {"-inf", 0u, 0},
      {"infinity", 0u, 0},
      {"nan", 0u, 0},
      {"NAN(1)", 0u, 0},
      {"", 0u, 0},
      {".", 0u, 0},
      {"-", 0u, 0},
      {"+.", 0u, 0},
      {"e5", 0u, 0},
      {"- 1", 0u, 0},
      {"1,5", 0x3F800000u, 1},
      // Out of range: infinity beyond the largest float, a subnormal or 0 below the smallest
      // normal one.
      {"1e39", 0x7F800000u, 4},
      {"-1e39", 0xFF800000u, 5},
      {"1e400", 0x7F800000u, 5},
      {"1e99999999999999999999999", 0x7F800000u, 25},
      {"3.4028235e38", 0x7F7FFFFFu, 12},
      {"3.40282356779733661637539395458142568448e38", 0x7F800000u, 43},  // the midpoint: even
      {"3.40282356779733661637539395458142568447e38", 0x7F7FFFFFu, 43},
      {"1e-40", 0x000116C2u, 5},
      {"-1e-40", 0x800116C2u, 6},
      {"1.1754942e-38", 0x007FFFFFu, 13},
      {"1.17549435e-38", 0x00800000u, 14},
      {"1e-45", 0x00000001u, 5},
      {"7.006492321624085e-46", 0x00000000u, 21},  // just below half the smallest subnormal
      {"7.006492321624086e-46", 0x00000001u, 21},  // just above
      {"1e-46", 0u, 5},
      {"-1e-46", 0x80000000u, 6},
      {"1e-99999999999999999999999", 0u, 26},
  };
  for (const auto& row : aRows) {
    std::size_t nLength = 99;
    EXPECT_EQ(Hex(ReadBits(row.pValue, &nLength)), Hex(row.nExpected)) << row.pValue;
    EXPECT_EQ(nLength, row.nLength) << row.pValue;
    EXPECT_EQ(Bits(vexParamLine::ToFloat(row.pValue)), row.nExpected) << row.pValue;
    std::size_t nOracleLength = 99;
    const float fOracle = OracleFloat(row.pValue, &nOracleLength);
    EXPECT_EQ(Hex(Bits(fOracle)), Hex(row.nExpected)) << row.pValue << ": the oracle";
    EXPECT_EQ(nOracleLength, row.nLength) << row.pValue << ": the oracle";

    std::string sText = std::string("speed = ") + row.pValue;
    vexStringParams params(&sText[0]);
    float fValue = -99.0f;
    EXPECT_EQ(params.GetFloat("speed", &fValue), 1);
    EXPECT_EQ(Hex(Bits(fValue)), Hex(row.nExpected)) << row.pValue << ": GetFloat";
  }
  // Many digits, beyond those kept: zeros before the point count, after it they shift.
  const std::string sZeros(400, '0');
  EXPECT_EQ(Hex(ReadBits("1" + sZeros + "e-400")), Hex(0x3F800000u));
  EXPECT_EQ(Hex(ReadBits("0." + sZeros + "1e401")), Hex(0x3F800000u));
  EXPECT_EQ(Hex(ReadBits(sZeros + "1." + sZeros)), Hex(0x3F800000u));
  EXPECT_EQ(Hex(ReadBits("1" + sZeros)), Hex(0x7F800000u));
  EXPECT_EQ(Hex(ReadBits("0." + sZeros + "1")), Hex(0u));
  // 1 + 2^-24 is a tie; a last digit far beyond the kept ones decides it.
  EXPECT_EQ(Hex(ReadBits("1.000000059604644775390625" + sZeros + "1")), Hex(0x3F800001u));
  EXPECT_EQ(Hex(ReadBits("1.000000059604644775390625" + sZeros)), Hex(0x3F800000u));
}

// Floats: one correct rounding ---------------------------------------------------------------

// The exact decimal digits of an integer held as decimal digits, multiplied in place.
void MultiplyDigits(std::vector<int>* pDigits, int nFactor) {
  int nCarry = 0;
  for (auto it = pDigits->rbegin(); it != pDigits->rend(); ++it) {
    const int n = *it * nFactor + nCarry;
    *it = n % 10;
    nCarry = n / 10;
  }
  while (nCarry != 0) {
    pDigits->insert(pDigits->begin(), nCarry % 10);
    nCarry /= 10;
  }
}

std::string DigitText(const std::vector<int>& aDigits) {
  std::string s;
  for (int n : aDigits) s += static_cast<char>('0' + n);
  return s;
}

// The midpoint between the float with bits nLower and the next one up, exactly, as decimal
// digits D and an exponent E (the value is D * 10^E).
void Midpoint(DWORD nLower, std::vector<int>* pDigits, int* pExp10) {
  const DWORD nField = nLower >> 23, nFraction = nLower & 0x7FFFFFu;
  // The lower float is m * 2^e; the midpoint (2m + 1) * 2^(e - 1).
  unsigned long long nSig = nField == 0 ? nFraction : (nFraction | 0x800000u);
  int nExp2 = nField == 0 ? -149 : static_cast<int>(nField) - 150;
  nSig = 2 * nSig + 1;
  nExp2 -= 1;
  pDigits->clear();
  for (char c : std::to_string(nSig)) pDigits->push_back(c - '0');
  *pExp10 = 0;
  for (; nExp2 > 0; --nExp2) MultiplyDigits(pDigits, 2);
  // 2^-k = 5^k * 10^-k.
  for (; nExp2 < 0; ++nExp2) {
    MultiplyDigits(pDigits, 5);
    --*pExp10;
  }
}

// D - 1, for D > 0; a leading zero may remain.
std::vector<int> MinusOne(std::vector<int> aDigits) {
  for (auto it = aDigits.rbegin(); it != aDigits.rend(); ++it) {
    if (*it > 0) {
      --*it;
      break;
    }
    *it = 9;
  }
  return aDigits;
}

// A decimal text for D * 10^E, written three ways in turn: with an exponent, with a point
// inside the digits, and with leading zeros after a point.
std::string DecimalText(const std::vector<int>& aDigits, int nExp10, int nStyle) {
  const std::string sDigits = DigitText(aDigits);
  const int nCount = static_cast<int>(sDigits.size());
  if (nStyle == 1 && nExp10 < 0 && -nExp10 < nCount) {
    return sDigits.substr(0, nCount + nExp10) + "." + sDigits.substr(nCount + nExp10);
  }
  if (nStyle == 2 && nExp10 < 0) {
    return "0." + sDigits + "e" + std::to_string(nExp10 + nCount);
  }
  return sDigits + "e" + std::to_string(nExp10);
}

// Each midpoint between neighbouring floats, written exactly, is a tie and goes to the even
// one; a 1 in the 40th digit beyond it goes up, and a text just below it goes down. These are
// where reading through a double, or through too few digits, rounds the wrong way.
TEST(NumberReading, MidpointsRoundToEvenAndTheirNeighboursToTheNearest) {
  std::vector<DWORD> aLower = {0x00000000u, 0x00000001u, 0x00000002u, 0x007FFFFEu,
                               0x007FFFFFu, 0x00800000u, 0x00800001u, 0x3F7FFFFFu,
                               0x3F800000u, 0x3F800001u, 0x42200000u, 0x421FFFFFu,
                               0x4B7FFFFFu, 0x4B800000u, 0x7F7FFFFEu, 0x7F7FFFFFu};
  std::mt19937 random(18);
  for (int n = 0; n < 3000; ++n) aLower.push_back(random() % 0x7F800000u);
  int nChecked = 0;
  for (const DWORD nLower : aLower) {
    std::vector<int> aDigits;
    int nExp10 = 0;
    Midpoint(nLower, &aDigits, &nExp10);
    const DWORD nUpper = nLower + 1;  // infinity above the largest float
    const DWORD nEven = (nLower & 1u) == 0 ? nLower : nUpper;
    const int nStyle = nChecked % 3;
    std::vector<int> aAbove = aDigits;
    aAbove.insert(aAbove.end(), 39, 0);
    aAbove.push_back(1);
    std::vector<int> aBelow = MinusOne(aDigits);
    aBelow.insert(aBelow.end(), 40, 9);
    const struct {
      std::string sText;
      DWORD nExpected;
    } aCases[] = {{DecimalText(aDigits, nExp10, nStyle), nEven},
                  {DecimalText(aAbove, nExp10 - 40, nStyle), nUpper},
                  {DecimalText(aBelow, nExp10 - 40, nStyle), nLower}};
    for (const auto& item : aCases) {
      ASSERT_EQ(Hex(ReadBits(item.sText)), Hex(item.nExpected)) << item.sText;
      ASSERT_EQ(Hex(ReadBits("-" + item.sText)), Hex(item.nExpected | 0x80000000u)) << item.sText;
      ++nChecked;
    }
  }
  EXPECT_EQ(nChecked, 3 * static_cast<int>(aLower.size()));
  // The case reading through a double got wrong: 1 + 2^-24 (a tie) plus a little is above the
  // midpoint, yet its nearest double is the midpoint itself, which then goes to even.
  EXPECT_EQ(Hex(ReadBits("1.00000005960464477539062500000001")), Hex(0x3F800001u));
  EXPECT_EQ(Hex(ReadBits("1.000000059604644775390625")), Hex(0x3F800000u));
}

// Random decimal texts of every length and exponent, against the oracle.
TEST(NumberReading, RandomDecimalsAgreeWithCorrectRounding) {
  std::mt19937_64 random(1800);
  const char* const aLetters[] = {"e", "E", "d", "D"};
  for (int n = 0; n < 200000; ++n) {
    std::string s;
    if (random() % 8 == 0) s += " \t"[random() % 2];
    if (random() % 3 == 0) s += "+-"[random() % 2];
    const int nDigits = static_cast<int>(random() % (random() % 10 == 0 ? 400 : 25));
    const int nPoint = nDigits == 0 ? 0 : static_cast<int>(random() % (nDigits + 1));
    for (int i = 0; i < nDigits; ++i) {
      if (i == nPoint && random() % 2 == 0) s += '.';
      // Runs of zeros and nines, where carries and ties live.
      const int nKind = static_cast<int>(random() % 4);
      s += nKind == 0 ? '0' : nKind == 1 ? '9' : static_cast<char>('0' + random() % 10);
    }
    if (nDigits == 0) s += ".5";
    if (random() % 2 == 0) {
      s += aLetters[random() % 4];
      if (random() % 2 == 0) s += "+-"[random() % 2];
      s += std::to_string(random() % 100);
    }
    if (random() % 10 == 0) s += "x1";
    std::size_t nLength = 0, nOracleLength = 0;
    const DWORD nBits = ReadBits(s, &nLength);
    const float fOracle = OracleFloat(s, &nOracleLength);
    if (nBits != Bits(fOracle) || nLength != nOracleLength) {
      FAIL() << s << ": " << Hex(nBits) << " from " << nLength << " characters, the oracle "
             << Hex(Bits(fOracle)) << " from " << nOracleLength;
    }
  }
}

// Floats: the same in every FPU mode ---------------------------------------------------------

// Texts whose reading once depended on the build or the mode, and random ones.
std::vector<std::string> ModeTexts() {
  std::vector<std::string> aTexts = {"39.9999999",    "40",
                                     "0.1",           "1e39",
                                     "-1e39",         "1e-40",
                                     "-1e-45",        "1e-46",
                                     "3.4e38",        "2.5",
                                     "0x28",          "inf",
                                     "1.1754942e-38", "1.00000005960464477539062500000001",
                                     "16777217",      "0.3333333333333333333333"};
  std::mt19937 random(7);
  for (int n = 0; n < 2000; ++n) {
    aTexts.push_back(std::to_string(random()) + "." + std::to_string(random()) + "e" +
                     std::to_string(static_cast<int>(random() % 100) - 60));
  }
  return aTexts;
}

// fesetround in all four modes, the x87 unit's three precisions (which the reader, never using
// the x87, must not notice on x86-64) and MXCSR's flush-to-zero and denormals-are-zero: the
// bits are those of the default mode every time.
TEST(NumberReading, FloatsAndQuotientsAreTheSameInEveryFpuMode) {
  const std::vector<std::string> aTexts = ModeTexts();
  std::vector<DWORD> aDefault, aQuotients;
  for (const std::string& s : aTexts) {
    aDefault.push_back(ReadBits(s));
    aQuotients.push_back(vexExactFloat::Divide(vexExactFloat::kTwo, aDefault.back()));
  }
  const int aRoundings[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
#if defined(__x86_64__) || defined(__i386__)
  const unsigned aPrecisions[] = {0u, 2u, 3u};  // 24, 53 and 64 bits
  const bool aFlush[] = {false, true};
  const unsigned nX87 = vexReadX87ControlWord(), nMxcsr = vexReadMxcsr();
#else
  const unsigned aPrecisions[] = {0u};
  const bool aFlush[] = {false};
#endif
  int nModes = 0;
  for (int nRounding : aRoundings) {
    for (unsigned nPrecision : aPrecisions) {
      for (bool bFlush : aFlush) {
        ASSERT_EQ(std::fesetround(nRounding), 0);
#if defined(__x86_64__) || defined(__i386__)
        vexWriteX87ControlWord((vexReadX87ControlWord() & ~0x300u) | (nPrecision << 8));
        vexWriteMxcsr(bFlush ? (vexReadMxcsr() | 0x8040u) : (vexReadMxcsr() & ~0x8040u));
#else
        (void)nPrecision;
        (void)bFlush;
#endif
        std::vector<DWORD> aRead, aDivided;
        for (std::size_t n = 0; n < aTexts.size(); ++n) {
          aRead.push_back(ReadBits(aTexts[n]));
          aDivided.push_back(vexExactFloat::Divide(vexExactFloat::kTwo, aRead.back()));
        }
#if defined(__x86_64__) || defined(__i386__)
        vexWriteX87ControlWord(nX87);
        vexWriteMxcsr(nMxcsr);
#endif
        std::fesetround(FE_TONEAREST);
        for (std::size_t n = 0; n < aTexts.size(); ++n) {
          if (aRead[n] != aDefault[n] || aDivided[n] != aQuotients[n]) {
            FAIL() << aTexts[n] << " in mode " << nModes << ": " << Hex(aRead[n]) << " and "
                   << Hex(aDivided[n]) << ", in the default mode " << Hex(aDefault[n]) << " and "
                   << Hex(aQuotients[n]);
          }
        }
        ++nModes;
      }
    }
  }
  EXPECT_GE(nModes, 4);
}

// The quotient --------------------------------------------------------------------------------

// The hardware's quotient; a zero divisor is part of what is compared, so the sanitizer's
// check of float division by zero stays out of it.
__attribute__((no_sanitize("float-divide-by-zero"))) float HardwareDivide(float fA, float fB) {
  volatile float fVolatileA = fA, fVolatileB = fB;
  return fVolatileA / fVolatileB;
}

// Divide agrees with the SSE division of the default mode: over special values, every
// binade's edges and random patterns, subnormals included.
TEST(NumberReading, ExactQuotientIsTheDefaultModeDivision) {
  std::vector<DWORD> aSpecial = {0x00000000u, 0x00000001u, 0x00000002u, 0x00000003u, 0x007FFFFFu,
                                 0x00800000u, 0x00800001u, 0x3F800000u, 0x3F7FFFFFu, 0x40000000u,
                                 0x40400000u, 0x7F7FFFFFu, 0x7F000000u, 0x7F800000u, 0x7FC00000u,
                                 0x7F800001u, 0x00400000u, 0x3EAAAAABu, 0x42200000u, 0x421FFFFFu};
  const std::size_t nSpecial = aSpecial.size();
  for (std::size_t n = 0; n < nSpecial; ++n) aSpecial.push_back(aSpecial[n] | 0x80000000u);
  std::mt19937 random(2);
  auto check = [](DWORD nA, DWORD nB) {
    const float fHardware = HardwareDivide(FromBits(nA), FromBits(nB));
    const DWORD nExact = vexExactFloat::Divide(nA, nB);
    const bool bSame =
        std::isnan(fHardware) ? vexExactFloat::IsNaN(nExact) : nExact == Bits(fHardware);
    if (!bSame) {
      FAIL() << Hex(nA) << " / " << Hex(nB) << ": " << Hex(nExact) << ", the hardware "
             << Hex(Bits(fHardware));
    }
  };
  for (DWORD nA : aSpecial) {
    for (DWORD nB : aSpecial) check(nA, nB);
  }
  for (int n = 0; n < 1000000; ++n) {
    // Half of the patterns near the extremes of the range, where the quotient overflows or
    // becomes subnormal.
    DWORD nA = static_cast<DWORD>(random()), nB = static_cast<DWORD>(random());
    if (n % 2 == 0)
      nA = (nA & 0x807FFFFFu) | ((random() % 2 ? random() % 8 : 247 + random() % 8) << 23);
    if (n % 4 == 0)
      nB = (nB & 0x807FFFFFu) | ((random() % 2 ? random() % 8 : 247 + random() % 8) << 23);
    check(nA, nB);
    check(vexExactFloat::kTwo, nB);
  }
}

// The host's warnings ------------------------------------------------------------------------

TEST(NumberReading, HostWarningsSayWhatTheModuleReads) {
  std::vector<vexParamInfo> aInfos;
  std::string sError;
  ASSERT_TRUE(vexParamInfo_Parse("mipmaps\tint\t-\tm\nspeed\tfloat\tspeed\ts\n", &aInfos, &sError))
      << sError;
  const struct {
    const char* pText;
    const char* pPhrase;  // null: no warning
  } aRows[] = {
      {"speed = 0x28", "the effect reads 0 and ignores 'x28'"},
      {"speed = inf", "not a number; the effect reads 0"},
      {"speed = nan", "not a number; the effect reads 0"},
      {"speed = -infinity", "not a number; the effect reads 0"},
      {"speed = 1e39", "beyond the range of a float; the effect reads infinity"},
      {"speed = -1e400", "beyond the range of a float; the effect reads infinity"},
      {"speed = 1e-50", "too small for a float; the effect reads 0"},
      {"speed = 4d1", nullptr},
      {"speed = 1e-40", nullptr},
      {"speed = 0e-99", nullptr},
      {"speed = 1.5e", "the effect reads 1.5 and ignores 'e'"},
      {"mipmaps = 4294967296", "out of the range of an int; the effect reads 2147483647"},
      {"mipmaps = -4294967297", "out of the range of an int; the effect reads -2147483648"},
  };
  for (const auto& row : aRows) {
    const std::vector<std::string> aWarnings = vexParamText_Warnings(row.pText, aInfos);
    if (row.pPhrase == nullptr) {
      EXPECT_TRUE(aWarnings.empty()) << row.pText << ": " << aWarnings[0];
      continue;
    }
    ASSERT_EQ(aWarnings.size(), 1u) << row.pText;
    EXPECT_NE(aWarnings[0].find(row.pPhrase), std::string::npos)
        << row.pText << ": " << aWarnings[0];
  }
}

}  // namespace
