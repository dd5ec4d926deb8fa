// Text built in a fixed buffer of the caller's: no heap, no C library formatting, never past
// the buffer's end.
#pragma once

#include <windows.h>

// Appends to the buffer it was made over. The text is always terminated; what does not fit is
// cut off at the buffer's end.
class vexBoundedText {
 public:
  // Empties the buffer. nSize counts the terminator and must be at least 1.
  vexBoundedText(char* pBuffer, DWORD nSize);

  vexBoundedText& Add(const char* pText);
  // At most nMax characters of pText, then "..." when there were more.
  vexBoundedText& AddCut(const char* pText, DWORD nMax);
  vexBoundedText& AddSigned(LONG nValue);
  vexBoundedText& AddUnsigned(DWORD nValue);
  // "0x" and 8 upper-case hexadecimal digits.
  vexBoundedText& AddHex32(DWORD nValue);

 private:
  void Put(char c);

  char* m_pBuffer;
  DWORD m_nSize;
  DWORD m_nLength;
};
