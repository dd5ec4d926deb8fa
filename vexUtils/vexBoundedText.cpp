// Appending to a fixed buffer.
#include "vexBoundedText.h"

vexBoundedText::vexBoundedText(char* pBuffer, DWORD nSize)
    : m_pBuffer(pBuffer), m_nSize(nSize), m_nLength(0) {
  m_pBuffer[0] = '\0';
}

void vexBoundedText::Put(char c) {
  if (m_nLength + 1 >= m_nSize) return;
  m_pBuffer[m_nLength++] = c;
  m_pBuffer[m_nLength] = '\0';
}

vexBoundedText& vexBoundedText::Add(const char* pText) {
  for (; *pText != '\0'; ++pText) Put(*pText);
  return *this;
}

vexBoundedText& vexBoundedText::AddCut(const char* pText, DWORD nMax) {
  DWORD n = 0;
  for (; n < nMax && pText[n] != '\0'; ++n) Put(pText[n]);
  if (pText[n] != '\0') Add("...");
  return *this;
}

vexBoundedText& vexBoundedText::AddSigned(LONG nValue) {
  if (nValue >= 0) return AddUnsigned(static_cast<DWORD>(nValue));
  Put('-');
  // Negated in unsigned arithmetic, which is defined for the most negative value too.
  return AddUnsigned(0u - static_cast<DWORD>(nValue));
}

vexBoundedText& vexBoundedText::AddUnsigned(DWORD nValue) {
  // 32-bit arithmetic, so that the 32-bit builds need no 64-bit division helper.
  char aDigits[10];
  int nDigits = 0;
  do {
    aDigits[nDigits++] = static_cast<char>('0' + nValue % 10);
    nValue /= 10;
  } while (nValue != 0);
  while (nDigits > 0) Put(aDigits[--nDigits]);
  return *this;
}

vexBoundedText& vexBoundedText::AddHex32(DWORD nValue) {
  Add("0x");
  for (int nShift = 28; nShift >= 0; nShift -= 4) Put("0123456789ABCDEF"[(nValue >> nShift) & 15u]);
  return *this;
}
