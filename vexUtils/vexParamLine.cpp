// The parameter-line reader shared by vexStringParams and by hosts that check parameter text.
#include "vexParamLine.h"

#include <cstdlib>
#include <cstring>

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

int vexParamLine::ToInt(const char* pValue) { return std::atoi(pValue); }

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

float vexParamLine::ToFloat(const char* pValue) { return static_cast<float>(std::atof(pValue)); }
