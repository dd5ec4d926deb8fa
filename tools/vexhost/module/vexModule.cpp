// Module loading with dlopen.
#include "vexModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vexFileKind.h"

vexModule::~vexModule() {
  std::string sIgnored;
  Unload(&sIgnored);
}

bool vexModule::Load(const std::string& sPath, std::string* pError) {
  // dlopen searches the library path for a bare name; a user naming a file here means it.
  std::string sOpen = sPath;
  if (sOpen.find('/') == std::string::npos && access(sOpen.c_str(), F_OK) == 0) {
    sOpen = "./" + sOpen;
  }
  // dlopen would block on a FIFO and read a device; a module is a file. What does not exist is
  // left to dlopen, whose message says so.
  struct stat st {};
  if (sOpen.find('/') != std::string::npos && stat(sOpen.c_str(), &st) == 0) {
    if (const char* pKind = vexFileKind_Describe(st.st_mode)) {
      *pError = std::string("not a regular file (") + pKind + ")";
      return false;
    }
  }
  dlerror();
  // Local: two modules' symbols must not resolve against each other.
  m_hModule = dlopen(sOpen.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_hModule == nullptr) {
    const char* pText = dlerror();
    *pError = pText != nullptr ? pText : "dlopen failed";
    return false;
  }
  m_pCreate = reinterpret_cast<vexCreateEffectFn>(dlsym(m_hModule, "CreateEffect"));
  if (m_pCreate == nullptr) {
    *pError = "'" + sPath + "' is not an effect module: it has no CreateEffect entry point";
    std::string sIgnored;
    Unload(&sIgnored);
    return false;
  }
  m_pValidate = reinterpret_cast<vexValidateDeviceFn>(dlsym(m_hModule, "ValidateDevice"));
  return true;
}

void* vexModule::Find(const char* pName) const {
  return m_hModule != nullptr ? dlsym(m_hModule, pName) : nullptr;
}

bool vexModule::Unload(std::string* pError) {
  m_pCreate = nullptr;
  m_pValidate = nullptr;
  if (m_hModule == nullptr) return true;
  void* hModule = m_hModule;
  m_hModule = nullptr;
  if (dlclose(hModule) != 0) {
    const char* pText = dlerror();
    *pError = pText != nullptr ? pText : "dlclose failed";
    return false;
  }
  return true;
}
