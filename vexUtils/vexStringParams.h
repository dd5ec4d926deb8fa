// Parameter text: a block of "key = value; comment" lines, kept as separate lines and
// searched by key.
#pragma once

#include <cstddef>

#include <windows.h>

#include "vexParamLine.h"

// Line rules, applied by vexParamLine (which hosts may use to read a text the same way; white
// space is bytes 9..13 and 32, nothing else, and no byte of 128 or more):
//   - leading white space is skipped; the key is the run up to white space or '=';
//   - then white space and '=' are skipped, then any '"';
//   - the value runs to the first ';' or the end of the line (quotes do not protect a ';');
//   - trailing white space is trimmed, then trailing '"' characters.
// Lines are separated by line feeds only; a carriage return before one is trailing white space.
// The last line is cut after 999 characters.
//
// Long input: a key is cut to its first 255 characters and a value to its first 511 (counted
// before trimming), on every line, so a search never writes past the 256-byte key buffer or
// the caller's 512-byte value buffer. A search compares the cut key.
//
// When the heap cannot supply a line during construction, the object keeps the lines before it
// and answers every query from those, and m_bComplete stays 0: a caller that must not act on
// part of its settings checks it.
class vexStringParams {
 public:
  static constexpr int kMaxKey = vexParamLine::kMaxKey;
  static constexpr int kMaxValue = vexParamLine::kMaxValue;
  static constexpr int kValueBufferSize = kMaxValue + 1;
  static constexpr int kMaxLastLine = vexParamLine::kMaxLastLine;

  // Copies the text into lines; the text stays the caller's. A null text gives no lines.
  explicit vexStringParams(char* pText);
  virtual ~vexStringParams();

  vexStringParams(const vexStringParams&) = delete;
  vexStringParams& operator=(const vexStringParams&) = delete;

  // Index of the first line whose key equals pName ignoring ASCII case, with its value in
  // pValue (512 bytes); -1 when there is none.
  int FindParam(const char* pName, char* pValue);
  // Each returns 1 with the converted value in *pOut, or 0 with *pOut untouched.
  // GetString: the value (512 bytes), cut at its last remaining '"'.
  int GetString(const char* pName, char* pOut);
  // GetInt: decimal as a 32-bit atoi reads it, held at INT_MAX or INT_MIN out of range.
  int GetInt(const char* pName, int* pOut);
  // GetLong: hexadecimal after a leading "0x" (lower-case x), else decimal as atol reads it,
  // as 32 bits. Out of range, decimal values are held at LONG_MAX or LONG_MIN as a 32-bit atol
  // holds them, and hexadecimal ones beyond 32 bits at 0xFFFFFFFF: none wraps to a smaller
  // number. When no hexadecimal digit follows the "0x", *pOut keeps its value and the result
  // is still 1.
  int GetLong(const char* pName, DWORD* pOut);
  // GetFloat: decimal as msvcrt's atof reads it, rounded once to the nearest float
  // (vexParamLine::ToFloatBits), the same on every build and in every FPU mode.
  int GetFloat(const char* pName, float* pOut);

  // The object lives in tracked memory; null when the heap is exhausted.
  static void* operator new(std::size_t nSize, const char* pFile, int nLine) noexcept;
  static void operator delete(void* pBlock) noexcept;
  static void operator delete(void* pBlock, const char* pFile, int nLine) noexcept;

  char** m_ppLines;
  int m_nLines;
  int m_bOwnsLines;
  // 1 when every line of the text is held (also for a null text, which has none).
  int m_bComplete;
};
