// Injected texture faults: creation and lock fail at the armed call, once or from there on,
// leave nothing behind, and show in the trace as what the call returned.
#include "hxFault.h"
#include "hxKernelTestFixture.h"

namespace {

// Arms faults on texture creation and texture locking, repeats the call, and reduces each outcome
// to a short string, so that a test can compare a whole sequence of calls at once. TryCreate and
// TryLock answer "ok" or "fail" when the result and the outputs agree; a mixed outcome becomes a
// longer text that matches neither. The fixture clears the faults after the base set-up and again
// before the base tear-down, so nothing armed here reaches another test.
class hxKernelFault : public hxKernelTest {
 protected:
  void SetUp() override {
    hxKernelTest::SetUp();
    hxFault_Reset();
  }
  void TearDown() override {
    hxFault_Reset();
    hxKernelTest::TearDown();
  }

  // "ok" or "fail", and for a failure whether the handle was cleared and nothing was made.
  static std::string TryCreate() {
    char aFormat[] = "a8r8g8b8";
    void* hTexture = &hTexture;  // anything but null, so that clearing it shows
    // Textures made here are not destroyed, so the live count grows from step to step. Success is
    // therefore judged by the difference to this value, not by a fixed number.
    const int nBefore = hxKernel_LiveTextureCount();
    const LONG nResult =
        vex3DAPI_CreateTextureFromMemory(4, 4, aFormat, 1, &hTexture, 0, nullptr, nullptr, 0);
    if (nResult == S_OK && hTexture != nullptr && hxKernel_LiveTextureCount() == nBefore + 1) {
      return "ok";
    }
    if (nResult == E_FAIL && hTexture == nullptr && hxKernel_LiveTextureCount() == nBefore) {
      return "fail";
    }
    return "result " + std::to_string(nResult) + " handle " + PtrText(hTexture) + " textures " +
           std::to_string(hxKernel_LiveTextureCount() - nBefore) + " more";
  }

  // "ok" (and unlocked again) or "fail" with nothing written.
  static std::string TryLock(void* hTexture) {
    void* pBits = &pBits;
    // Both outputs start with values a working lock would not give: a pointer to itself and a
    // negative pitch. If they are unchanged after a failure, nothing was written.
    LONG nPitch = -7;
    const LONG nResult = vex3DAPI_LockTexture(hTexture, &pBits, &nPitch, 0);
    // The pitch of 16 is 4 pixels of 4 bytes, so the texture passed in must be 4 wide.
    if (nResult == S_OK && pBits != &pBits && nPitch == 16) {
      // A texture that is still locked refuses a second lock, so without this unlock the next step
      // would fail for the wrong reason.
      return vex3DAPI_UnlockTexture(hTexture, 0) == S_OK ? "ok" : "ok, but no unlock";
    }
    if (nResult == E_FAIL && pBits == &pBits && nPitch == -7) return "fail";
    return "result " + std::to_string(nResult) + " pitch " + std::to_string(nPitch);
  }
};

TEST_F(hxKernelFault, EachFaultFiresAtTheArmedCall) {
  struct Case {
    hxFaultKind kind;
    int nCount;
    bool bFromThere;
    std::vector<std::string> aSteps;
  };
  const Case aCases[] = {
      {hxFaultKind::kTextureCreate, 1, false, {"fail", "ok", "ok", "ok"}},
      {hxFaultKind::kTextureCreate, 3, false, {"ok", "ok", "fail", "ok"}},
      {hxFaultKind::kTextureCreate, 2, true, {"ok", "fail", "fail", "fail"}},
      {hxFaultKind::kTextureLock, 2, false, {"ok", "fail", "ok", "ok"}},
      {hxFaultKind::kTextureLock, 3, true, {"ok", "ok", "fail", "fail"}},
  };
  for (const Case& c : aCases) {
    hxKernel_Reset();
    hxFault_Reset();
    void* hTexture = MakeTexture(4, 4, 0);
    // The armed count starts here, while hxFault_Calls counts from the reset. With creation armed
    // at 3, the steps give ok, ok, fail, ok, and the total is 5 because of the texture made above.
    hxFault_Arm(c.kind, c.nCount, c.bFromThere);
    std::vector<std::string> aGot;
    for (std::size_t i = 0; i < c.aSteps.size(); ++i) {
      aGot.push_back(c.kind == hxFaultKind::kTextureCreate ? TryCreate() : TryLock(hTexture));
    }
    EXPECT_EQ(aGot, c.aSteps) << "kind " << static_cast<int>(c.kind) << " armed at " << c.nCount
                              << (c.bFromThere ? " from there on" : " once");
    // The first texture was made before arming, and counts too.
    const long nCalls =
        static_cast<long>(c.aSteps.size()) + (c.kind == hxFaultKind::kTextureCreate ? 1 : 0);
    EXPECT_EQ(hxFault_Calls(c.kind), nCalls);
  }
}

TEST_F(hxKernelFault, EveryCallCountsAndResetClearsTheFaults) {
  void* hTexture = MakeTexture(4, 4, 0);
  // Calls with unusable arguments count too: this is the second creation after MakeTexture, and
  // the lock of a null handle is the first lock.
  vex3DAPI_CreateTextureFromMemory(4, 4, nullptr, 1, nullptr, 0, nullptr, nullptr, 0);
  vex3DAPI_LockTexture(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(hxFault_Calls(hxFaultKind::kTextureCreate), 2);
  EXPECT_EQ(hxFault_Calls(hxFaultKind::kTextureLock), 1);

  // Armed from the first call on, both kinds would fail below, so two "ok" answers prove that the
  // reset disarmed them.
  hxFault_Arm(hxFaultKind::kTextureCreate, 1, true);
  hxFault_Arm(hxFaultKind::kTextureLock, 1, true);
  hxFault_Reset();
  EXPECT_EQ(hxFault_Calls(hxFaultKind::kTextureCreate), 0);
  EXPECT_EQ(hxFault_Calls(hxFaultKind::kTextureLock), 0);
  EXPECT_EQ(TryCreate(), "ok");
  EXPECT_EQ(TryLock(hTexture), "ok");
}

TEST_F(hxKernelFault, TheTraceShowsWhatAFaultedCallReturned) {
  void* hTexture = MakeTexture(4, 4, 0);
  hxFault_Arm(hxFaultKind::kTextureCreate, 1, false);
  // Each kind holds its own fault: arming the lock does not replace the one armed for creation,
  // and both fire below.
  hxFault_Arm(hxFaultKind::kTextureLock, 1, false);
  CollectTrace();
  EXPECT_EQ(TryCreate(), "fail");
  EXPECT_EQ(TryLock(hTexture), "fail");
  // The created handle reads &null because the failed call cleared it. The lock outputs read &?
  // because a failed lock writes nothing that could be shown.
  const std::vector<std::string> aExpected = {
      "vex3DAPI_CreateTextureFromMemory(4, 4, \"a8r8g8b8\", 1, &null, 0, null, null, 0) = E_FAIL",
      "vex3DAPI_LockTexture(" + PtrText(hTexture) + ", &?, &?, 0) = E_FAIL",
  };
  EXPECT_EQ(Lines(), aExpected);
}

}  // namespace
