// File output with errno kept for the message, since "cannot write" alone does not tell a
// missing folder from a full disk.
#include "vexpalWriteFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vexpalErrors.h"

namespace {

[[noreturn]] void Fail(const std::string& sPath, int nError) {
  throw vexpalIoError("cannot write '" + sPath + "': " + std::strerror(nError));
}

}  // namespace

void vexpalWriteFile(const std::string& sPath, const std::vector<std::uint8_t>& aBytes) {
  std::FILE* pFile = std::fopen(sPath.c_str(), "wb");
  if (pFile == nullptr) Fail(sPath, errno);
  const std::size_t nWritten = std::fwrite(aBytes.data(), 1, aBytes.size(), pFile);
  const int nWriteError = nWritten == aBytes.size() ? 0 : (errno != 0 ? errno : EIO);
  // fclose flushes, so a full disk may only show up here.
  const int nCloseError = std::fclose(pFile) == 0 ? 0 : (errno != 0 ? errno : EIO);
  if (nWriteError != 0) Fail(sPath, nWriteError);
  if (nCloseError != 0) Fail(sPath, nCloseError);
}
