// Shared set-up of the vexhost suites: a private folder with a palette and parameter files,
// and small helpers to read what vexhost wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vexHostProcess.h"
#include "vexTestFiles.h"

class VexhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // pal.tga: one 32-bit palette whose entry n is red n*7, green 255-n, blue n, alpha n,
    // so that transparency and every channel's place show in what vexhost writes.
    std::vector<std::uint8_t> aRow;
    for (int n = 0; n < 256; ++n) {
      aRow.push_back(static_cast<std::uint8_t>(n));
      aRow.push_back(static_cast<std::uint8_t>(255 - n));
      aRow.push_back(static_cast<std::uint8_t>(n * 7));
      aRow.push_back(static_cast<std::uint8_t>(n));
    }
    m_folder.Write("pal.tga", vextest::MakeTga(256, 1, 32, {aRow}));
    // opaque.bmp: the same colours with alpha 255 everywhere.
    std::vector<std::uint8_t> aBgr;
    for (int n = 0; n < 256; ++n) {
      aBgr.push_back(static_cast<std::uint8_t>(n));
      aBgr.push_back(static_cast<std::uint8_t>(255 - n));
      aBgr.push_back(static_cast<std::uint8_t>(n * 7));
    }
    m_folder.Write("opaque.bmp", vextest::MakeBmp(256, 1, {aBgr}));
  }

  // Writes a file into the test's folder and returns its full path.
  std::string Write(const std::string& sName, const std::string& sText) {
    const std::string sPath = Path(sName);
    std::filesystem::create_directories(std::filesystem::path(sPath).parent_path());
    vexhosttest::WriteFile(sPath, sText);
    return sPath;
  }
  std::string Path(const std::string& sName) const { return m_folder.Path() + "/" + sName; }
  static bool Exists(const std::string& sPath) { return std::filesystem::exists(sPath); }

  vextest::TempFolder m_folder;
};

// Checks a run's exit code; when it is wrong, shows the command and everything it printed.
#define EXPECT_RUN(nExpected, aArgs, outcome)                                          \
  EXPECT_EQ((outcome).nExit, (nExpected)) << vexhosttest::Join(aArgs) << "\nstderr:\n" \
                                          << (outcome).sErr << "\nstdout:\n"           \
                                          << (outcome).sOut.substr(0, 2000)
