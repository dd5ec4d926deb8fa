// vexOutputFile: a file output written under a temporary name in its own folder and renamed
// into place once complete, so that the output's name only ever holds a whole file: the
// previous one until the new one is done.
#pragma once

#include <cstddef>
#include <string>

class vexOutputFile {
 public:
  // Creates the temporary file beside sPath. A name that is a FIFO or a device is a stream,
  // opened as it is (at once or not at all: a FIFO without a reader is refused, never waited
  // on). bFollowLinks: a symbolic link at sPath keeps leading where it did, and the file it
  // leads to is replaced; otherwise the link itself is replaced and never written through.
  // Throws std::runtime_error naming sPath.
  explicit vexOutputFile(const std::string& sPath, bool bFollowLinks = true);
  // Discards what was not committed.
  ~vexOutputFile();
  vexOutputFile(const vexOutputFile&) = delete;
  vexOutputFile& operator=(const vexOutputFile&) = delete;

  // Where the bytes go until Commit; -1 after Commit or Discard.
  int Descriptor() const { return m_nFile; }
  const std::string& Path() const { return m_sPath; }
  // Closes the file and renames it into place. Throws std::runtime_error naming the path when
  // either fails (a full disk may show only at the close, a folder removed meanwhile only at
  // the rename); the temporary file is gone then, and the name keeps what it had.
  void Commit();
  // Closes the file and removes it; the name keeps what it had. Never throws.
  void Discard() noexcept;

 private:
  std::string m_sPath;    // the output's name
  std::string m_sTarget;  // what Commit replaces: m_sPath, or where its link leads
  std::string m_sTemp;    // "" for a stream
  int m_nFile = -1;
  int m_nSlot = -1;  // its place in the list a second stop signal clears
};

// Writes nBytes as the whole content of sPath through a vexOutputFile. Throws as it does.
void vexOutputFile_WriteWhole(const std::string& sPath, const void* pBytes, std::size_t nBytes,
                              bool bFollowLinks = true);
// Removes every temporary file not yet committed or discarded. Only calls that are safe in a
// signal handler, for a program that dies of a signal with outputs half written.
void vexOutputFile_RemoveAllTemporary() noexcept;
