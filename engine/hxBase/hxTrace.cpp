// The call trace: the sink, stable ids for pointers, the held lines of a group and the line
// builder.
#include "hxTrace.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Turns calls into text lines and passes them to one installed sink. An hxTraceCall gathers its
// arguments into a string, End closes it and hands it to hxTrace_Write, which sends the line on or
// holds it while a group is open. Pointers print as hex, or in stable mode as ids from a map that
// is emptied when the sink or the mode is set. The state is file-wide and has no lock, so callers
// must stay on one thread.
hxTraceSink g_pSink = nullptr;
void* g_pUser = nullptr;

// Stable mode: every address seen so far with its id, and the last id of each kind.
struct StableId {
  hxTraceKind kind;
  unsigned nId;
};
bool g_bStable = false;
std::string g_sSourceRoot;
std::map<const void*, StableId> g_ids;
// One counter for each of the seven hxTraceKind values, indexed by the enum value; a new kind
// needs a larger array.
std::array<unsigned, 7> g_aLastId{};

const char* KindWord(hxTraceKind kind) {
  switch (kind) {
    case hxTraceKind::kBlock:
      return "block";
    case hxTraceKind::kDevice:
      return "device";
    case hxTraceKind::kTexture:
      return "texture";
    case hxTraceKind::kInterface:
      return "itexture";
    case hxTraceKind::kBits:
      return "bits";
    case hxTraceKind::kPointer:
    // hxTrace_PtrText prints serials as hex before any id is made, so this case only completes the
    // switch.
    case hxTraceKind::kSerial:
      break;
  }
  return "ptr";
}

void ResetIds() {
  g_ids.clear();
  g_aLastId.fill(0);
}

// The open group's lines.
bool g_bGroupOpen = false;
std::vector<std::string> g_aHeld;

// Ends the open group: its heading, when there is one, then its lines under it.
void FlushGroup(const char* pHeading);

void WriteToSink(const char* pLine) {
  // Lines can arrive with no sink installed, since hxTrace_Write does not test for one; they are
  // dropped here.
  if (g_pSink != nullptr) g_pSink(pLine, g_pUser);
}

std::string HexText(const void* p) {
  char aHex[32];
  std::snprintf(aHex, sizeof aHex, "%p", p);
  return aHex;
}

}  // namespace

extern "C" {
int g_bHxTraceOn = 0;

void hxTrace_SetSink(hxTraceSink pSink, void* pUser) {
  FlushGroup(nullptr);
  g_pSink = pSink;
  g_pUser = pUser;
  g_bHxTraceOn = pSink != nullptr ? 1 : 0;
  ResetIds();
  if (pSink == nullptr) {
    g_bStable = false;
    g_sSourceRoot.clear();
  }
}

int hxTrace_IsEnabled() { return g_bHxTraceOn; }

void hxTrace_Write(const char* pLine) {
  if (g_bGroupOpen)
    g_aHeld.emplace_back(pLine);
  else
    WriteToSink(pLine);
}

void hxTrace_SetStable(int bStable, const char* pSourceRoot) {
  g_bStable = bStable != 0;
  g_sSourceRoot = pSourceRoot != nullptr ? pSourceRoot : "";
  // A root given with or without its final separator matches the same paths.
  while (g_sSourceRoot.size() > 1 && g_sSourceRoot.back() == '/') g_sSourceRoot.pop_back();
  ResetIds();
}

int hxTrace_IsStable() { return g_bStable ? 1 : 0; }

void hxTrace_Forget(const void* pBegin, const void* pEnd) {
  if (g_ids.empty()) return;
  // As a half-open range this would erase nothing, so it is handled as a single address.
  if (pEnd == pBegin) {
    g_ids.erase(pBegin);
    return;
  }
  // Needs pEnd above pBegin, or the iterators would be reversed. With ids at 0x100, 0x110 and
  // 0x120, forgetting 0x100 to 0x120 erases the first two. The counters are left alone, so a
  // reused address gets a number not used before.
  g_ids.erase(g_ids.lower_bound(pBegin), g_ids.lower_bound(pEnd));
}
}

std::string hxTrace_PtrText(const void* p, hxTraceKind kind) {
  if (p == nullptr) return "null";
  if (!g_bStable || kind == hxTraceKind::kSerial) return HexText(p);
  auto it = g_ids.find(p);
  if (it == g_ids.end()) {
    const unsigned nId = ++g_aLastId[static_cast<std::size_t>(kind)];
    it = g_ids.emplace(p, StableId{kind, nId}).first;
  }
  return std::string(KindWord(it->second.kind)) + '#' + std::to_string(it->second.nId);
}

std::string hxTrace_NameText(long long nValue, const hxTraceNameTable& names) {
  for (std::size_t i = 0; i < names.nCount; ++i)
    if (names.pNames[i].nValue == nValue) return names.pNames[i].pName;
  return std::to_string(nValue);
}

// Takes named flags out of nLeft and prints what remains as hex. With names A for 1 and B for 2,
// the value 0x13 gives A|B|0x10.
std::string hxTrace_FlagsText(unsigned long long nValue, const hxTraceNameTable& flags) {
  if (nValue == 0) return "0";
  std::string sText;
  unsigned long long nLeft = nValue;
  for (std::size_t i = 0; i < flags.nCount; ++i) {
    const auto nFlag = static_cast<unsigned long long>(flags.pNames[i].nValue);
    // A flag of several bits needs all of them set. The test reads nValue and not nLeft, so flags
    // that share bits can each print.
    if (nFlag == 0 || (nValue & nFlag) != nFlag) continue;
    if (!sText.empty()) sText += '|';
    sText += flags.pNames[i].pName;
    nLeft &= ~nFlag;
  }
  if (nLeft != 0) {
    char aHex[32];
    std::snprintf(aHex, sizeof aHex, "0x%llX", nLeft);
    if (!sText.empty()) sText += '|';
    sText += aHex;
  }
  return sText;
}

std::string hxTrace_StrText(const char* pText) {
  if (pText == nullptr) return "null";
  std::string sText = "\"";
  for (const char* p = pText; *p != '\0'; ++p) {
    // Unsigned, so byte 0xE9 formats as two hex digits; a negative char would be widened to eight
    // and overrun the short buffer's room, cutting the text.
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      sText += '\\';
      sText += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      char aHex[8];
      std::snprintf(aHex, sizeof aHex, "\\x%02X", c);
      sText += aHex;
    } else {
      sText += static_cast<char>(c);
    }
  }
  sText += '"';
  return sText;
}

std::string hxTrace_PathText(const char* pPath) {
  if (pPath == nullptr || !g_bStable) return hxTrace_StrText(pPath);
  const std::size_t nRoot = g_sSourceRoot.size();
  // The separator test keeps root /src from matching /src2/a.cpp, while /src/fx/a.cpp prints as
  // fx/a.cpp.
  if (nRoot > 0 && std::strncmp(pPath, g_sSourceRoot.c_str(), nRoot) == 0 &&
      (pPath[nRoot] == '/' || pPath[nRoot] == '\\'))
    return hxTrace_StrText(pPath + nRoot + 1);
  // Outside the root: the folder and the file name, which is what a reader needs to find it.
  const char* pStart = pPath;
  int nSeparators = 0;
  // Walks back from the end to the second separator, so /a/b/c.cpp gives b/c.cpp. With fewer than
  // two separators pStart stays at the beginning and the whole path prints.
  for (const char* p = pPath + std::strlen(pPath); p > pPath; --p) {
    if (p[-1] == '/' || p[-1] == '\\') {
      if (++nSeparators == 2) {
        pStart = p;
        break;
      }
    }
  }
  return hxTrace_StrText(pStart);
}

void hxTrace_BeginGroup() {
  FlushGroup(nullptr);
  g_bGroupOpen = true;
}

void hxTrace_EndGroup(const char* pHeading) { FlushGroup(pHeading); }

int hxTrace_IsGroupOpen() { return g_bGroupOpen ? 1 : 0; }

namespace {
void FlushGroup(const char* pHeading) {
  if (!g_bGroupOpen) return;
  g_bGroupOpen = false;
  std::vector<std::string> aHeld;
  // The group is closed and its lines are moved out before anything is written, so a sink that
  // calls back into the trace cannot change the vector being walked.
  aHeld.swap(g_aHeld);
  if (pHeading != nullptr) WriteToSink(pHeading);
  const char* pIndent = pHeading != nullptr ? "  " : "";
  for (const std::string& sLine : aHeld) WriteToSink((pIndent + sLine).c_str());
}
}  // namespace

void hxTraceCall::Begin(const char* pName) {
  m_sLine = pName;
  m_sLine += '(';
}

void hxTraceCall::Sep() {
  if (!m_bFirst) m_sLine += ", ";
  m_bFirst = false;
}

void hxTraceCall::AppendInt(long long nValue) {
  Sep();
  m_sLine += std::to_string(nValue);
}

void hxTraceCall::AppendStr(const char* pText) {
  Sep();
  m_sLine += hxTrace_StrText(pText);
}

void hxTraceCall::AppendPath(const char* pPath) {
  Sep();
  m_sLine += hxTrace_PathText(pPath);
}

void hxTraceCall::AppendPtr(const void* p, hxTraceKind kind) {
  Sep();
  m_sLine += hxTrace_PtrText(p, kind);
}

void hxTraceCall::AppendNamed(long long nValue, const hxTraceNameTable& names) {
  Sep();
  m_sLine += hxTrace_NameText(nValue, names);
}

void hxTraceCall::AppendFlags(unsigned long long nValue, const hxTraceNameTable& flags) {
  Sep();
  m_sLine += hxTrace_FlagsText(nValue, flags);
}

void hxTraceCall::AppendFloat(double fValue) {
  Sep();
  char aNum[64];
  // Nine significant digits are enough to tell any two float values apart; a double can lose
  // digits here.
  std::snprintf(aNum, sizeof aNum, "%.9g", fValue);
  m_sLine += aNum;
}

void hxTraceCall::AppendRaw(const char* pText) {
  Sep();
  m_sLine += pText;
}

// An empty sResult stands for a void call and leaves out the equals sign.
void hxTraceCall::End(const std::string& sResult) {
  m_sLine += ')';
  if (!sResult.empty()) {
    m_sLine += " = ";
    m_sLine += sResult;
  }
  // Goes through hxTrace_Write and not straight to the sink, so that an open group can hold the
  // line.
  hxTrace_Write(m_sLine.c_str());
}

void hxTraceCall::EndInt(long long nResult) { End(std::to_string(nResult)); }

void hxTraceCall::EndNamed(long long nResult, const hxTraceNameTable& names) {
  End(hxTrace_NameText(nResult, names));
}

void hxTraceCall::EndPtr(const void* pResult, hxTraceKind kind) {
  End(hxTrace_PtrText(pResult, kind));
}

void hxTraceCall::EndVoid() { End(std::string()); }
