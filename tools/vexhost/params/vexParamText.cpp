// The module's parameter description, and parameter text checked and edited by the module's
// own line rules.
#include "vexParamText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

// vexhostCore compiles the reader itself: it is pure, so the host gets the module's rules
// without the module's heap.
#include "vexParamLine.h"

namespace {

// One line as vexStringParams holds it: the raw text it was copied from, and Split's reading.
struct ReadLine {
  std::size_t nStart = 0;   // offset of the line in the text
  std::size_t nLength = 0;  // raw length, line feed excluded
  bool bLast = false;       // no line feed after it
  bool bCut = false;        // the last line, longer than the module reads
  std::string sKey;
  std::string sValue;
};

// The text as Create sees it: up to its first NUL, in lines at each line feed, the last one
// cut after kMaxLastLine characters.
std::vector<ReadLine> ReadLines(const std::string& sText) {
  const std::string sSeen = sText.substr(0, sText.find('\0'));
  std::vector<ReadLine> aLines;
  std::size_t nStart = 0;
  for (;;) {
    ReadLine line;
    line.nStart = nStart;
    const std::size_t nFeed = sSeen.find('\n', nStart);
    line.bLast = nFeed == std::string::npos;
    line.nLength = (line.bLast ? sSeen.size() : nFeed) - nStart;
    std::string sRaw = sSeen.substr(nStart, line.nLength);
    if (line.bLast && sRaw.size() > static_cast<std::size_t>(vexParamLine::kMaxLastLine)) {
      sRaw.resize(vexParamLine::kMaxLastLine);
      line.bCut = true;
    }
    char aKey[vexParamLine::kMaxKey + 1];
    char aValue[vexParamLine::kMaxValue + 1];
    vexParamLine::Split(sRaw.c_str(), aKey, aValue);
    line.sKey = aKey;
    line.sValue = aValue;
    aLines.push_back(line);
    if (line.bLast) break;
    nStart = nFeed + 1;
  }
  return aLines;
}

const ReadLine* FindLine(const std::vector<ReadLine>& aLines, const std::string& sKey) {
  for (const ReadLine& line : aLines) {
    if (vexParamLine::SameKey(line.sKey.c_str(), sKey.c_str())) return &line;
  }
  return nullptr;
}

// Lines whose key no effect could mean: blank lines and the usual comment marks.
bool IsComment(const std::string& sKey) {
  return sKey.empty() || sKey[0] == '#' || sKey[0] == ';' || sKey.compare(0, 2, "//") == 0;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Edits between two keys ignoring case, a swap of neighbours counting as one ("widht").
std::size_t Distance(const std::string& sA, const std::string& sB) {
  const std::size_t nA = sA.size();
  const std::size_t nB = sB.size();
  std::vector<std::vector<std::size_t>> d(nA + 1, std::vector<std::size_t>(nB + 1));
  for (std::size_t i = 0; i <= nA; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= nB; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= nA; ++i) {
    for (std::size_t j = 1; j <= nB; ++j) {
      const std::size_t nCost = Lower(sA[i - 1]) == Lower(sB[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + nCost});
      if (i > 1 && j > 1 && Lower(sA[i - 1]) == Lower(sB[j - 2]) &&
          Lower(sA[i - 2]) == Lower(sB[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[nA][nB];
}

// The known key a misspelt one most likely meant, or "".
std::string NearestKey(const std::string& sKey, const std::vector<vexParamInfo>& aInfos) {
  std::string sBest;
  std::size_t nBest = 0;
  for (const vexParamInfo& info : aInfos) {
    const std::size_t nDistance = Distance(sKey, info.sKey);
    // Up to two edits, and fewer than half the key: "x" is no typo of "width".
    const std::size_t nAllowed = std::min<std::size_t>(2, info.sKey.size() / 2);
    if (nDistance <= nAllowed && (sBest.empty() || nDistance < nBest)) {
      sBest = info.sKey;
      nBest = nDistance;
    }
  }
  return sBest;
}

// The decimal integer at the start of a value as atoi and atol scan it: white space, a sign,
// digits. Returns the offset after the digits, or npos when there are none.
std::size_t ScanDecimal(const std::string& sValue) {
  std::size_t n = 0;
  while (n < sValue.size() && vexParamLine::IsSpace(sValue[n])) ++n;
  if (n < sValue.size() && (sValue[n] == '+' || sValue[n] == '-')) ++n;
  const std::size_t nDigits = n;
  while (n < sValue.size() && sValue[n] >= '0' && sValue[n] <= '9') ++n;
  return n == nDigits ? std::string::npos : n;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A value as a warning shows it: long ones are cut, so that the rule broken stays in sight.
std::string Shown(const std::string& sValue) {
  constexpr std::size_t kShown = 60;
  return sValue.size() <= kShown ? sValue : sValue.substr(0, kShown) + "...";
}

// What a getter makes of a value that it does not read whole; "" when it reads all of it.
std::string ValueProblem(const std::string& sGetter, const std::string& sValue) {
  if (sGetter == "int") {
    const std::size_t nEnd = ScanDecimal(sValue);
    if (nEnd == std::string::npos) return "not a number; the effect reads 0";
    errno = 0;
    const long long nRead = std::strtoll(sValue.c_str(), nullptr, 10);
    if (errno == ERANGE || nRead < std::numeric_limits<int>::min() ||
        nRead > std::numeric_limits<int>::max()) {
      return "out of the range of an int; the effect reads " +
             std::to_string(vexParamLine::ToInt(sValue.c_str()));
    }
    if (nEnd < sValue.size()) {
      return "the effect reads " + std::to_string(vexParamLine::ToInt(sValue.c_str())) +
             " and ignores " + Quoted(sValue.substr(nEnd));
    }
    return "";
  }
  if (sGetter == "long") {
    DWORD nRead = 0;
    if (sValue.compare(0, 2, "0x") == 0) {
      if (!vexParamLine::ToLong(sValue.c_str(), &nRead)) {
        return "no hexadecimal digit after 0x; the effect ignores the value and keeps its "
               "default";
      }
      std::size_t nEnd = 2;
      while (nEnd < sValue.size() && IsHexDigit(sValue[nEnd])) ++nEnd;
      if (nEnd - 2 > 8 && sValue.find_first_not_of('0', 2) < nEnd - 8) {
        return "more than 32 bits; the effect reads 0xFFFFFFFF";
      }
      if (nEnd < sValue.size()) {
        return "the effect reads " + sValue.substr(0, nEnd) + " and ignores " +
               Quoted(sValue.substr(nEnd));
      }
      return "";
    }
    const std::size_t nEnd = ScanDecimal(sValue);
    if (nEnd == std::string::npos) return "not a number; the effect reads 0";
    vexParamLine::ToLong(sValue.c_str(), &nRead);
    const LONG nSigned = static_cast<LONG>(nRead);
    errno = 0;
    const long long nWhole = std::strtoll(sValue.c_str(), nullptr, 10);
    if (errno == ERANGE || nWhole != nSigned) {
      return "out of the 32-bit range; the effect reads " + std::to_string(nSigned);
    }
    if (nEnd < sValue.size()) {
      return "the effect reads " + std::to_string(nSigned) + " and ignores " +
             Quoted(sValue.substr(nEnd));
    }
    return "";
  }
  if (sGetter == "float") {
    // The module's own reading: decimal only, so "0x28" is 0 followed by "x28" and "inf" no
    // number; the end shows what it left unread.
    const char* pBegin = sValue.c_str();
    const char* pEnd = nullptr;
    const DWORD nBits = vexParamLine::ToFloatBits(pBegin, &pEnd);
    if (pEnd == pBegin) return "not a number; the effect reads 0";
    if ((nBits & 0x7FFFFFFFu) == 0x7F800000u) {
      return "beyond the range of a float; the effect reads infinity";
    }
    // A non-zero digit before any exponent, read as 0: below half the smallest float.
    const std::size_t nMantissa = sValue.find_first_of("eEdD", 0);
    const std::string sMantissa =
        sValue.substr(0, std::min(nMantissa, static_cast<std::size_t>(pEnd - pBegin)));
    if ((nBits & 0x7FFFFFFFu) == 0 && sMantissa.find_first_of("123456789") != std::string::npos) {
      return "too small for a float; the effect reads 0";
    }
    if (*pEnd != '\0') {
      return "the effect reads " + sValue.substr(0, static_cast<std::size_t>(pEnd - pBegin)) +
             " and ignores " + Quoted(pEnd);
    }
    return "";
  }
  return "";
}

// The line as the module holds it (the last one cut).
std::string RawLine(const std::string& sText, const ReadLine& line) {
  std::size_t nLength = line.nLength;
  if (line.bCut) nLength = static_cast<std::size_t>(vexParamLine::kMaxLastLine);
  return sText.substr(line.nStart, nLength);
}

// How many characters Split would take for the value before ';' or the line's end, if it had
// no limit.
std::size_t RawValueLength(const std::string& sRaw) {
  std::size_t n = 0;
  while (n < sRaw.size() && vexParamLine::IsSpace(sRaw[n])) ++n;
  while (n < sRaw.size() && !vexParamLine::IsSpace(sRaw[n]) && sRaw[n] != '=') ++n;
  while (n < sRaw.size() && (vexParamLine::IsSpace(sRaw[n]) || sRaw[n] == '=')) ++n;
  while (n < sRaw.size() && sRaw[n] == '"') ++n;
  const std::size_t nEnd = std::min(sRaw.find(';', n), sRaw.size());
  return nEnd - n;
}

// 199996 as "199,996": counts that large are read at a glance only when grouped.
std::string Grouped(std::size_t n) {
  std::string s = std::to_string(n);
  for (std::size_t nAt = s.size(); nAt > 3; nAt -= 3) s.insert(nAt - 3, ",");
  return s;
}

std::string LineName(std::size_t nIndex) { return "line " + std::to_string(nIndex + 1); }

// Splits at tabs; fields may be empty.
std::vector<std::string> Fields(const std::string& sLine) {
  std::vector<std::string> aFields;
  std::size_t nStart = 0;
  for (;;) {
    const std::size_t nTab = sLine.find('\t', nStart);
    aFields.push_back(sLine.substr(nStart, nTab == std::string::npos ? nTab : nTab - nStart));
    if (nTab == std::string::npos) return aFields;
    nStart = nTab + 1;
  }
}

}  // namespace

namespace {

// The first "default" in a help text (any case) that one or more of ':', ' ' and '=' follow,
// then what follows them up to ';', ',' or ')': "default 100; 0 never updates" states "100".
std::string StatedDefault(const std::string& sHelp) {
  static const std::string kWord = "default";
  for (std::size_t nAt = 0; nAt + kWord.size() <= sHelp.size(); ++nAt) {
    std::size_t n = 0;
    while (n < kWord.size() && Lower(sHelp[nAt + n]) == kWord[n]) ++n;
    if (n < kWord.size()) continue;
    std::size_t nValue = nAt + kWord.size();
    while (nValue < sHelp.size() &&
           (sHelp[nValue] == ':' || sHelp[nValue] == ' ' || sHelp[nValue] == '=')) {
      ++nValue;
    }
    if (nValue == nAt + kWord.size()) continue;
    const std::size_t nEnd = std::min(sHelp.find_first_of(";,)", nValue), sHelp.size());
    if (nEnd > nValue) return sHelp.substr(nValue, nEnd - nValue);
  }
  return std::string();
}

}  // namespace

bool vexParamInfo_Parse(const char* pDescription, std::vector<vexParamInfo>* pInfos,
                        std::string* pError) {
  pInfos->clear();
  if (pDescription == nullptr) {
    *pError = "no description";
    return false;
  }
  const std::string sText(pDescription);
  std::vector<vexParamInfo> aInfos;
  std::size_t nStart = 0;
  for (std::size_t nLine = 1; nStart < sText.size(); ++nLine) {
    const std::size_t nFeed = sText.find('\n', nStart);
    std::string sLine = sText.substr(nStart, nFeed == std::string::npos ? nFeed : nFeed - nStart);
    nStart = nFeed == std::string::npos ? sText.size() : nFeed + 1;
    if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
    if (sLine.empty()) continue;
    const std::string sWhere = "description line " + std::to_string(nLine) + ": ";
    const std::vector<std::string> aFields = Fields(sLine);
    if (aFields.size() != 4) {
      *pError = sWhere + std::to_string(aFields.size()) +
                " tab-separated fields, 4 expected (KEY GETTER ROLE HELP)";
      return false;
    }
    vexParamInfo info{aFields[0], aFields[1], aFields[2], aFields[3], StatedDefault(aFields[3])};
    // A key the module's own reader could not match would be a description of nothing.
    char aKey[vexParamLine::kMaxKey + 1];
    char aValue[vexParamLine::kMaxValue + 1];
    vexParamLine::Split(info.sKey.c_str(), aKey, aValue);
    if (info.sKey.empty() || info.sKey != aKey || aValue[0] != '\0') {
      *pError = sWhere + "key " + Quoted(info.sKey) + " is not one a parameter line can name";
      return false;
    }
    if (info.sGetter != "string" && info.sGetter != "int" && info.sGetter != "long" &&
        info.sGetter != "float") {
      *pError = sWhere + "getter " + Quoted(info.sGetter) + " is not string, int, long or float";
      return false;
    }
    if (info.sRole != "-" && info.sRole != "palette" && info.sRole != "speed" &&
        info.sRole != "width" && info.sRole != "height") {
      *pError =
          sWhere + "role " + Quoted(info.sRole) + " is not -, palette, speed, width or height";
      return false;
    }
    if (vexParamInfo_FindKey(aInfos, info.sKey) != nullptr) {
      *pError = sWhere + "key " + info.sKey + " is described twice";
      return false;
    }
    if (info.sRole != "-" && vexParamInfo_FindRole(aInfos, info.sRole) != nullptr) {
      *pError = sWhere + "role " + info.sRole + " is given to two keys";
      return false;
    }
    aInfos.push_back(info);
  }
  *pInfos = std::move(aInfos);
  return true;
}

const vexParamInfo* vexParamInfo_FindKey(const std::vector<vexParamInfo>& aInfos,
                                         const std::string& sKey) {
  for (const vexParamInfo& info : aInfos) {
    if (vexParamLine::SameKey(info.sKey.c_str(), sKey.c_str())) return &info;
  }
  return nullptr;
}

const vexParamInfo* vexParamInfo_FindRole(const std::vector<vexParamInfo>& aInfos,
                                          const std::string& sRole) {
  for (const vexParamInfo& info : aInfos) {
    if (info.sRole == sRole) return &info;
  }
  return nullptr;
}

std::vector<std::string> vexParamText_Warnings(const std::string& sText,
                                               const std::vector<vexParamInfo>& aInfos) {
  std::vector<std::string> aWarnings;
  const std::vector<ReadLine> aLines = ReadLines(sText);
  if (sText.find('\0') != std::string::npos) {
    aWarnings.push_back("the text holds a NUL byte; the effect reads nothing after it");
  }
  // One pass with hashed keys: a text of megabytes must not cost a search of all the lines
  // before each one.
  std::unordered_map<std::string, const vexParamInfo*> known;
  for (const vexParamInfo& info : aInfos) known.emplace(vexParamText_FoldKey(info.sKey), &info);
  std::unordered_map<std::string, std::size_t> firstLine;
  // Unknown and repeated keys can fill every line of the text; a few of each make the point.
  struct Kind {
    const char* pWhat;
    std::size_t nCount = 0;
    std::size_t nLastShown = 0;
  };
  Kind unknown{"keys the effect does not read"};
  Kind repeated{"keys given again"};
  const auto Show = [](Kind* pKind, std::size_t nLine) {
    if (++pKind->nCount > vexParamText_kShownPerKind) return false;
    pKind->nLastShown = nLine;
    return true;
  };
  for (std::size_t n = 0; n < aLines.size(); ++n) {
    const ReadLine& line = aLines[n];
    const std::string sWhere = LineName(n) + ": ";
    if (line.bCut) {
      aWarnings.push_back(sWhere + "the last line is longer than " +
                          std::to_string(vexParamLine::kMaxLastLine) +
                          " characters; the effect reads only that many (end it with a line "
                          "feed)");
    }
    if (IsComment(line.sKey)) continue;
    const std::string sFolded = vexParamText_FoldKey(line.sKey);
    const auto info = known.find(sFolded);
    if (info == known.end()) {
      if (!Show(&unknown, n)) continue;
      std::string sWarning = sWhere + Quoted(line.sKey) + " is not a parameter the effect reads";
      const std::string sNear = NearestKey(line.sKey, aInfos);
      if (!sNear.empty()) sWarning += " (did you mean " + sNear + "?)";
      aWarnings.push_back(sWarning);
      continue;
    }
    const auto first = firstLine.emplace(sFolded, n);
    if (!first.second) {
      if (Show(&repeated, n)) {
        aWarnings.push_back(sWhere + line.sKey + " is given again; the effect reads " +
                            LineName(first.first->second) + " and ignores this one");
      }
      continue;
    }
    const vexParamInfo* pInfo = info->second;
    const std::string sSetting = line.sKey + " = " + Shown(line.sValue) + ": ";
    if (RawValueLength(RawLine(sText, line)) > static_cast<std::size_t>(vexParamLine::kMaxValue)) {
      aWarnings.push_back(sWhere + line.sKey + ": the value is longer than " +
                          std::to_string(vexParamLine::kMaxValue) +
                          " characters; the effect reads only that many");
    }
    const std::string sProblem = ValueProblem(pInfo->sGetter, line.sValue);
    if (!sProblem.empty()) aWarnings.push_back(sWhere + sSetting + sProblem);
  }
  for (const Kind* pKind : {&unknown, &repeated}) {
    if (pKind->nCount <= vexParamText_kShownPerKind) continue;
    const std::size_t nMore = pKind->nCount - vexParamText_kShownPerKind;
    aWarnings.push_back("and " + Grouped(nMore) + " more line" + (nMore == 1 ? "" : "s") +
                        " like " + LineName(pKind->nLastShown) + " (" + pKind->pWhat + ")");
  }
  return aWarnings;
}

std::string vexParamText_FoldKey(const std::string& sKey) {
  std::string sFolded = sKey;
  for (char& c : sFolded) c = Lower(c);
  return sFolded;
}

namespace {

// Why the module could not read sKey as given as a line's key; "" when it can.
std::string KeyProblem(const std::string& sKey) {
  if (sKey.empty()) return "empty key";
  for (char c : sKey) {
    if (vexParamLine::IsSpace(c) || c == '=' || c == '\0') {
      return "the key " + Quoted(sKey) + " holds white space or '='";
    }
  }
  if (sKey[0] == '"' || IsComment(sKey)) {
    return "the key " + Quoted(sKey) + " starts like a comment or a quote";
  }
  if (sKey.size() > static_cast<std::size_t>(vexParamLine::kMaxKey)) {
    return "the key is longer than the " + std::to_string(vexParamLine::kMaxKey) +
           " characters the effect compares";
  }
  return std::string();
}

// The value as it is to be written, quoted where the module would otherwise skip some of it;
// false with the reason in *pError for one it could not read back at all.
bool WrittenValue(const std::string& sValue, std::string* pWritten, std::string* pError) {
  if (sValue.find_first_of(std::string(";\n\0", 3)) != std::string::npos) {
    *pError = "a value cannot hold ';' (it starts the comment) or a line break";
    return false;
  }
  // The string getter cuts at the last quote, and Split drops quotes at either end.
  if (sValue.find('"') != std::string::npos) {
    *pError = "a value cannot hold '\"'";
    return false;
  }
  // White space at either end, or an '=' in front, would be skipped: quotes keep them.
  const bool bQuote =
      !sValue.empty() && (vexParamLine::IsSpace(sValue.front()) ||
                          vexParamLine::IsSpace(sValue.back()) || sValue.front() == '=');
  const std::string sWritten = bQuote ? "\"" + sValue + "\"" : sValue;
  // The value is counted from after the opening quote, the closing one included.
  if (sWritten.size() - (bQuote ? 1 : 0) > static_cast<std::size_t>(vexParamLine::kMaxValue)) {
    *pError = "the value is longer than the " + std::to_string(vexParamLine::kMaxValue) +
              " characters the effect reads";
    return false;
  }
  *pWritten = sWritten;
  return true;
}

// Writes sWritten as the value of *pLine in *pText, keeping the key as written and whatever
// follows the value (white space, the comment).
void ReplaceValue(std::string* pText, const ReadLine& line, const std::string& sWritten) {
  const std::string sRaw = pText->substr(line.nStart, line.nLength);
  std::size_t nKeyEnd = 0;
  while (nKeyEnd < sRaw.size() && vexParamLine::IsSpace(sRaw[nKeyEnd])) ++nKeyEnd;
  while (nKeyEnd < sRaw.size() && !vexParamLine::IsSpace(sRaw[nKeyEnd]) && sRaw[nKeyEnd] != '=') {
    ++nKeyEnd;
  }
  std::size_t nValueEnd = sRaw.find(';', nKeyEnd);
  if (nValueEnd == std::string::npos) nValueEnd = sRaw.size();
  while (nValueEnd > nKeyEnd && vexParamLine::IsSpace(sRaw[nValueEnd - 1])) --nValueEnd;
  const std::string sLine = sRaw.substr(0, nKeyEnd) + " = " + sWritten + sRaw.substr(nValueEnd);
  pText->replace(line.nStart, line.nLength, sLine);
  // A last line longer than the effect reads would be cut: end it.
  if (line.bLast && sLine.size() > static_cast<std::size_t>(vexParamLine::kMaxLastLine)) {
    *pText += '\n';
  }
}

// Whether the effect reads sKey = sValue from sText, and every other line of aBefore as it
// was (nChanged is the line that was to change).
bool ReadsAsAsked(const std::string& sText, const std::vector<ReadLine>& aBefore,
                  std::size_t nChanged, const std::string& sKey, const std::string& sValue) {
  const std::vector<ReadLine> aAfter = ReadLines(sText);
  std::string sRead;
  bool bSame = vexParamText_Get(sText, sKey, &sRead) && sRead == sValue;
  for (std::size_t n = 0; bSame && n < aBefore.size(); ++n) {
    if (n == nChanged) continue;
    bSame = n < aAfter.size() && aAfter[n].sKey == aBefore[n].sKey &&
            aAfter[n].sValue == aBefore[n].sValue;
  }
  return bSame;
}

}  // namespace

bool vexParamText_Set(std::string* pText, const std::string& sKey, const std::string& sValue,
                      std::string* pError) {
  const std::string sKeyProblem = KeyProblem(sKey);
  if (!sKeyProblem.empty()) {
    *pError = sKeyProblem;
    return false;
  }
  std::string sWritten;
  if (!WrittenValue(sValue, &sWritten, pError)) return false;

  std::string sText = *pText;
  const std::vector<ReadLine> aBefore = ReadLines(sText);
  const ReadLine* pLine = FindLine(aBefore, sKey);
  std::size_t nChanged = 0;
  if (pLine != nullptr) {
    nChanged = static_cast<std::size_t>(pLine - aBefore.data());
    ReplaceValue(&sText, *pLine, sWritten);
  } else {
    const ReadLine& last = aBefore.back();
    if (last.bCut) {
      *pError = "the text's last line is longer than the effect reads; end it with a line feed";
      return false;
    }
    if (last.nLength > 0) sText += '\n';
    nChanged = last.nLength > 0 ? aBefore.size() : aBefore.size() - 1;
    sText += sKey + " = " + sWritten + "\n";
  }

  // Every other line must read as before, and the changed one as asked.
  if (!ReadsAsAsked(sText, aBefore, nChanged, sKey, sValue)) {
    *pError = "the effect would not read " + sKey + " = " + sValue + " back as given";
    return false;
  }
  *pText = std::move(sText);
  return true;
}

bool vexParamText_Get(const std::string& sText, const std::string& sKey, std::string* pValue) {
  const std::vector<ReadLine> aLines = ReadLines(sText);
  const ReadLine* pLine = FindLine(aLines, sKey);
  if (pLine == nullptr) return false;
  *pValue = pLine->sValue;
  return true;
}

bool vexParamInfo_Default(const vexParamInfo& info, double* pValue) {
  // -?[0-9]+(\.[0-9]+)?, and nothing else: no exponent, no hexadecimal.
  const std::string& s = info.sDefault;
  std::size_t n = s.size() > 0 && s[0] == '-' ? 1 : 0;
  const std::size_t nDigits = n;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == nDigits) return false;
  if (n + 1 < s.size() && s[n] == '.' && s[n + 1] >= '0' && s[n + 1] <= '9') {
    n += 2;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  }
  // strtod, which cannot throw: a default of more digits than a double holds reads as infinity.
  *pValue = std::strtod(s.substr(0, n).c_str(), nullptr);
  return true;
}

bool vexParamText_Number(const std::string& sText, const vexParamInfo& info, double* pValue) {
  std::string sValue;
  if (!vexParamText_Get(sText, info.sKey, &sValue)) return vexParamInfo_Default(info, pValue);
  if (info.sGetter == "int") {
    *pValue = vexParamLine::ToInt(sValue.c_str());
  } else if (info.sGetter == "long") {
    DWORD nValue = 0;
    if (!vexParamLine::ToLong(sValue.c_str(), &nValue)) return false;
    *pValue = static_cast<double>(static_cast<LONG>(nValue));
  } else if (info.sGetter == "float") {
    *pValue = vexParamLine::ToFloat(sValue.c_str());
  } else {
    return false;
  }
  return true;
}

bool vexParamText_TextureSize(const std::string& sText, const std::vector<vexParamInfo>& aInfos,
                              unsigned* pWidth, unsigned* pHeight) {
  const vexParamInfo* pWidthInfo = vexParamInfo_FindRole(aInfos, "width");
  const vexParamInfo* pHeightInfo = vexParamInfo_FindRole(aInfos, "height");
  double fWidth = 0.0, fHeight = 0.0;
  if (pWidthInfo == nullptr || pHeightInfo == nullptr ||
      !vexParamText_Number(sText, *pWidthInfo, &fWidth) ||
      !vexParamText_Number(sText, *pHeightInfo, &fHeight)) {
    return false;
  }
  if (!(fWidth >= 1.0 && fWidth <= 8192.0 && fHeight >= 1.0 && fHeight <= 8192.0)) return false;
  *pWidth = static_cast<unsigned>(fWidth);
  *pHeight = static_cast<unsigned>(fHeight);
  return true;
}
