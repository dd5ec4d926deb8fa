// Module loading with LoadLibrary, the Windows form of vexModule.cpp.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "vexModule.h"

namespace {

// GetLastError's text, without the line end FormatMessage puts after it.
std::string LastErrorText() {
  const DWORD nError = GetLastError();
  char* pText = nullptr;
  const DWORD nLength = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, nError, 0, reinterpret_cast<char*>(&pText), 0, nullptr);
  std::string sText = nLength > 0 && pText != nullptr ? std::string(pText, nLength) : "";
  if (pText != nullptr) LocalFree(pText);
  while (!sText.empty() && (sText.back() == '\n' || sText.back() == '\r' || sText.back() == ' ')) {
    sText.pop_back();
  }
  return "error " + std::to_string(nError) + (sText.empty() ? "" : ": " + sText);
}

// Through void (*)() because GetProcAddress's type says nothing of the real one.
template <typename Fn>
Fn Entry(void* hModule, const char* pName) {
  using AnyFn = void (*)();
  return reinterpret_cast<Fn>(
      reinterpret_cast<AnyFn>(GetProcAddress(static_cast<HMODULE>(hModule), pName)));
}

}  // namespace

vexModule::~vexModule() {
  std::string sIgnored;
  Unload(&sIgnored);
}

bool vexModule::Load(const std::string& sPath, std::string* pError) {
  // LoadLibrary searches the system's folders for a bare name; a user naming a file here
  // means the one in the current folder.
  std::string sOpen = sPath;
  std::error_code error;
  if (sOpen.find_first_of("/\\:") == std::string::npos && std::filesystem::exists(sOpen, error)) {
    sOpen = ".\\" + sOpen;
  }
  const std::filesystem::file_status status = std::filesystem::status(sOpen, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    *pError = std::filesystem::is_directory(status) ? "not a regular file (a folder)"
                                                    : "not a regular file";
    return false;
  }
  // The module's DLLs are found beside it, as a Windows host would have them.
  m_hModule = LoadLibraryExA(sOpen.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (m_hModule == nullptr) {
    *pError = LastErrorText();
    return false;
  }
  m_pCreate = Entry<vexCreateEffectFn>(m_hModule, "CreateEffect");
  if (m_pCreate == nullptr) {
    *pError = "'" + sPath + "' is not an effect module: it has no CreateEffect entry point";
    std::string sIgnored;
    Unload(&sIgnored);
    return false;
  }
  m_pValidate = Entry<vexValidateDeviceFn>(m_hModule, "ValidateDevice");
  return true;
}

void* vexModule::Find(const char* pName) const {
  if (m_hModule == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_hModule), pName));
}

bool vexModule::Unload(std::string* pError) {
  m_pCreate = nullptr;
  m_pValidate = nullptr;
  if (m_hModule == nullptr) return true;
  void* hModule = m_hModule;
  m_hModule = nullptr;
  if (!FreeLibrary(static_cast<HMODULE>(hModule))) {
    *pError = LastErrorText();
    return false;
  }
  return true;
}
