// The trace sink writing to a file or standard output.
#include "vexTraceFile.h"

#include <poll.h>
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
  const std::string sTail = "/tools/vexhost/module/vexTraceFile.cpp";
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
  hxTrace_SetSink(&vexTraceFile::Sink, this);
  const std::string sRoot = SourceRoot();
  hxTrace_SetStable(bStable ? 1 : 0, sRoot.empty() ? nullptr : sRoot.c_str());
  return true;
}

void vexTraceFile::SetFrames(int nFirst, int nLast) {
  m_nFirst = nFirst;
  m_nLast = nLast;
}

void vexTraceFile::MarkFrame(int nFrame, double fTime) {
  if (m_pFile == nullptr) return;
  m_bInFrame = true;
  m_bFrameTraced = nFrame >= m_nFirst && (m_nLast == 0 || nFrame <= m_nLast);
  m_nFrame = nFrame;
  m_fTime = fTime;
  m_nCall = 0;
  m_sFrame.clear();
}

void vexTraceFile::EndFrame(const char* pNotShown) {
  if (m_pFile == nullptr || !m_bInFrame) return;
  m_bInFrame = false;
  if (!m_bFrameTraced) return;
  char aLine[128];
  std::snprintf(aLine, sizeof aLine, "# frame %d t=%g%s%s%s\n", m_nFrame, m_fTime,
                pNotShown != nullptr ? " not shown (" : "", pNotShown != nullptr ? pNotShown : "",
                pNotShown != nullptr ? ")" : "");
  Put(aLine);
  Put(m_sFrame);
  m_sFrame.clear();
}

void vexTraceFile::MarkShutDown() {
  if (m_pFile == nullptr) return;
  EndFrame(nullptr);
  m_nCall = 0;
  Put("# shut-down\n");
}

void vexTraceFile::Put(const std::string& sText) {
  if (m_bReaderGone || sText.empty()) return;
  if (std::fwrite(sText.data(), 1, sText.size(), m_pFile) != sText.size() && m_pOutput == nullptr &&
      StandardOutputGone()) {
    m_bReaderGone = true;
  }
}

bool vexTraceFile::StandardOutputGone() {
  // The write end of a pipe whose reader closed polls as an error.
  pollfd poll_fd{};
  poll_fd.fd = STDOUT_FILENO;
  poll_fd.events = POLLOUT;
  return poll(&poll_fd, 1, 0) == 1 && (poll_fd.revents & POLLERR) != 0;
}

void vexTraceFile::Mark(const std::string& sNote) {
  if (m_pFile == nullptr) return;
  hxTrace_Write(("# " + sNote).c_str());
  m_nCall = 0;
}

bool vexTraceFile::Close(std::string* pError) {
  if (m_pFile == nullptr) return true;
  hxTrace_SetSink(nullptr, nullptr);
  EndFrame(nullptr);
  std::FILE* pFile = m_pFile;
  m_pFile = nullptr;
  bool bOk = std::fflush(pFile) == 0 && std::ferror(pFile) == 0;
  int nError = bOk ? 0 : errno;
  if (m_pOutput && std::fclose(pFile) != 0 && bOk) {
    bOk = false;
    nError = errno;
  }
  std::unique_ptr<vexOutputFile> pOutput = std::move(m_pOutput);
  // A reader that stopped reading wanted no more; that is no failure.
  if (!bOk && pOutput == nullptr && (m_bReaderGone || StandardOutputGone())) {
    m_bReaderGone = true;
    return true;
  }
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
  auto* pTrace = static_cast<vexTraceFile*>(pUser);
  if (pTrace->m_bInFrame && !pTrace->m_bFrameTraced) return;
  std::string sLine;
  if (pLine[0] == '#') {
    sLine = pLine;
  } else {
    sLine = std::to_string(++pTrace->m_nCall) + ": " + pLine;
  }
  sLine += '\n';
  if (pTrace->m_bInFrame) {
    pTrace->m_sFrame += sLine;
  } else {
    pTrace->Put(sLine);
  }
}

void vexTraceFile::HookD3DX(const vexModule& module) {
  module.SetD3DXTraceHooks(hxTrace_D3DXFilterBegin, hxTrace_D3DXFilterEnd);
}
