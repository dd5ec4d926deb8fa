// The parameter-text reader.
#include "vexStringParams.h"

#include <cstdlib>
#include <cstring>

#include "hxMemLeak.h"
#include "vexMemory.h"

namespace {

// What isspace reports in the classic locale, whatever locale the host has set.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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
  while (IsSpace(*p)) ++p;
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

bool EqualsIgnoringCase(const char* pA, const char* pB) {
  for (; *pA != '\0' && *pB != '\0'; ++pA, ++pB) {
    if (LowerAscii(*pA) != LowerAscii(*pB)) return false;
  }
  return *pA == *pB;
}

}  // namespace

vexStringParams::vexStringParams(char* pText)
    : m_ppLines(nullptr), m_nLines(0), m_bOwnsLines(0), m_bComplete(0) {
  if (pText == nullptr) {
    m_bComplete = 1;
    return;
  }

  int nLines = 1;
  for (const char* p = pText; *p != '\0'; ++p) nLines += *p == '\n';

  vexMemLeak_Comment(pText);

  // A line count that does not fit the 32-bit array size cannot be held; keep no lines.
  DWORD nArrayBytes = 0;
  if (!vexByteCount32(static_cast<unsigned long long>(nLines), sizeof(char*), &nArrayBytes)) return;
  m_ppLines = static_cast<char**>(VEX_ALLOC(nArrayBytes));
  if (m_ppLines == nullptr) return;
  m_bOwnsLines = 1;

  const char* pLine = pText;
  for (int n = 0; n < nLines; ++n) {
    const char* pFeed = std::strchr(pLine, '\n');
    const std::size_t nLength = pFeed != nullptr ? static_cast<std::size_t>(pFeed - pLine)
                                                 : static_cast<std::size_t>(kMaxLastLine);
    DWORD nCopyBytes = 0;
    if (!vexByteCount32(nLength + 1ull, 1, &nCopyBytes)) break;
    char* pCopy = static_cast<char*>(VEX_ALLOC(nCopyBytes));
    if (pCopy == nullptr) break;  // keep the lines before this one
    if (pFeed != nullptr) {
      std::memcpy(pCopy, pLine, nLength);
    } else {
      // The last line ends at the text's end or after kMaxLastLine characters; the block is
      // zero-filled, so the copy is terminated either way.
      std::strncpy(pCopy, pLine, nLength);
    }
    m_ppLines[n] = pCopy;
    m_nLines = n + 1;
    if (pFeed == nullptr) break;
    pLine = pFeed + 1;
  }
  m_bComplete = m_nLines == nLines ? 1 : 0;
}

vexStringParams::~vexStringParams() {
  if (m_bOwnsLines) {
    for (int n = 0; n < m_nLines; ++n) vexTrackedFree(m_ppLines[n]);
    vexTrackedFree(m_ppLines);
  }
}

void vexStringParams::SplitParamLine(const char* pLine, char* pKey, char* pValue) {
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

int vexStringParams::FindParam(const char* pName, char* pValue) {
  char aKey[kMaxKey + 1];
  for (int n = 0; n < m_nLines; ++n) {
    SplitParamLine(m_ppLines[n], aKey, pValue);
    if (EqualsIgnoringCase(aKey, pName)) return n;
  }
  return -1;
}

int vexStringParams::GetString(const char* pName, char* pOut) {
  char aValue[kValueBufferSize];
  if (FindParam(pName, aValue) < 0) return 0;
  std::strcpy(pOut, aValue);
  char* pQuote = std::strrchr(pOut, '"');
  if (pQuote != nullptr) *pQuote = '\0';
  return 1;
}

int vexStringParams::GetInt(const char* pName, int* pOut) {
  char aValue[kValueBufferSize];
  if (FindParam(pName, aValue) < 0) return 0;
  *pOut = std::atoi(aValue);
  return 1;
}

int vexStringParams::GetLong(const char* pName, DWORD* pOut) {
  char aValue[kValueBufferSize];
  if (FindParam(pName, aValue) < 0) return 0;
  if (aValue[0] == '0' && aValue[1] == 'x') {
    // Some C libraries read a bare "0x" as the number 0; without a digit after the prefix
    // there is no number, and the output keeps its value.
    if (HexDigit(aValue[2]) >= 0) *pOut = ParseHex32(aValue + 2);
  } else {
    *pOut = static_cast<DWORD>(ParseDecimal32(aValue));
  }
  return 1;
}

int vexStringParams::GetFloat(const char* pName, float* pOut) {
  char aValue[kValueBufferSize];
  if (FindParam(pName, aValue) < 0) return 0;
  *pOut = static_cast<float>(std::atof(aValue));
  return 1;
}

void* vexStringParams::operator new(std::size_t nSize, const char* pFile, int nLine) noexcept {
  return vexTrackedAlloc(static_cast<DWORD>(nSize), pFile, nLine);
}

void vexStringParams::operator delete(void* pBlock) noexcept { vexTrackedFree(pBlock); }

void vexStringParams::operator delete(void* pBlock, const char*, int) noexcept {
  vexTrackedFree(pBlock);
}
