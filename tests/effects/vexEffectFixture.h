// Shared set-up for tests that configure plasma effects: a clean host, a private folder for
// palette files, and checks that nothing outlives the effect.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vexPlasmaHost.h"
#include "vexTestFiles.h"
#include "vexTraceCapture.h"
#include "vexaPlasmaEffect.h"

class PlasmaEffectTest : public ::testing::Test {
 protected:
  static constexpr LONG kFail = static_cast<LONG>(0x80004005u);

  void SetUp() override {
    vextest::ResetPlasmaHost(m_folder.Path());
    // pal.bmp: 8 palettes; entry n of palette p is (blue n, green p, red 0, alpha 255).
    m_folder.Write("pal.bmp", vextest::MakeIndexPalettesBmp());
  }

  void TearDown() override {
    m_pTrace.reset();
    vexHeap_FailAllocation(0);
    hxFileIO_SetBaseFolder("");
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << hxMemLeak_Report();
    EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
    EXPECT_EQ(hxKernel_LiveTextureCount(), 0);
  }

  // A new effect configured with sParams; the result of Create in *pResult.
  static vexaPlasmaEffect* Make(const std::string& sParams, LONG* pResult) {
    auto* pEffect = static_cast<vexaPlasmaEffect*>(vextest::CreateConfigured(sParams, pResult));
    EXPECT_NE(pEffect, nullptr);
    return pEffect;
  }

  static int CountConsole(const std::string& sLine) {
    int n = 0;
    for (const std::string& s : hxConsole_History()) n += s == sLine;
    return n;
  }

  // Starts collecting trace lines, until the test ends.
  vextest::TraceCapture& Trace() {
    if (m_pTrace) {
      m_pTrace->Restart();
    } else {
      m_pTrace = std::make_unique<vextest::TraceCapture>();
    }
    return *m_pTrace;
  }

  vextest::TempFolder m_folder;
  std::unique_ptr<vextest::TraceCapture> m_pTrace;
};
