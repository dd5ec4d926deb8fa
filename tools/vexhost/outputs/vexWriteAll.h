// Writing a whole buffer to a file descriptor, the way every vexhost writer needs it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// Writes all nBytes to nFile, again after interruptions and short writes. 0, or the errno of
// the write that failed (part of the buffer may then have been written).
inline int vexWriteAll(int nFile, const void* pData, std::size_t nBytes) {
  const auto* pBytes = static_cast<const std::uint8_t*>(pData);
  while (nBytes > 0) {
    const ssize_t nWritten = write(nFile, pBytes, nBytes);
    if (nWritten < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    pBytes += nWritten;
    nBytes -= static_cast<std::size_t>(nWritten);
  }
  return 0;
}
