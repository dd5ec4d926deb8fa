// Shared set-up for tests that configure plasma effects: a clean host, a private folder for
// palette files, and checks that nothing outlives the effect.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxFileIOControl.h"
#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "hxTrace.h"
#include "vexHeapControl.h"
#include "vexTestFiles.h"
#include "vexaPlasmaEffect.h"

class PlasmaEffectTest : public ::testing::Test {
 protected:
  static constexpr LONG kFail = static_cast<LONG>(0x80004005u);

  void SetUp() override {
    hxKernel_Reset();
    hxMemLeak_Reset();
    vexHeap_FailAllocation(0);
    hxFileIO_SetBaseFolder(m_folder.Path());
    // pal.bmp: 8 palettes; entry n of palette p is (blue n, green p, red 0, alpha 255).
    std::vector<std::vector<std::uint8_t>> aRows;
    for (int nRow = 8; nRow >= 1; --nRow) {
      std::vector<std::uint8_t> aRow;
      for (int n = 0; n < 256; ++n) {
        aRow.push_back(static_cast<std::uint8_t>(n));
        aRow.push_back(static_cast<std::uint8_t>(nRow));
        aRow.push_back(0);
      }
      aRows.push_back(aRow);
    }
    m_folder.Write("pal.bmp", vextest::MakeBmp(256, 8, aRows));
  }

  void TearDown() override {
    hxTrace_SetSink(nullptr, nullptr);
    vexHeap_FailAllocation(0);
    hxFileIO_SetBaseFolder("");
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << hxMemLeak_Report();
    EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
    EXPECT_EQ(hxKernel_LiveTextureCount(), 0);
  }

  // A new effect configured with sParams; the result of Create in *pResult.
  static vexaPlasmaEffect* Make(const std::string& sParams, LONG* pResult) {
    auto* pEffect = static_cast<vexaPlasmaEffect*>(CreateEffect());
    EXPECT_NE(pEffect, nullptr);
    std::string sText = sParams;
    *pResult = pEffect->Create(&sText[0]);
    return pEffect;
  }

  static int CountConsole(const std::string& sLine) {
    int n = 0;
    for (const std::string& s : hxConsole_History()) n += s == sLine;
    return n;
  }

  // Starts collecting trace lines.
  void Trace() { hxTrace_SetSink(Collect, &m_aTrace); }
  static void Collect(const char* pLine, void* pUser) {
    static_cast<std::vector<std::string>*>(pUser)->push_back(pLine);
  }

  vextest::TempFolder m_folder;
  std::vector<std::string> m_aTrace;
};
