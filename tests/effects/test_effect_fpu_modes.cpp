// Create in every FPU mode with the FP exceptions unmasked: the texts of vexWinNumberCases.h,
// which the Windows test host runs the same way on all four Windows builds, give the same
// configuration, interval and updates in every mode, and raise no exception.
#include <cfenv>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hxHostControl.h"
#include "hxTexture.h"
#include "vexEffectFixture.h"
#include "vexFpuControl.h"
#include "vexWinNumberCases.h"

#if !defined(__x86_64__) && !defined(__i386__)
// cppcheck-suppress preprocessorErrorDirective
#error "these tests set the x87 control word and MXCSR"
#endif

namespace {

sigjmp_buf g_trap;
volatile sig_atomic_t g_nTrapCode = 0;

void OnTrap(int, siginfo_t* pInfo, void*) {
  g_nTrapCode = pInfo->si_code;
  siglongjmp(g_trap, 1);
}

const char* TrapName(int nCode) {
  switch (nCode) {
    case FPE_FLTDIV:
      return "division by zero";
    case FPE_FLTOVF:
      return "overflow";
    case FPE_FLTUND:
      return "underflow";
    case FPE_FLTRES:
      return "inexact";
    case FPE_FLTINV:
      return "invalid";
    case FPE_FLTSUB:
      return "subscript";
    default:
      return "an FP exception (denormal operand, or unnamed)";
  }
}

// The bits of a float.
DWORD Bits(float f) {
  DWORD n;
  std::memcpy(&n, &f, sizeof n);
  return n;
}

// What the interval must be: IEEE's 2 / speed in the default mode, with 0 and -0 as infinity;
// the speed read by glibc's strtof, which rounds once and correctly (hexadecimal and the words
// never reach it here: the table's cases read those as 0).
float ExpectedInterval(const char* pLines) {
  const char* pSpeed = std::strstr(pLines, "speed = ");
  if (pSpeed == nullptr) return 2.0f / 100.0f;
  std::string sNumber;
  for (const char* p = pSpeed + 8; *p != '\0'; ++p) {
    const char c = *p == 'd' || *p == 'D' ? 'e' : *p;
    if (std::strchr("0123456789+-.eE\t", c) == nullptr) break;
    sNumber += c;
  }
  const float fSpeed = std::strtof(sNumber.c_str(), nullptr);
  if (fSpeed == 0.0f) return HUGE_VALF;
  volatile float fTwo = 2.0f;
  return fTwo / fSpeed;
}

class EffectFpuModes : public PlasmaEffectTest {
 protected:
  void SetUp() override {
    PlasmaEffectTest::SetUp();
    hxFileIO_SetBaseFolder(VEX_SOURCE_DIR "/examples");
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnTrap;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGFPE, &action, &m_oldAction), 0);
  }
  void TearDown() override {
    sigaction(SIGFPE, &m_oldAction, nullptr);
    PlasmaEffectTest::TearDown();
  }

  struct Outcome {
    bool bTrapped;
    int nTrapCode;
    LONG nResult;
    unsigned nX87Status;  // exception flags pending in the x87 unit after Create
    unsigned nMxcsrFlags;
  };

  // Create in the mode, with the exceptions unmasked, and the modes as they were afterwards.
  static Outcome CreateIn(vexaPlasmaEffect* pEffect, char* pText, const vexFpuMode& mode) {
    const unsigned nX87 = vexReadX87ControlWord(), nMxcsr = vexReadMxcsr();
    // volatile: the values must survive a siglongjmp out of Create.
    volatile LONG nResult = 1;
    Outcome outcome{false, 0, 1, 0, 0};
    if (sigsetjmp(g_trap, 1) == 0) {
      vexWriteX87ControlWord(vexX87ControlWord(nX87, mode));
      vexWriteMxcsr(vexMxcsr(nMxcsr, mode));
      nResult = pEffect->Create(pText);
      outcome.nX87Status = vexReadX87StatusWord() & 0x3Fu;
      outcome.nMxcsrFlags = vexReadMxcsr() & 0x3Fu;
    } else {
      outcome.bTrapped = true;
      outcome.nTrapCode = g_nTrapCode;
    }
    vexWriteX87ControlWord(nX87);
    vexWriteMxcsr(nMxcsr);
    outcome.nResult = nResult;
    return outcome;
  }

  struct sigaction m_oldAction;
};

TEST_F(EffectFpuModes, EveryCaseGivesTheSameEffectInEveryModeWithoutAnException) {
  for (int nMode = 0; nMode < kVexFpuModeCount; ++nMode) {
    const vexFpuMode& mode = kVexFpuModes[nMode];
    for (int nCase = 0; nCase < kVexNumberCaseCount; ++nCase) {
      const vexNumberCase& row = kVexNumberCases[nCase];
      SCOPED_TRACE(std::string(row.pLines) + " in mode " + mode.pName);
      std::string sText = std::string(kVexNumberPrefix) + row.pLines + kVexNumberSuffix;
      auto* pEffect = static_cast<vexaPlasmaEffect*>(CreateEffect());
      ASSERT_NE(pEffect, nullptr);
      const Outcome outcome = CreateIn(pEffect, &sText[0], mode);
      if (outcome.bTrapped) {
        ADD_FAILURE() << "Create raised " << TrapName(outcome.nTrapCode);
        return;  // the effect is half made; the trap is the finding
      }
      // Only inexact may be pending, and it is masked.
      EXPECT_EQ(outcome.nX87Status & 0x1Fu, 0u) << "x87 flags after Create";
      EXPECT_EQ(outcome.nMxcsrFlags & 0x1Fu, 0u) << "MXCSR flags after Create";
      EXPECT_EQ(outcome.nResult, row.bCreates ? 0 : kFail);
      if (outcome.nResult == 0) {
        EXPECT_EQ(Bits(pEffect->m_fInterval), Bits(ExpectedInterval(row.pLines)))
            << pEffect->m_fInterval;
        hxTexture* pTexture = hxKernel_TextureFromHandle(pEffect->m_hTexture);
        ASSERT_NE(pTexture, nullptr);
        EXPECT_EQ(static_cast<int>(pTexture->LevelCount()), row.nLevels);
        // The serial is 0 as the texture is created, and moves with each update's upload.
        int nUpdates = 0;
        LONG nSerial = 0;
        for (int k = 0; k < kVexNumberCalls; ++k) {
          pEffect->SetGlobalTime(vexNumberCallTime(k));
          EXPECT_EQ(pEffect->PrepareForRender(), 0);
          const LONG nNow = hxKernel_TextureSerial(hxKernel_StageTexture(0));
          nUpdates += nNow != nSerial;
          nSerial = nNow;
          pEffect->RestoreAfterRender();
        }
        EXPECT_EQ(nUpdates, row.nUpdates);
      }
      delete pEffect;
    }
  }
}

// The portable controls say the same: fesetround in all four modes and feenableexcept of every
// exception but inexact, around Create of the speeds that once trapped or read differently.
TEST_F(EffectFpuModes, FesetroundAndFeenableexceptAroundCreate) {
  const int aRoundings[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  const char* aSpeeds[] = {"1e39",       "-1e39", "1e-40", "-1e-40", "1e-45", "3.4028235e38",
                           "39.9999999", "1e400", "0x28",  "inf",    "nan",   "-0"};
  for (int nRounding : aRoundings) {
    for (const char* pSpeed : aSpeeds) {
      SCOPED_TRACE(std::string("speed = ") + pSpeed + ", rounding " + std::to_string(nRounding));
      std::string sText = std::string("speed = ") + pSpeed + "\nPaletteFromFile = plasma.bmp 1";
      auto* pEffect = static_cast<vexaPlasmaEffect*>(CreateEffect());
      ASSERT_NE(pEffect, nullptr);
      fenv_t env;
      ASSERT_EQ(fegetenv(&env), 0);
      volatile LONG nResult = 1;
      volatile bool bTrapped = false;
      if (sigsetjmp(g_trap, 1) == 0) {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetround(nRounding);
        feenableexcept(FE_ALL_EXCEPT & ~FE_INEXACT);
        nResult = pEffect->Create(&sText[0]);
        fedisableexcept(FE_ALL_EXCEPT);
      } else {
        bTrapped = true;
      }
      const int nRaised = std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT);
      fesetenv(&env);
      if (bTrapped) {
        ADD_FAILURE() << "Create raised " << TrapName(g_nTrapCode);
        return;
      }
      EXPECT_EQ(nRaised, 0);
      EXPECT_EQ(nResult, 0);
      EXPECT_EQ(Bits(pEffect->m_fInterval),
                Bits(ExpectedInterval(("speed = " + std::string(pSpeed)).c_str())));
      delete pEffect;
    }
  }
}

}  // namespace
