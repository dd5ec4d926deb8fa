// vexModule: an effect module loaded the only way vexhost knows one, through dlopen and its
// exported entry points.
#pragma once

#include <string>

#include "vexaBaseEffect.h"

class vexModule {
 public:
  vexModule() = default;
  // dlclose. Every effect of the module must be deleted before.
  ~vexModule();
  vexModule(const vexModule&) = delete;
  vexModule& operator=(const vexModule&) = delete;

  // Loads a module file and finds CreateEffect (and ValidateDevice, which is optional). A
  // name without a folder is looked for in the current folder first. False with a message
  // (dlerror's text, the missing entry point, or what the path names when it is not a regular
  // file, which is never opened) in *pError.
  bool Load(const std::string& sPath, std::string* pError);
  // The module's factory; null before a successful Load.
  vexCreateEffectFn CreateEffect() const { return m_pCreate; }
  // The module's device check; null when the module does not export one.
  vexValidateDeviceFn ValidateDevice() const { return m_pValidate; }
  // The module's description of its parameters (DescribeParameters), or null when it does
  // not export one.
  const char* DescribeParameters() const;
  // Why the module's last Create failed (GetLastFailure); null when the module does not
  // export it, "" when it has nothing to say.
  const char* LastFailure() const;
  // Hands the module's D3DX the host's trace hooks (SetD3DXTraceHooks); false when the module
  // does not export it.
  bool SetD3DXTraceHooks(void (*pBegin)(),
                         void (*pEnd)(const void*, const void*, UINT, DWORD, HRESULT)) const;
  // After how many image updates the module's effects repeat (GetAnimationPeriod); 0 when
  // the module does not export it or does not know.
  unsigned AnimationPeriod() const;
  // Unloads now; false with dlerror's text in *pError when dlclose fails.
  bool Unload(std::string* pError);

 private:
  // The address the loaded module exports under pName (dlsym, GetProcAddress); null when it
  // exports none or nothing is loaded. The optional entry points are looked up through it
  // when asked for (vexModuleEntries.cpp): a lookup is cheap next to a Create.
  void* Find(const char* pName) const;

  void* m_hModule = nullptr;
  vexCreateEffectFn m_pCreate = nullptr;
  vexValidateDeviceFn m_pValidate = nullptr;
};
