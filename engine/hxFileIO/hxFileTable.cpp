// Handle table and settings of the file layer.
#include "hxFileTable.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

// Maps handle numbers to open POSIX descriptors in one table, built on the first Get. Add issues
// the number, Find looks it up, and closing drops the entry, after which Find gives null.
hxFileTable& hxFileTable::Get() {
  static hxFileTable s_Table;
  return s_Table;
}

HANDLE hxFileTable::Add(int nFd, bool bWrite) {
  // Counts from 1, so the first handle is not null; CloseAll leaves the counter alone.
  const std::uintptr_t nHandle = m_nNextHandle++;
  m_mFiles[nHandle] = hxOpenFile{nFd, bWrite};
  return reinterpret_cast<HANDLE>(nHandle);
}

hxOpenFile* hxFileTable::Find(HANDLE hFile) {
  auto it = m_mFiles.find(reinterpret_cast<std::uintptr_t>(hFile));
  return it != m_mFiles.end() ? &it->second : nullptr;
}

bool hxFileTable::Close(HANDLE hFile) {
  auto it = m_mFiles.find(reinterpret_cast<std::uintptr_t>(hFile));
  if (it == m_mFiles.end()) return false;
  // The descriptor is gone even when close reports an error, so the handle goes too.
  const int nResult = close(it->second.nFd);
  m_mFiles.erase(it);
  return nResult == 0;
}

void hxFileTable::CloseAll() {
  for (const auto& [nHandle, file] : m_mFiles) close(file.nFd);
  m_mFiles.clear();
}

std::string hxFileTable::BaseFolder() const {
  if (!m_sBaseFolder.empty()) return m_sBaseFolder;
  std::vector<char> aBuffer(256);
  // ERANGE means the path did not fit: one of 300 bytes fails at 256 and fits at 512.
  while (getcwd(aBuffer.data(), aBuffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    aBuffer.resize(aBuffer.size() * 2);
  }
  return aBuffer.data();
}
