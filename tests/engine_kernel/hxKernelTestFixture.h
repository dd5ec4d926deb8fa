// Shared set-up of the hxKernel suites: every test starts from and leaves a freshly reset
// kernel with tracing off, and a few helpers to make textures and collect trace lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hxKernel.h"
#include "hxKernelControl.h"
#include "hxTexture.h"
#include "hxTrace.h"
#include "vexTraceCapture.h"

class hxKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hxTrace_SetSink(nullptr, nullptr);
    hxKernel_Reset();
  }
  void TearDown() override {
    m_pTrace.reset();
    hxTrace_SetSink(nullptr, nullptr);
    hxKernel_Reset();
  }

  // A texture that must be created; the test stops at once when it is not.
  static void* MakeTexture(DWORD nWidth, DWORD nHeight, int bMipmaps) {
    char aFormat[] = "a8r8g8b8";
    void* hTexture = nullptr;
    const LONG nResult = vex3DAPI_CreateTextureFromMemory(nWidth, nHeight, aFormat, 1, &hTexture,
                                                          bMipmaps, nullptr, nullptr, 0);
    EXPECT_GE(nResult, 0) << "creating " << nWidth << "x" << nHeight << " mip " << bMipmaps;
    EXPECT_NE(hTexture, nullptr);
    return hTexture;
  }

  // Starts collecting every trace line; a second call sets the sink again, keeping the lines.
  void CollectTrace() {
    if (m_pTrace) {
      m_pTrace->Restart();
    } else {
      m_pTrace = std::make_unique<vextest::TraceCapture>();
    }
  }
  // The lines collected so far.
  const std::vector<std::string>& Lines() const {
    static const std::vector<std::string> kNone;
    return m_pTrace ? m_pTrace->Lines() : kNone;
  }

  // A pointer as trace lines print it.
  static std::string PtrText(const void* p) {
    char aText[32];
    std::snprintf(aText, sizeof aText, "%p", p);
    return aText;
  }

  std::unique_ptr<vextest::TraceCapture> m_pTrace;
};
