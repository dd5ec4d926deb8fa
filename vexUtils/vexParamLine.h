// One line of parameter text read the way vexStringParams reads it: the split into key and
// value, the key comparison and the conversions behind its getters. Pure functions: no heap and
// no host call, so that a host can check a text exactly as the module will read it.
#pragma once

#include <windows.h>

// Line rules (white space is bytes 9..13 and 32; nothing else, and no byte of 128 or more):
//   - leading white space is skipped; the key is the run up to white space or '=';
//   - then white space and '=' are skipped, then any '"';
//   - the value runs to the first ';' or the end of the line (quotes do not protect a ';');
//   - trailing white space is trimmed, then trailing '"' characters.
// A key is cut to its first kMaxKey characters and a value to its first kMaxValue (counted
// before trimming). Lines are separated by line feeds only, and the last line of a text is
// cut after kMaxLastLine characters.
class vexParamLine {
 public:
  static constexpr int kMaxKey = 255;
  static constexpr int kMaxValue = 511;
  static constexpr int kMaxLastLine = 999;

  // pLine ends at its terminator (a line feed is not an end). pKey: kMaxKey + 1 bytes, pValue:
  // kMaxValue + 1 bytes; both are always terminated.
  static void Split(const char* pLine, char* pKey, char* pValue);
  // Equal ignoring ASCII case.
  static bool SameKey(const char* pA, const char* pB);
  static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  // The conversions, of a value as Split gives it.
  // GetString: the value cut at its last '"', in place.
  static void CutAtLastQuote(char* pValue);
  // GetInt: decimal as a 32-bit atoi reads it (white space, an optional sign, digits), with
  // values out of range held at INT_MAX or INT_MIN, so that 4294967297 cannot wrap round to 1.
  static int ToInt(const char* pValue);
  // GetLong: hexadecimal after a leading "0x" (lower-case x), else decimal as atol reads it,
  // as 32 bits; out of range, decimal values are held at LONG_MAX or LONG_MIN and hexadecimal
  // ones at 0xFFFFFFFF. False, with *pOut untouched, when no hexadecimal digit follows "0x".
  static bool ToLong(const char* pValue, DWORD* pOut);
  // GetFloat: decimal as atof reads it in msvcrt, the C runtime the module was made for:
  // white space, an optional sign, digits with an optional '.', then an optional exponent
  // after 'e', 'E', 'd' or 'D'. No hexadecimal, no "inf" or "nan": those read as 0 (0x28 as
  // the 0 before the x). The exact value is rounded once to the nearest float, ties to even,
  // in integer arithmetic, so the result is the same on every build and in every FPU mode and
  // raises no FP exception. Beyond the largest float it is infinity (as msvcrt's double,
  // stored as a float, overflows), and below the smallest normal float a subnormal or 0.
  // The result as its bit pattern, which no floating-point register carries; with ppEnd, also
  // where reading stopped (pValue itself when there was no number).
  static DWORD ToFloatBits(const char* pValue, const char** ppEnd);
  // The same as a float, for hosts.
  static float ToFloat(const char* pValue);
};
