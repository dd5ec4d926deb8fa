// Outputs under a temporary name, renamed into place. The one place where vexhost replaces a
// file, so that the rename's platform forms (rename, MoveFileExW) live side by side here.
#include "vexOutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "vexOpenFlags.h"
#include "vexWriteAll.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace {

// The temporary files a second stop signal must remove before the program dies of it. A slot
// is claimed before its path is copied in and counted only once it is whole, so that the
// handler, which may interrupt any of this, never reads half a path.
constexpr int kSlots = 64;
constexpr std::size_t kSlotPath = 4096;
struct Slot {
  std::atomic<int> nState{0};  // 0 free, 1 being filled, 2 holds a temporary file's path
  char aPath[kSlotPath];
};
Slot g_aSlots[kSlots];

int Claim(const std::string& sPath) {
  if (sPath.size() >= kSlotPath) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int nFree = 0;
    if (!g_aSlots[i].nState.compare_exchange_strong(nFree, 1)) continue;
    std::memcpy(g_aSlots[i].aPath, sPath.c_str(), sPath.size() + 1);
    g_aSlots[i].nState.store(2);
    return i;
  }
  return -1;  // then a forced end may leave this one behind
}

void Release(int nSlot) {
  if (nSlot >= 0) g_aSlots[nSlot].nState.store(0);
}

std::string Quoted(const std::string& sPath) { return "'" + sPath + "'"; }

[[noreturn]] void Throw(const char* pWhat, const std::string& sPath, const std::string& sWhy) {
  throw std::runtime_error(std::string(pWhat) + " " + Quoted(sPath) + ": " + sWhy);
}

// What the name is now, links followed or not; false when there is nothing by that name.
bool Status(const std::string& sPath, bool bFollowLinks, struct stat* pStatus) {
#ifdef _WIN32
  static_cast<void>(bFollowLinks);
  return stat(sPath.c_str(), pStatus) == 0;
#else
  return (bFollowLinks ? stat(sPath.c_str(), pStatus) : lstat(sPath.c_str(), pStatus)) == 0;
#endif
}

bool IsLink(const struct stat& status) {
#ifdef S_ISLNK
  return S_ISLNK(status.st_mode);
#else
  static_cast<void>(status);
  return false;
#endif
}

// Replaces sTo with sFrom in one step: 0, or the error.
int Replace(const std::string& sFrom, const std::string& sTo) {
#ifdef _WIN32
  // The narrow names are in the ANSI code page, as open() reads them.
  const auto wide = [](const std::string& s) {
    const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
    return w;
  };
  if (MoveFileExW(wide(sFrom).c_str(), wide(sTo).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    default:
      return EIO;
  }
#else
  return rename(sFrom.c_str(), sTo.c_str()) == 0 ? 0 : errno;
#endif
}

}  // namespace

vexOutputFile::vexOutputFile(const std::string& sPath, bool bFollowLinks)
    : m_sPath(sPath), m_sTarget(sPath) {
  struct stat status;
  if (Status(sPath, bFollowLinks, &status)) {
    if (S_ISDIR(status.st_mode)) Throw("cannot write", sPath, "a folder has that name");
    if (!S_ISREG(status.st_mode) && !IsLink(status)) {
      // A FIFO or a device takes the bytes as they come; there is nothing to replace.
      // Non-blocking, so that a FIFO without a reader is refused rather than waited on.
      m_nFile = open(sPath.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_BINARY);
      if (m_nFile < 0) {
        Throw("cannot write", sPath,
              errno == ENXIO ? std::string("a FIFO with no reader") : std::strerror(errno));
      }
#ifndef _WIN32
      const int nFlags = fcntl(m_nFile, F_GETFL);
      if (nFlags >= 0) fcntl(m_nFile, F_SETFL, nFlags & ~O_NONBLOCK);
#endif
      return;
    }
    if (bFollowLinks) {
      std::error_code error;
      const std::filesystem::path target = std::filesystem::canonical(sPath, error);
      if (!error) m_sTarget = target.string();
    }
  }
  // Beside the file it replaces, as a rename works within one file system only. The leading
  // dot hides it from listings; the process id and a count keep two runs, and two outputs
  // of one, apart; O_EXCL makes sure that no file of anyone else's is ever taken over.
  static std::atomic<unsigned> nCount{0};
  const std::filesystem::path target(m_sTarget);
  const std::string sBase = target.filename().string();
  const std::filesystem::path folder = target.parent_path();
  const auto nTicks = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF);
  int nError = 0;
  for (int nTry = 0; nTry < 100; ++nTry) {
    const std::string sTail = ".vexhost-" + std::to_string(getpid()) + "-" +
                              std::to_string(nCount.fetch_add(1)) + "-" + std::to_string(nTicks) +
                              ".tmp";
    // A name near the longest a folder takes has no room for the tail: then without it.
    const std::string sName = "." + (nError == ENAMETOOLONG ? std::string("out") : sBase) + sTail;
    const std::string sTemp = (folder / sName).string();
    const int nFile =
        open(sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_BINARY, 0666);
    if (nFile >= 0) {
      m_nFile = nFile;
      m_sTemp = sTemp;
      m_nSlot = Claim(sTemp);
      return;
    }
    nError = errno;
    if (nError != EEXIST && nError != ENAMETOOLONG) break;
  }
  Throw("cannot create", sPath, std::strerror(nError));
}

vexOutputFile::~vexOutputFile() { Discard(); }

void vexOutputFile::Discard() noexcept {
  if (m_nFile >= 0) close(m_nFile);
  m_nFile = -1;
  if (!m_sTemp.empty()) unlink(m_sTemp.c_str());
  m_sTemp.clear();
  Release(m_nSlot);
  m_nSlot = -1;
}

void vexOutputFile::Commit() {
  if (m_nFile < 0) Throw("cannot finish", m_sPath, "closed");
  const int nFile = m_nFile;
  m_nFile = -1;
  if (close(nFile) != 0) {
    const int nError = errno;
    Discard();
    Throw("cannot finish", m_sPath, std::strerror(nError));
  }
  if (m_sTemp.empty()) return;
  const int nError = Replace(m_sTemp, m_sTarget);
  if (nError != 0) {
    Discard();
    Throw("cannot finish", m_sPath,
          nError == ENOENT ? std::string("its folder is gone") : std::strerror(nError));
  }
  m_sTemp.clear();
  Release(m_nSlot);
  m_nSlot = -1;
}

void vexOutputFile_WriteWhole(const std::string& sPath, const void* pBytes, std::size_t nBytes,
                              bool bFollowLinks) {
  vexOutputFile file(sPath, bFollowLinks);
  const int nError = vexWriteAll(file.Descriptor(), pBytes, nBytes);
  if (nError != 0) Throw("cannot write", sPath, std::strerror(nError));
  file.Commit();
}

void vexOutputFile_RemoveAllTemporary() noexcept {
  for (Slot& slot : g_aSlots) {
    if (slot.nState.load() == 2) unlink(slot.aPath);
  }
}
