// Loads the built plug-in as a host does and drives it through its exported names only.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "vexPlasmaHost.h"
#include "vexaBaseEffect.h"

TEST(ModuleLoad, CreateAndDestroyThroughPlainNames) {
  vextest::ResetPlasmaHost();
  const std::string sPath = std::string(VEX_TEST_BIN_DIR) + "/effPlasma.so";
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

  // Only the entry points and the effect classes are visible from outside.
  EXPECT_EQ(dlsym(hModule, "_Z15vexTrackedAllocjPKci"), nullptr);
  EXPECT_NE(dlsym(hModule, "_ZN14vexaBaseEffect11m_nNumInstsE"), nullptr);
  EXPECT_EQ(dlclose(hModule), 0);
}
