// File input with errno kept for the message, as for writing.
#include "vexpalReadFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vexpalErrors.h"

namespace {

[[noreturn]] void Fail(const std::string& sPath, int nError) {
  throw vexpalIoError("cannot read '" + sPath + "': " + std::strerror(nError));
}

}  // namespace

std::vector<std::uint8_t> vexpalReadFile(const std::string& sPath) {
  std::FILE* pFile = std::fopen(sPath.c_str(), "rb");
  if (pFile == nullptr) Fail(sPath, errno);
  errno = 0;
  std::vector<std::uint8_t> aBytes;
  std::uint8_t aChunk[65536];
  for (;;) {
    const std::size_t nRead = std::fread(aChunk, 1, sizeof aChunk, pFile);
    aBytes.insert(aBytes.end(), aChunk, aChunk + nRead);
    if (nRead < sizeof aChunk) break;
  }
  // A folder opens on Linux and only fails here, with EISDIR.
  const int nError = std::ferror(pFile) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(pFile);
  if (nError != 0) Fail(sPath, nError);
  return aBytes;
}
