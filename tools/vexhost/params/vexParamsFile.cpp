// Reading the parameter file (vexParamsFile.h) with POSIX calls, so that a FIFO or a device is
// refused from its type before it is opened, and nothing is read past the size limit.
#include "vexParamsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "vexOpenFlags.h"

#include "vexFileKind.h"

namespace {

std::string Failure(const std::string& sPath, const std::string& sWhy) {
  return "cannot read parameter file '" + sPath + "': " + sWhy;
}

std::string TooLarge(const std::string& sPath) {
  return Failure(sPath, "it is larger than " + std::to_string(vexParamsFileMaxBytes >> 20) +
                            " MiB, the most a parameter file may hold");
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int nFd) : m_nFd(nFd) {}
  ~Descriptor() {
    if (m_nFd >= 0) close(m_nFd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return m_nFd; }

 private:
  int m_nFd;
};

}  // namespace

bool vexParamsFile_Read(const std::string& sPath, std::string* pText, std::string* pError,
                        std::string* pWarning) {
  if (pWarning != nullptr) pWarning->clear();
  struct stat st {};
  if (stat(sPath.c_str(), &st) != 0) {
    *pError = Failure(sPath, std::strerror(errno));
    return false;
  }
  if (const char* pKind = vexFileKind_Describe(st.st_mode)) {
    *pError = Failure(sPath, std::string("not a regular file (") + pKind + ")");
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > vexParamsFileMaxBytes) {
    *pError = TooLarge(sPath);
    return false;
  }

  // Non-blocking and checked again once open: the name may have been replaced by a FIFO since.
  int nFd;
  do {
    nFd = open(sPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_BINARY);
  } while (nFd < 0 && errno == EINTR);
  if (nFd < 0) {
    *pError = Failure(sPath, std::strerror(errno));
    return false;
  }
  const Descriptor file(nFd);
  if (fstat(nFd, &st) != 0 || vexFileKind_Describe(st.st_mode) != nullptr) {
    *pError = Failure(sPath, "not a regular file");
    return false;
  }
#ifdef F_GETFL
  const int nStatus = fcntl(nFd, F_GETFL);
  if (nStatus >= 0) fcntl(nFd, F_SETFL, nStatus & ~O_NONBLOCK);
#endif

  // One byte past the limit is read, so that a file grown since the check is still refused.
  std::string sText;
  sText.resize(std::min(static_cast<std::size_t>(st.st_size), vexParamsFileMaxBytes) + 1);
  std::size_t nDone = 0;
  for (;;) {
    if (nDone == sText.size()) {
      if (sText.size() > vexParamsFileMaxBytes) {
        *pError = TooLarge(sPath);
        return false;
      }
      sText.resize(std::min(sText.size() * 2, vexParamsFileMaxBytes + 1));
    }
    const ssize_t nGot = read(nFd, &sText[nDone], sText.size() - nDone);
    if (nGot < 0 && errno == EINTR) continue;
    if (nGot < 0) {
      *pError = Failure(sPath, std::strerror(errno));
      return false;
    }
    if (nGot == 0) break;
    nDone += static_cast<std::size_t>(nGot);
  }
  sText.resize(nDone);

  const std::size_t nNul = sText.find('\0');
  if (nNul != std::string::npos) {
    *pError = Failure(sPath, "it holds a NUL byte at offset " + std::to_string(nNul) +
                                 " and so is not plain text (UTF-16?)");
    return false;
  }
  // Editors on Windows often write one. The module's reader knows no encodings: the three
  // bytes would be the start of the first key, and that line would be lost without a word.
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  if (sText.compare(0, 3, kByteOrderMark) == 0) {
    sText.erase(0, 3);
    if (pWarning != nullptr) {
      *pWarning =
          "the file starts with a UTF-8 byte order mark (EF BB BF); vexhost leaves it "
          "out of the text the effect reads, which would otherwise take it for part of "
          "the first key";
    }
  }
  *pText = std::move(sText);
  return true;
}
