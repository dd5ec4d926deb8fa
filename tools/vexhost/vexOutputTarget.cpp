// Output name parsing. The pattern is read here rather than handed to printf, so a name can
// never smuggle in another conversion.
#include "vexOutputTarget.h"

#include <cctype>

namespace {

// Only sText is folded to lower case, so sEnd has to be given in lower case. The size check also
// keeps the index subtraction from wrapping.
bool EndsWithNoCase(const std::string& sText, const std::string& sEnd) {
  if (sText.size() < sEnd.size()) return false;
  for (std::size_t i = 0; i < sEnd.size(); ++i) {
    const char c = sText[sText.size() - sEnd.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != sEnd[i]) return false;
  }
  return true;
}

}  // namespace

// Works on a local target and copies it out at the end, so *pTarget is untouched on failure and
// *pError is untouched on success.
bool vexOutputTarget_Parse(const std::string& sName, vexOutputTarget* pTarget,
                           std::string* pError) {
  vexOutputTarget target;
  std::string sText;  // text so far with %% resolved
  bool bNumber = false;
  for (std::size_t i = 0; i < sName.size(); ++i) {
    if (sName[i] != '%') {
      sText += sName[i];
      continue;
    }
    std::size_t j = i + 1;
    if (j < sName.size() && sName[j] == '%') {
      sText += '%';
      // Leaves i on the second percent sign for the loop's ++i to step past, so "100%%.gif"
      // becomes "100%.gif".
      i = j;
      continue;
    }
    bool bZero = false;
    if (j < sName.size() && sName[j] == '0') {
      bZero = true;
      ++j;
    }
    int nDigits = 0;
    const std::size_t nWidthStart = j;
    // Takes at most one width digit: "%04d" gives zero padding and width 4, while "%12d" stops at
    // the 2 and is rejected below.
    while (j < sName.size() && std::isdigit(static_cast<unsigned char>(sName[j])) &&
           j - nWidthStart < 1) {
      nDigits = sName[j] - '0';
      ++j;
    }
    // Also rejects a percent sign that ends the name and a second number.
    if (j >= sName.size() || sName[j] != 'd' || bNumber) {
      *pError = "output name '" + sName +
                "' may hold one %d (or %4d, %04d) for the frame number and %% for a percent sign";
      return false;
    }
    bNumber = true;
    target.sPath = sText;
    target.nDigits = nDigits;
    target.bZeroPad = bZero;
    // From here sText gathers what follows the number, which becomes sSuffix.
    sText.clear();
    i = j;
  }
  if (bNumber) {
    target.nKind = vexOutputTarget::kPngSequence;
    target.sSuffix = sText;
    if (!EndsWithNoCase(target.sSuffix, ".png")) {
      *pError = "output name '" + sName + "' with a frame number must end in .png";
      return false;
    }
  } else {
    target.sPath = sText;
    if (EndsWithNoCase(sText, ".gif")) {
      target.nKind = vexOutputTarget::kGif;
    } else if (EndsWithNoCase(sText, ".png")) {
      target.nKind = vexOutputTarget::kLastPng;
    } else {
      *pError = "output name '" + sName + "' must end in .gif, .png, or hold a %d";
      return false;
    }
  }
  *pTarget = target;
  return true;
}

std::string vexOutputTarget_FileFor(const vexOutputTarget& target, int nFrame) {
  if (target.nKind != vexOutputTarget::kPngSequence) return target.sPath;
  std::string sNumber = std::to_string(nFrame);
  const std::size_t nWidth = static_cast<std::size_t>(target.nDigits);
  // The width is a minimum, so 12345 at width 4 keeps all its digits.
  if (sNumber.size() < nWidth) {
    const std::size_t nPad = nWidth - sNumber.size();
    // printf puts zero padding after a minus sign and space padding before it.
    if (target.bZeroPad && nFrame < 0) {
      // With "%04d", -5 becomes "-005".
      sNumber.insert(1, nPad, '0');
    } else {
      sNumber.insert(0, nPad, target.bZeroPad ? '0' : ' ');
    }
  }
  return target.sPath + sNumber + target.sSuffix;
}
