// libFuzzer target: any bytes as parameter text, queried through every getter with keys taken
// from the text itself and with the keys the plasma effect reads. A crash, an answer that
// breaks the reader's documented contract, or a block still held afterwards stops it.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hxMemLeakControl.h"
#include "vexStringParams.h"

namespace {

const char* const kEffectKeys[] = {"width", "height", "mipmaps", "speed", "PaletteFromFile"};

std::string g_sName;  // the key being asked for, for the failure message

[[noreturn]] void Fail(const char* pWhat) {
  std::fprintf(stderr, "fuzz_string_params: %s (key of %zu bytes: \"%s\")\n", pWhat, g_sName.size(),
               g_sName.c_str());
  std::abort();
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t n = 0; n < a.size(); ++n) {
    if (LowerAscii(a[n]) != LowerAscii(b[n])) return false;
  }
  return true;
}

// The key of a line, whole: leading white space skipped, then up to white space or '='.
std::string WholeKey(const std::string& sLine) {
  std::size_t nStart = 0;
  while (nStart < sLine.size() && IsSpace(sLine[nStart])) ++nStart;
  std::size_t nEnd = nStart;
  while (nEnd < sLine.size() && !IsSpace(sLine[nEnd]) && sLine[nEnd] != '=') ++nEnd;
  return sLine.substr(nStart, nEnd - nStart);
}

// The lines as the reader is documented to hold them: split at line feeds only, the last one
// cut after kMaxLastLine characters.
std::vector<std::string> SplitLines(const char* pText) {
  std::vector<std::string> aLines;
  const char* pLine = pText;
  for (const char* pFeed; (pFeed = std::strchr(pLine, '\n')) != nullptr; pLine = pFeed + 1) {
    aLines.emplace_back(pLine, pFeed);
  }
  aLines.emplace_back(pLine, strnlen(pLine, vexStringParams::kMaxLastLine));
  return aLines;
}

// GetLong's reading of a value, from the C library's own conversions: hexadecimal after "0x"
// (nothing read without a digit), otherwise decimal; both held at the ends of their 32-bit
// range instead of wrapping.
bool ExpectedLong(const char* pValue, DWORD* pOut) {
  errno = 0;
  if (pValue[0] == '0' && pValue[1] == 'x') {
    std::size_t nDigits = 0;
    while (std::isxdigit(static_cast<unsigned char>(pValue[2 + nDigits]))) ++nDigits;
    if (nDigits == 0) return false;
    const std::string sDigits(pValue + 2, nDigits);
    const unsigned long long nValue = std::strtoull(sDigits.c_str(), nullptr, 16);
    *pOut = nValue > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(nValue);
    return true;
  }
  long long nValue = std::strtoll(pValue, nullptr, 10);
  if (nValue > INT32_MAX) nValue = INT32_MAX;
  if (nValue < INT32_MIN) nValue = INT32_MIN;
  *pOut = static_cast<DWORD>(static_cast<std::int32_t>(nValue));
  return true;
}

// GetFloat's reading, from the C library's: the longest prefix of msvcrt's documented form for
// atof, [white space] [sign] [digits] [.digits] [{d | D | e | E} [sign] digits], given to strtof
// (correctly rounded) with the exponent letter as 'e'; 0 when there is no digit.
float ExpectedFloat(const char* pValue) {
  const char* p = pValue;
  while (IsSpace(*p)) ++p;
  std::string sNumber;
  if (*p == '+' || *p == '-') sNumber += *p++;
  std::size_t nDigits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++nDigits) sNumber += *p;
  if (*p == '.') {
    sNumber += *p++;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++nDigits) sNumber += *p;
  }
  if (nDigits == 0) return 0.0f;
  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    const char* q = p + 1;
    std::string sExponent = "e";
    if (*q == '+' || *q == '-') sExponent += *q++;
    if (std::isdigit(static_cast<unsigned char>(*q))) {
      for (; std::isdigit(static_cast<unsigned char>(*q)); ++q) sExponent += *q;
      sNumber += sExponent;
    }
  }
  return std::strtof(sNumber.c_str(), nullptr);
}

bool SameFloat(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The caller's buffers come from the heap at exactly the documented size, so that any write
// past them is an AddressSanitizer report rather than a quiet overwrite of the stack.
struct ValueBuffers {
  std::unique_ptr<char[]> pFound{new char[vexStringParams::kValueBufferSize]};
  std::unique_ptr<char[]> pString{new char[vexStringParams::kValueBufferSize]};
};

void Query(vexStringParams& params, const std::vector<std::string>& aKeys, const std::string& sName,
           ValueBuffers& buffers) {
  g_sName = sName;
  const char* pName = sName.c_str();

  // The first line whose (cut) key matches, ignoring case.
  int nExpected = -1;
  for (std::size_t n = 0; n < aKeys.size() && nExpected < 0; ++n) {
    if (EqualsIgnoringCase(aKeys[n], sName)) nExpected = static_cast<int>(n);
  }

  char* pFound = buffers.pFound.get();
  const int nIndex = params.FindParam(pName, pFound);
  if (nIndex != nExpected) Fail("FindParam did not give the first line with that key");
  const bool bFound = nIndex >= 0;
  if (bFound && std::strlen(pFound) > static_cast<std::size_t>(vexStringParams::kMaxValue)) {
    Fail("FindParam gave a value longer than its limit");
  }

  char* pString = buffers.pString.get();
  std::memset(pString, 'S', vexStringParams::kValueBufferSize);
  if (params.GetString(pName, pString) != (bFound ? 1 : 0)) Fail("GetString disagrees");
  if (bFound) {
    std::string sExpected = pFound;
    const std::size_t nQuote = sExpected.rfind('"');
    if (nQuote != std::string::npos) sExpected.resize(nQuote);
    if (sExpected != pString) Fail("GetString is not the value cut at its last quote");
  } else {
    for (int n = 0; n < vexStringParams::kValueBufferSize; ++n) {
      if (pString[n] != 'S') Fail("GetString wrote its output for an absent key");
    }
  }

  int nInt = 0x5A5A5A5A;
  if (params.GetInt(pName, &nInt) != (bFound ? 1 : 0)) Fail("GetInt disagrees");
  if (!bFound && nInt != 0x5A5A5A5A) Fail("GetInt wrote its output for an absent key");
  if (bFound) {
    // Decimal as a 32-bit atoi reads it, held at INT_MAX / INT_MIN beyond (strtoll holds at
    // its own limits, which lie beyond those).
    long long nLong = std::strtoll(pFound, nullptr, 10);
    if (nLong > INT_MAX) nLong = INT_MAX;
    if (nLong < INT_MIN) nLong = INT_MIN;
    if (nInt != static_cast<int>(nLong)) Fail("GetInt is not the decimal value, held in range");
  }

  const DWORD nUntouched = 0xA5A5A5A5u;
  DWORD nDword = nUntouched;
  if (params.GetLong(pName, &nDword) != (bFound ? 1 : 0)) Fail("GetLong disagrees");
  DWORD nExpectedDword = nUntouched;
  if (bFound) ExpectedLong(pFound, &nExpectedDword);
  if (nDword != nExpectedDword) Fail("GetLong is not the 32-bit value of the text");

  float fValue = -12345.5f;
  if (params.GetFloat(pName, &fValue) != (bFound ? 1 : 0)) Fail("GetFloat disagrees");
  const float fExpected = bFound ? ExpectedFloat(pFound) : -12345.5f;
  if (!SameFloat(fValue, fExpected)) Fail("GetFloat is not msvcrt's decimal, rounded once");
}

// Upper-case letters become lower case and the other way round: the same key to a search.
std::string SwapCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  std::vector<char> aText(pData, pData + nSize);
  aText.push_back('\0');
  const std::vector<std::string> aLines = SplitLines(aText.data());

  std::vector<std::string> aWholeKeys;
  std::vector<std::string> aKeys;  // as a search compares them: cut to kMaxKey
  for (const std::string& sLine : aLines) {
    aWholeKeys.push_back(WholeKey(sLine));
    aKeys.push_back(aWholeKeys.back().substr(0, vexStringParams::kMaxKey));
  }

  std::vector<std::string> aNames(std::begin(kEffectKeys), std::end(kEffectKeys));
  aNames.emplace_back("");
  for (std::size_t n = 0; n < aLines.size() && n < 4; ++n) aNames.push_back(aWholeKeys[n]);
  aNames.push_back(aWholeKeys.back());
  if (nSize > 0) aNames.push_back(aWholeKeys[pData[0] % aLines.size()]);
  aNames.push_back(SwapCase(aWholeKeys[0]));
  for (std::size_t n = 0; n < aLines.size(); ++n) {
    if (aWholeKeys[n].size() > static_cast<std::size_t>(vexStringParams::kMaxKey)) {
      aNames.push_back(aKeys[n]);
      break;
    }
  }

  {
    vexStringParams* pParams = new (__FILE__, __LINE__) vexStringParams(aText.data());
    if (pParams == nullptr) Fail("the parameter list could not be allocated");
    if (pParams->m_nLines != static_cast<int>(aLines.size()) || pParams->m_bOwnsLines != 1) {
      Fail("the reader does not hold one line per line feed, plus one");
    }
    ValueBuffers buffers;
    for (const std::string& sName : aNames) Query(*pParams, aKeys, sName, buffers);
    delete pParams;
  }

  g_sName.clear();
  if (hxMemLeak_LiveBlockCount() != 0) Fail("a tracked block is still held after delete");
  if (hxMemLeak_UnknownFreeCount() != 0) Fail("a block was released twice or never taken");
  if (hxMemLeak_FailedAllocCount() != 0) Fail("an allocation failed");
  // The tracker keeps every text as a comment; without this it would grow with every input.
  hxMemLeak_Reset();
  return 0;
}
