// Windows-style names resolved component by component against the POSIX tree.
#include "hxWindowsName.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

bool Exists(const std::string& sPath, bool bFolder) {
  struct stat st {};
  if (stat(sPath.c_str(), &st) != 0) return false;
  return !bFolder || S_ISDIR(st.st_mode);
}

bool EqualNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
}

std::string Join(const std::string& sFolder, const std::string& sEntry) {
  if (sFolder.empty()) return sEntry;
  if (sFolder.back() == '/') return sFolder + sEntry;
  return sFolder + '/' + sEntry;
}

// The entry of sFolder that sName names, or "" when there is none. Only folders count when
// bFolder is set, so that a file "Data" does not hide a folder "data".
std::string FindEntry(const std::string& sFolder, const std::string& sName, bool bFolder) {
  if (Exists(Join(sFolder, sName), bFolder)) return sName;
  DIR* pDir = opendir(sFolder.c_str());
  if (pDir == nullptr) return "";
  std::vector<std::string> aMatches;
  while (const dirent* pEntry = readdir(pDir)) {
    if (EqualNoCase(sName, pEntry->d_name) && Exists(Join(sFolder, pEntry->d_name), bFolder)) {
      aMatches.emplace_back(pEntry->d_name);
    }
  }
  closedir(pDir);
  if (aMatches.empty()) return "";
  // readdir order depends on the file system; the smallest name makes the choice repeatable.
  return *std::min_element(aMatches.begin(), aMatches.end());
}

}  // namespace

hxResolvedName hxResolveWindowsName(const std::string& sName, const std::string& sBaseFolder,
                                    bool bNewFile) {
  hxResolvedName result;
  if (sName.empty()) return result;
  if (sName.size() >= 2 && std::isalpha(static_cast<unsigned char>(sName[0])) && sName[1] == ':') {
    return result;
  }

  std::string sPosix = sName;
  std::replace(sPosix.begin(), sPosix.end(), '\\', '/');

  std::vector<std::string> aParts;
  for (std::size_t nStart = 0; nStart <= sPosix.size();) {
    std::size_t nEnd = sPosix.find('/', nStart);
    if (nEnd == std::string::npos) nEnd = sPosix.size();
    std::string sPart = sPosix.substr(nStart, nEnd - nStart);
    if (!sPart.empty() && sPart != ".") aParts.push_back(std::move(sPart));
    nStart = nEnd + 1;
  }

  std::string sPath = sPosix[0] == '/' ? "/" : (sBaseFolder.empty() ? "." : sBaseFolder);
  for (std::size_t i = 0; i < aParts.size(); ++i) {
    const bool bLast = i + 1 == aParts.size();
    const std::string sEntry = FindEntry(sPath, aParts[i], !bLast);
    if (sEntry.empty()) {
      // A new file may be absent, but its folder may not.
      const bool bAcceptAbsent = bLast && bNewFile;
      for (std::size_t j = i; j < aParts.size(); ++j) sPath = Join(sPath, aParts[j]);
      result.bFound = bAcceptAbsent;
      result.sPath = sPath;
      return result;
    }
    sPath = Join(sPath, sEntry);
  }
  result.bFound = true;
  result.sPath = sPath;
  return result;
}
