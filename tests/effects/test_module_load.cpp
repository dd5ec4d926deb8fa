// Loads the built plug-in as a host does and drives it through its exported names only.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "vexPlasmaHost.h"
#include "vexaBaseEffect.h"

namespace {

std::string ModulePath() { return std::string(VEX_TEST_BIN_DIR) + "/effPlasma.so"; }

// The names the module defines in its dynamic symbol table, as nm lists them; empty when nm
// cannot be run.
std::vector<std::string> DynamicSymbols(const std::string& sPath, std::string* pOutput) {
  const std::string sCommand = "nm -D --defined-only '" + sPath + "' 2>&1";
  FILE* pPipe = popen(sCommand.c_str(), "r");
  if (pPipe == nullptr) return {};
  char aBuffer[4096];
  for (std::size_t n; (n = std::fread(aBuffer, 1, sizeof aBuffer, pPipe)) > 0;) {
    pOutput->append(aBuffer, n);
  }
  if (pclose(pPipe) != 0) return {};
  // "ADDRESS TYPE NAME" per line.
  std::vector<std::string> aNames;
  std::istringstream lines(*pOutput);
  for (std::string sLine; std::getline(lines, sLine);) {
    std::istringstream fields(sLine);
    std::string sAddress, sType, sName;
    if (fields >> sAddress >> sType >> sName) aNames.push_back(sName);
  }
  return aNames;
}

std::string Demangled(const std::string& sName) {
  int nStatus = 0;
  char* pText = abi::__cxa_demangle(sName.c_str(), nullptr, nullptr, &nStatus);
  if (pText == nullptr) return sName;
  std::string sText = pText;
  std::free(pText);
  return sText;
}

// The entry points a host looks up by plain name: the two every host needs and the four
// optional ones. The module has all six.
const char* const kEntryPoints[] = {"CreateEffect",   "ValidateDevice",    "DescribeParameters",
                                    "GetLastFailure", "SetD3DXTraceHooks", "GetAnimationPeriod"};
// The classes a host compiles against (vexaBaseEffect.h and the plasma's header, whose member
// the generator is): their members, virtual tables and type information.
const char* const kEffectClasses[] = {"vexaBaseEffect", "vexaPlasmaEffect", "CPlasmaRoutine"};

bool Allowed(const std::string& sName) {
  for (const char* pEntry : kEntryPoints) {
    if (sName == pEntry) return true;
  }
  const std::string sText = Demangled(sName);
  for (const char* pClass : kEffectClasses) {
    const std::string sClass = pClass;
    if (sText.rfind(sClass + "::", 0) == 0 || sText == "vtable for " + sClass ||
        sText == "typeinfo for " + sClass || sText == "typeinfo name for " + sClass) {
      return true;
    }
  }
#ifdef VEX_SANITIZE_BUILD
  // The sanitizers' own registration of the module's globals.
  for (const char* pPrefix : {"__asan", "___asan", "__odr_asan", "__ubsan", "__sancov"}) {
    if (sName.rfind(pPrefix, 0) == 0) return true;
  }
#endif
  return false;
}

}  // namespace

// What a host can see of the module is the entry points and the effect classes: a helper
// exported by mistake (the tracked allocator, the parameter reader, the palette loader, a
// library template) would be a name another module or the host could bind to.
TEST(ModuleLoad, ExportsOnlyTheEntryPointsAndTheEffectClasses) {
  std::string sOutput;
  const std::vector<std::string> aNames = DynamicSymbols(ModulePath(), &sOutput);
  ASSERT_FALSE(aNames.empty()) << "nm -D " << ModulePath() << ":\n" << sOutput;
  const std::set<std::string> exported(aNames.begin(), aNames.end());
  for (const char* pEntry : kEntryPoints) {
    EXPECT_EQ(exported.count(pEntry), 1u) << pEntry << " is not exported by its plain name";
  }
  for (const std::string& sName : exported) {
    EXPECT_TRUE(Allowed(sName)) << "exported beyond the entry points and the effect classes: "
                                << sName << " (" << Demangled(sName) << ")";
  }
}

TEST(ModuleLoad, CreateAndDestroyThroughPlainNames) {
  vextest::ResetPlasmaHost();
  const std::string sPath = ModulePath();
  void* hModule = dlopen(sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(hModule, nullptr) << dlerror();

  auto pCreate = reinterpret_cast<vexCreateEffectFn>(dlsym(hModule, "CreateEffect"));
  auto pValidate = reinterpret_cast<vexValidateDeviceFn>(dlsym(hModule, "ValidateDevice"));
  ASSERT_NE(pCreate, nullptr) << "CreateEffect must be exported undecorated";
  ASSERT_NE(pValidate, nullptr) << "ValidateDevice must be exported undecorated";
  EXPECT_EQ(pValidate(), 0);

  vexaBaseEffect* pFirst = pCreate();
  vexaBaseEffect* pSecond = pCreate();
  ASSERT_NE(pFirst, nullptr);
  ASSERT_NE(pSecond, nullptr);
  EXPECT_EQ(pFirst->GetNumInst(), 2);
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 2);
  delete pFirst;
  EXPECT_EQ(pSecond->GetNumInst(), 1);
  delete pSecond;
  EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << hxMemLeak_Report();
  EXPECT_EQ(hxConsole_History().back(), "Kernel:ShowFPS 0");

  // The instance count is the class's, shared with whatever the host builds against it.
  EXPECT_NE(dlsym(hModule, "_ZN14vexaBaseEffect11m_nNumInstsE"), nullptr);
  EXPECT_EQ(dlclose(hModule), 0);
}
