// Resolution of Windows-style file names onto the POSIX tree: '\' separates folders, and a
// component not found with its exact case falls back to a case-insensitive match.
#pragma once

#include <string>

struct hxResolvedName {
  bool bFound = false;  // the file exists (for a new file: its folder exists)
  std::string sPath;    // what was found, or the best attempt when not; "" for a bad name
};

// Relative names resolve against sBaseFolder. With bNewFile the last component may be absent
// and is then taken as given (an existing entry of another case is still preferred).
hxResolvedName hxResolveWindowsName(const std::string& sName, const std::string& sBaseFolder,
                                    bool bNewFile);
