// The bundled examples: every parameter file's palette loads through the effect's LoadPalette,
// every parameter file configures a plasma effect, and make-palettes.sh still makes exactly
// the committed palette files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LoadPalette.h"
#include "hxFileIOControl.h"
#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "vexPlasmaHost.h"
#include "vexTestFiles.h"
#include "vexaPlasmaEffect.h"

namespace {

namespace fs = std::filesystem;

// Runs the effect's own loader and factory over the real files in the examples folder, and
// compares its palettes with a fresh run of the script. The helpers list files by extension, read
// them whole and pick out the palette line. The fixture makes the examples folder the base for
// relative palette names before each test. Nothing here writes to the examples folder: the
// script's output and log go to a temporary folder.
const fs::path kExamples = fs::path(VEX_SOURCE_DIR) / "examples";

// Binary mode keeps every byte, so palette files can be compared through it too. A file that can't
// be opened gives an empty string, not an error.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Extensions include the dot and are matched with case; subfolders are not searched.
std::vector<fs::path> ExampleFiles(const std::set<std::string>& aExtensions) {
  std::vector<fs::path> aFiles;
  for (const fs::directory_entry& entry : fs::directory_iterator(kExamples))
    if (entry.is_regular_file() && aExtensions.count(entry.path().extension().string()) != 0)
      aFiles.push_back(entry.path());
  // Directory order is unspecified; sorting makes the tests visit files in the same order
  // everywhere.
  std::sort(aFiles.begin(), aFiles.end());
  return aFiles;
}

struct PaletteRef {
  bool bFound = false;
  std::string sName;
  int nIndex = 0;
};

// The PaletteFromFile line read simply: key at the start of a line, value up to ';', then
// "name number". Good enough for files written to be read by people.
PaletteRef FindPaletteRef(const std::string& sText) {
  std::istringstream lines(sText);
  std::string sLine;
  const std::string sKey = "palettefromfile";
  while (std::getline(lines, sLine)) {
    const std::size_t nStart = sLine.find_first_not_of(" \t");
    if (nStart == std::string::npos) continue;
    std::string sLower = sLine.substr(nStart);
    // Only this copy is lowered for the key test; the name is read from sLine, so its case
    // survives.
    std::transform(sLower.begin(), sLower.end(), sLower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (sLower.compare(0, sKey.size(), sKey) != 0) continue;
    const std::size_t nEquals = sLine.find('=', nStart);
    if (nEquals == std::string::npos) continue;
    // For "PaletteFromFile = fire.bmp 3;" the '=' is at 16 and the ';' at 28, so 11 characters, "
    // fire.bmp 3", are taken. Without a ';' the count is huge and substr stops at the end of the
    // line.
    std::istringstream value(sLine.substr(nEquals + 1, sLine.find(';') - nEquals - 1));
    PaletteRef ref;
    value >> ref.sName >> ref.nIndex;
    // Reading a number up to the end sets only eofbit, so fail() means that the name or the number
    // is missing.
    ref.bFound = !value.fail();
    return ref;
  }
  return {};
}

class Examples : public ::testing::Test {
 protected:
  void SetUp() override {
    // As vexhost does: palette names are relative to the parameter file's folder.
    vextest::ResetPlasmaHost(kExamples.string());
  }
  void TearDown() override { hxFileIO_SetBaseFolder(""); }
};

TEST_F(Examples, TheDefaultExampleExists) {
  EXPECT_TRUE(fs::is_regular_file(kExamples / "plasma.params"))
      << "vexhost shows examples/plasma.params when given no file";
}

TEST_F(Examples, EveryReferencedPaletteLoads) {
  const std::vector<fs::path> aParams = ExampleFiles({".params"});
  // Without this, an empty folder would let the loop pass without checking anything.
  ASSERT_FALSE(aParams.empty()) << "no .params files in " << kExamples;
  for (const fs::path& path : aParams) {
    const PaletteRef ref = FindPaletteRef(ReadText(path));
    ASSERT_TRUE(ref.bFound) << path << " has no \"PaletteFromFile = name number\" line";
    unsigned char aPalette[1024];
    EXPECT_EQ(LoadPalette(ref.sName.c_str(), ref.nIndex, aPalette), 1)
        << path.filename() << ": palette " << ref.nIndex << " of '" << ref.sName
        << "' does not load (resolved against " << kExamples << ")";
  }
}

TEST_F(Examples, EveryParameterFileConfiguresTheEffect) {
  for (const fs::path& path : ExampleFiles({".params"})) {
    // Starts nonzero, so the 0 expected below has to be written by the call.
    LONG nCreated = 1;
    vexaBaseEffect* pEffect = vextest::CreateConfigured(ReadText(path), &nCreated);
    ASSERT_NE(pEffect, nullptr);
    EXPECT_EQ(nCreated, 0) << path.filename() << " is rejected by Create";
    // The effect must be gone before the live blocks and textures are counted. A rejected one gets
    // here too, because the check above is not fatal.
    delete pEffect;
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << path.filename() << "\n" << hxMemLeak_Report();
    EXPECT_EQ(hxKernel_LiveTextureCount(), 0) << path.filename();
  }
  EXPECT_EQ(hxFileIO_OpenHandleCount(), 0);
}

#ifdef VEX_HAVE_VEXPAL
TEST_F(Examples, MakePalettesReproducesTheCommittedFiles) {
  vextest::TempFolder folder;
  const std::string sLog = folder.Path() + "/log.txt";
  const std::string sOut = folder.Path() + "/out";
  // The single quotes keep paths with spaces whole, and VEXPAL is set for this one command only.
  const std::string sCommand = "VEXPAL='" + std::string(VEX_TEST_BIN_DIR) + "/vexpal' sh '" +
                               (kExamples / "make-palettes.sh").string() + "' '" + sOut + "' >'" +
                               sLog + "' 2>&1";
  const int nRaw = std::system(sCommand.c_str());
  // Fatal, because the output folder may not exist after a failed run and the directory_iterator
  // below would throw.
  ASSERT_TRUE(WIFEXITED(nRaw) && WEXITSTATUS(nRaw) == 0)
      << sCommand << "\nstatus " << nRaw << ", output:\n"
      << ReadText(sLog);

  std::set<std::string> aMade;
  for (const fs::directory_entry& entry : fs::directory_iterator(sOut))
    aMade.insert(entry.path().filename().string());
  std::set<std::string> aCommitted;
  for (const fs::path& path : ExampleFiles({".bmp", ".tga"}))
    aCommitted.insert(path.filename().string());
  EXPECT_EQ(aMade, aCommitted) << "make-palettes.sh and examples/ disagree on which palettes exist";

  for (const std::string& sName : aCommitted) {
    // The set comparison above has already reported a missing name.
    if (aMade.count(sName) == 0) continue;
    const std::string sCommittedBytes = ReadText(kExamples / sName);
    const std::string sMadeBytes = ReadText(fs::path(sOut) / sName);
    EXPECT_EQ(sMadeBytes.size(), sCommittedBytes.size()) << sName;
    // A plain bool keeps a failure from printing both binary files.
    EXPECT_TRUE(sMadeBytes == sCommittedBytes)
        << sName << " differs from what make-palettes.sh makes; run it and commit the result";
  }
}
#endif

}  // namespace
