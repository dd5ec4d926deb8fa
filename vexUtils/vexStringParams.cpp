// The parameter-text reader.
#include "vexStringParams.h"

#include <cstring>

#include "hxMemLeak.h"
#include "vexMemory.h"
#include "vexParamLine.h"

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

int vexStringParams::FindParam(const char* pName, char* pValue) {
  char aKey[kMaxKey + 1];
  for (int n = 0; n < m_nLines; ++n) {
    vexParamLine::Split(m_ppLines[n], aKey, pValue);
    if (vexParamLine::SameKey(aKey, pName)) return n;
  }
  return -1;
}

int vexStringParams::GetString(const char* pName, char* pOut) {
  char aValue[kValueBufferSize];
  if (FindParam(pName, aValue) < 0) return 0;
  std::strcpy(pOut, aValue);
  vexParamLine::CutAtLastQuote(pOut);
  return 1;
}

int vexStringParams::GetInt(const char* pName, int* pOut) {
  char aValue[kValueBufferSize];
  if (FindParam(pName, aValue) < 0) return 0;
  *pOut = vexParamLine::ToInt(aValue);
  return 1;
}

int vexStringParams::GetLong(const char* pName, DWORD* pOut) {
  char aValue[kValueBufferSize];
  if (FindParam(pName, aValue) < 0) return 0;
  // A bare "0x" is no number: the output keeps its value, and the key was still found.
  vexParamLine::ToLong(aValue, pOut);
  return 1;
}

int vexStringParams::GetFloat(const char* pName, float* pOut) {
  char aValue[kValueBufferSize];
  if (FindParam(pName, aValue) < 0) return 0;
  // Stored as bits: a float returned through the x87 stack of a 32-bit build could trap on a
  // subnormal when the host has unmasked underflow.
  const DWORD nBits = vexParamLine::ToFloatBits(aValue, nullptr);
  std::memcpy(pOut, &nBits, sizeof nBits);
  return 1;
}

void* vexStringParams::operator new(std::size_t nSize, const char* pFile, int nLine) noexcept {
  return vexTrackedAlloc(static_cast<DWORD>(nSize), pFile, nLine);
}

void vexStringParams::operator delete(void* pBlock) noexcept { vexTrackedFree(pBlock); }

void vexStringParams::operator delete(void* pBlock, const char*, int) noexcept {
  vexTrackedFree(pBlock);
}
