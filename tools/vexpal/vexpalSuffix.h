// File-name suffixes, compared without regard to case as the effect's palette reader does.
#pragma once

#include <cctype>
#include <string>

// True when sPath ends in pSuffix (given in lower case), in any case.
inline bool vexpalHasSuffix(const std::string& sPath, const char* pSuffix) {
  const std::string sSuffix = pSuffix;
  if (sPath.size() < sSuffix.size()) return false;
  for (std::size_t n = 0; n < sSuffix.size(); ++n) {
    const char c = sPath[sPath.size() - sSuffix.size() + n];
    if (std::tolower(static_cast<unsigned char>(c)) != sSuffix[n]) return false;
  }
  return true;
}
