// The parameter-text reader.
#include "vexStringParams.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hxMemLeak.h"
#include "vexMemory.h"

namespace {

// What isspace reports in the classic locale, whatever locale the host has set.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoringCase(const char* pA, const char* pB) {
  for (; *pA != '\0' && *pB != '\0'; ++pA, ++pB) {
    if (LowerAscii(*pA) != LowerAscii(*pB)) return false;
  }
  return *pA == *pB;
}

}  // namespace

vexStringParams::vexStringParams(char* pText) : m_ppLines(nullptr), m_nLines(0), m_bOwnsLines(0) {
  if (pText == nullptr) return;

  int nLines = 1;
  for (const char* p = pText; *p != '\0'; ++p) nLines += *p == '\n';

  vexMemLeak_Comment(pText);

  // A line count that does not fit the 32-bit array size cannot be held; keep no lines.
  if (static_cast<unsigned long long>(nLines) * sizeof(char*) > 0xFFFFFFFFull) return;
  m_ppLines = static_cast<char**>(VEX_ALLOC(static_cast<DWORD>(nLines * sizeof(char*))));
  if (m_ppLines == nullptr) return;
  m_bOwnsLines = 1;

  const char* pLine = pText;
  for (int n = 0; n < nLines; ++n) {
    const char* pFeed = std::strchr(pLine, '\n');
    const std::size_t nLength = pFeed != nullptr ? static_cast<std::size_t>(pFeed - pLine)
                                                 : static_cast<std::size_t>(kMaxLastLine);
    if (nLength >= 0xFFFFFFFFu) break;
    char* pCopy = static_cast<char*>(VEX_ALLOC(static_cast<DWORD>(nLength + 1)));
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
    unsigned int nHex = 0;
    if (std::isxdigit(static_cast<unsigned char>(aValue[2])) &&
        std::sscanf(aValue, "%x", &nHex) == 1)
      *pOut = nHex;
  } else {
    *pOut = static_cast<DWORD>(std::atol(aValue));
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
