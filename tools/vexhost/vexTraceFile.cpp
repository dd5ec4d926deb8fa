// The trace sink writing to a file or standard output.
#include "vexTraceFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "hxTrace.h"
#include "vexModule.h"
#include "vexOutputFile.h"

vexTraceFile::~vexTraceFile() {
  std::string sIgnored;
  Close(&sIgnored);
}

namespace {

// The source tree this program was built from, which the module's source paths share when it
// was built with it: this file's own path without its place in the tree. Empty when the
// compiler gave a path of another form.
std::string SourceRoot() {
  const std::string sFile = __FILE__;
  const std::string sTail = "/tools/vexhost/vexTraceFile.cpp";
  if (sFile.size() <= sTail.size() ||
      sFile.compare(sFile.size() - sTail.size(), sTail.size(), sTail) != 0)
    return std::string();
  return sFile.substr(0, sFile.size() - sTail.size());
}

}  // namespace

bool vexTraceFile::Open(const std::string& sPath, bool bStable, std::string* pError) {
  m_sPath = sPath;
  if (sPath == "-") {
    m_pFile = stdout;
  } else {
    const std::filesystem::path parent = std::filesystem::path(sPath).parent_path();
    std::error_code error;
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    try {
      m_pOutput = std::make_unique<vexOutputFile>(sPath);
    } catch (const std::exception& failure) {
      *pError = std::string("trace file: ") + failure.what();
      return false;
    }
    // stdio gets a descriptor of its own to close, so that the output's stays open for the
    // rename.
    const int nFile = dup(m_pOutput->Descriptor());
    m_pFile = nFile >= 0 ? fdopen(nFile, "w") : nullptr;
    if (m_pFile == nullptr) {
      *pError = "cannot create trace file '" + sPath + "': " + std::strerror(errno);
      if (nFile >= 0) close(nFile);
      m_pOutput.reset();
      return false;
    }
  }
  hxTrace_SetSink(&vexTraceFile::Sink, m_pFile);
  const std::string sRoot = SourceRoot();
  hxTrace_SetStable(bStable ? 1 : 0, sRoot.empty() ? nullptr : sRoot.c_str());
  return true;
}

void vexTraceFile::MarkFrame(int nFrame, double fTime) {
  if (m_pFile == nullptr) return;
  char aLine[64];
  std::snprintf(aLine, sizeof aLine, "# frame %d t=%g", nFrame, fTime);
  hxTrace_Write(aLine);
}

void vexTraceFile::Mark(const std::string& sNote) {
  if (m_pFile == nullptr) return;
  hxTrace_Write(("# " + sNote).c_str());
}

bool vexTraceFile::Close(std::string* pError) {
  if (m_pFile == nullptr) return true;
  hxTrace_SetSink(nullptr, nullptr);
  std::FILE* pFile = m_pFile;
  m_pFile = nullptr;
  bool bOk = std::fflush(pFile) == 0 && std::ferror(pFile) == 0;
  int nError = bOk ? 0 : errno;
  if (m_pOutput && std::fclose(pFile) != 0 && bOk) {
    bOk = false;
    nError = errno;
  }
  std::unique_ptr<vexOutputFile> pOutput = std::move(m_pOutput);
  if (!bOk) {
    *pError = "cannot write trace file '" + m_sPath + "': " + std::strerror(nError);
    return false;  // pOutput goes, and with it the temporary file
  }
  if (pOutput) {
    try {
      pOutput->Commit();
    } catch (const std::exception& failure) {
      *pError = std::string("trace file: ") + failure.what();
      return false;
    }
  }
  return true;
}

void vexTraceFile::Sink(const char* pLine, void* pUser) {
  auto* pFile = static_cast<std::FILE*>(pUser);
  std::fputs(pLine, pFile);
  std::fputc('\n', pFile);
}

void vexTraceFile::HookD3DX(const vexModule& module) {
  module.SetD3DXTraceHooks(hxTrace_D3DXFilterBegin, hxTrace_D3DXFilterEnd);
}
