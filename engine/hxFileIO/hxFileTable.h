// The file layer's process-wide state: the open handles, the base folder and the last failed
// open. Single-threaded, like the rest of the host's services.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>

struct hxOpenFile {
  int nFd = -1;
  bool bWrite = false;
};

class hxFileTable {
 public:
  static hxFileTable& Get();

  // A fresh handle for an open descriptor; handles are never reused, so a stale handle
  // cannot reach a file opened later.
  HANDLE Add(int nFd, bool bWrite);
  hxOpenFile* Find(HANDLE hFile);
  bool Close(HANDLE hFile);
  void CloseAll();
  int Count() const { return static_cast<int>(m_mFiles.size()); }

  void SetBaseFolder(const std::string& sFolder) { m_sBaseFolder = sFolder; }
  // The folder set, or the current directory.
  std::string BaseFolder() const;

  void SetLastFailure(const std::string& sName, const std::string& sPath) {
    m_sLastFailedName = sName;
    m_sLastFailedPath = sPath;
  }
  const std::string& LastFailedName() const { return m_sLastFailedName; }
  const std::string& LastFailedPath() const { return m_sLastFailedPath; }

 private:
  std::unordered_map<std::uintptr_t, hxOpenFile> m_mFiles;
  std::uintptr_t m_nNextHandle = 1;
  std::string m_sBaseFolder;
  std::string m_sLastFailedName;
  std::string m_sLastFailedPath;
};
