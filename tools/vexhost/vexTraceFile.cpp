// The trace sink writing to a file or standard output.
#include "vexTraceFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "hxTrace.h"

vexTraceFile::~vexTraceFile() {
  std::string sIgnored;
  Close(&sIgnored);
}

bool vexTraceFile::Open(const std::string& sPath, std::string* pError) {
  m_sPath = sPath;
  if (sPath == "-") {
    m_pFile = stdout;
    m_bOwned = false;
  } else {
    const std::filesystem::path parent = std::filesystem::path(sPath).parent_path();
    std::error_code error;
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    m_pFile = std::fopen(sPath.c_str(), "w");
    if (m_pFile == nullptr) {
      *pError = "cannot create trace file '" + sPath + "': " + std::strerror(errno);
      return false;
    }
    m_bOwned = true;
  }
  hxTrace_SetSink(&vexTraceFile::Sink, m_pFile);
  return true;
}

bool vexTraceFile::Close(std::string* pError) {
  if (m_pFile == nullptr) return true;
  hxTrace_SetSink(nullptr, nullptr);
  std::FILE* pFile = m_pFile;
  m_pFile = nullptr;
  bool bOk = std::fflush(pFile) == 0 && std::ferror(pFile) == 0;
  if (m_bOwned && std::fclose(pFile) != 0) bOk = false;
  if (!bOk) *pError = "cannot write trace file '" + m_sPath + "': " + std::strerror(errno);
  return bOk;
}

void vexTraceFile::Sink(const char* pLine, void* pUser) {
  auto* pFile = static_cast<std::FILE*>(pUser);
  std::fputs(pLine, pFile);
  std::fputc('\n', pFile);
}
