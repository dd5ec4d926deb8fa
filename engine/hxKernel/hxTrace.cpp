// The call trace sink and the line builder.
#include "hxTrace.h"

#include <cstdio>

namespace {
// Assembles a call's text piece by piece and passes the finished line to the installed sink. Begin
// opens the line, each Append method puts its own separator first, and an End method closes the
// line and writes it at once. The text is not cleared afterwards, so one hxTraceCall serves for
// one line.
hxTraceSink g_pSink = nullptr;
void* g_pUser = nullptr;
}  // namespace

extern "C" {
int g_bHxTraceOn = 0;

void hxTrace_SetSink(hxTraceSink pSink, void* pUser) {
  g_pSink = pSink;
  g_pUser = pUser;
  g_bHxTraceOn = pSink != nullptr ? 1 : 0;
}
int hxTrace_IsEnabled() { return g_bHxTraceOn; }
void hxTrace_Write(const char* pLine) {
  // Tests the sink itself, not the flag: an hxTraceCall keeps the on state it was built with and
  // may finish after the sink is removed.
  if (g_pSink != nullptr) g_pSink(pLine, g_pUser);
}
}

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
  if (pText == nullptr) {
    m_sLine += "null";
    return;
  }
  m_sLine += '"';
  for (const char* p = pText; *p != '\0'; ++p) {
    // Unsigned, so that bytes from 128 up do not turn negative: 0xE9 prints as \xE9.
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      m_sLine += '\\';
      m_sLine += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      char aHex[8];
      std::snprintf(aHex, sizeof aHex, "\\x%02X", c);
      m_sLine += aHex;
    } else {
      m_sLine += static_cast<char>(c);
    }
  }
  m_sLine += '"';
}

void hxTraceCall::AppendPtr(const void* p) {
  Sep();
  if (p == nullptr) {
    m_sLine += "null";
  } else {
    char aHex[32];
    std::snprintf(aHex, sizeof aHex, "%p", p);
    m_sLine += aHex;
  }
}

void hxTraceCall::AppendFloat(double fValue) {
  Sep();
  char aNum[64];
  // Nine significant digits are enough to tell any two floats apart.
  std::snprintf(aNum, sizeof aNum, "%.9g", fValue);
  m_sLine += aNum;
}

// pText must not be null, unlike in AppendStr.
void hxTraceCall::AppendRaw(const char* pText) {
  Sep();
  m_sLine += pText;
}

void hxTraceCall::EndInt(long long nResult) {
  m_sLine += ") = ";
  m_sLine += std::to_string(nResult);
  hxTrace_Write(m_sLine.c_str());
}

void hxTraceCall::EndPtr(const void* pResult) {
  m_sLine += ") = ";
  if (pResult == nullptr) {
    m_sLine += "null";
  } else {
    char aHex[32];
    std::snprintf(aHex, sizeof aHex, "%p", pResult);
    m_sLine += aHex;
  }
  hxTrace_Write(m_sLine.c_str());
}

void hxTraceCall::EndVoid() {
  m_sLine += ")";
  hxTrace_Write(m_sLine.c_str());
}
