// The call trace sink and the line builder.
#include "hxTrace.h"

#include <cstdio>

namespace {
hxTraceSink g_pSink = nullptr;
void* g_pUser = nullptr;
}  // namespace

extern "C" {
void hxTrace_SetSink(hxTraceSink pSink, void* pUser) {
  g_pSink = pSink;
  g_pUser = pUser;
}
int hxTrace_IsEnabled() { return g_pSink != nullptr ? 1 : 0; }
void hxTrace_Write(const char* pLine) {
  if (g_pSink != nullptr) g_pSink(pLine, g_pUser);
}
}

hxTraceCall::hxTraceCall(const char* pName) : m_bOn(g_pSink != nullptr) {
  if (!m_bOn) return;
  m_sLine = pName;
  m_sLine += '(';
}

void hxTraceCall::Sep() {
  if (!m_bFirst) m_sLine += ", ";
  m_bFirst = false;
}

hxTraceCall& hxTraceCall::Int(long long nValue) {
  if (!m_bOn) return *this;
  Sep();
  m_sLine += std::to_string(nValue);
  return *this;
}

hxTraceCall& hxTraceCall::Str(const char* pText) {
  if (!m_bOn) return *this;
  Sep();
  if (pText == nullptr) {
    m_sLine += "null";
    return *this;
  }
  m_sLine += '"';
  for (const char* p = pText; *p != '\0'; ++p) {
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
  return *this;
}

hxTraceCall& hxTraceCall::Ptr(const void* p) {
  if (!m_bOn) return *this;
  Sep();
  if (p == nullptr) {
    m_sLine += "null";
  } else {
    char aHex[32];
    std::snprintf(aHex, sizeof aHex, "%p", p);
    m_sLine += aHex;
  }
  return *this;
}

hxTraceCall& hxTraceCall::Float(double fValue) {
  if (!m_bOn) return *this;
  Sep();
  char aNum[64];
  std::snprintf(aNum, sizeof aNum, "%.9g", fValue);
  m_sLine += aNum;
  return *this;
}

hxTraceCall& hxTraceCall::Raw(const char* pText) {
  if (!m_bOn) return *this;
  Sep();
  m_sLine += pText;
  return *this;
}

long long hxTraceCall::Result(long long nResult) {
  if (!m_bOn) return nResult;
  m_sLine += ") = ";
  m_sLine += std::to_string(nResult);
  hxTrace_Write(m_sLine.c_str());
  return nResult;
}

const void* hxTraceCall::ResultPtr(const void* pResult) {
  if (!m_bOn) return pResult;
  m_sLine += ") = ";
  if (pResult == nullptr) {
    m_sLine += "null";
  } else {
    char aHex[32];
    std::snprintf(aHex, sizeof aHex, "%p", pResult);
    m_sLine += aHex;
  }
  hxTrace_Write(m_sLine.c_str());
  return pResult;
}

void hxTraceCall::ResultVoid() {
  if (!m_bOn) return;
  m_sLine += ")";
  hxTrace_Write(m_sLine.c_str());
}
