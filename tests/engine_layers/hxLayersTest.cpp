// The engine's folders stand in layers: a source in one may include headers of its own folder,
// of the folders below it, of host/ and of platform/, and nothing of a folder above it or beside
// it. The real tree is checked, and a small tree made here shows that a header from a layer
// above, or one from a layer beside, is caught.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each engine folder and the folders it may include from.
using hxLayers = std::map<std::string, std::set<std::string>>;

const hxLayers kEngineLayers = {
    {"hxBase", {}},
    {"hxFileIO", {"hxBase"}},
    {"hxMemLeak", {"hxBase"}},
    {"hxDevice", {"hxBase"}},
    {"hxKernel", {"hxBase", "hxDevice"}},
};

bool IsSource(const fs::path& path) {
  const std::string sExt = path.extension().string();
  return sExt == ".cpp" || sExt == ".h";
}

// The headers each folder of engine/ holds, and which folder holds each.
std::map<std::string, std::set<std::string>> HeaderOwners(const fs::path& engine) {
  std::map<std::string, std::set<std::string>> owners;
  for (const fs::directory_entry& folder : fs::directory_iterator(engine)) {
    if (!folder.is_directory()) continue;
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
      if (file.path().extension() == ".h") {
        owners[file.path().filename().string()].insert(folder.path().filename().string());
      }
    }
  }
  return owners;
}

// "folder/file includes header from other" for every quoted include of an engine header that
// the layers do not allow, and "folder is in no layer" for a folder the table does not know.
std::vector<std::string> LayerViolations(const fs::path& engine, const hxLayers& layers) {
  const std::map<std::string, std::set<std::string>> owners = HeaderOwners(engine);
  const std::regex include("^\\s*#\\s*include\\s*\"([^\"]+)\"");
  std::vector<std::string> aViolations;
  for (const fs::directory_entry& folder : fs::directory_iterator(engine)) {
    if (!folder.is_directory()) continue;
    const std::string sFolder = folder.path().filename().string();
    const auto layer = layers.find(sFolder);
    if (layer == layers.end()) {
      aViolations.push_back(sFolder + " is in no layer");
      continue;
    }
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
      if (!IsSource(file.path())) continue;
      std::ifstream in(file.path());
      std::string sLine;
      while (std::getline(in, sLine)) {
        std::smatch match;
        if (!std::regex_search(sLine, match, include)) continue;
        const auto owner = owners.find(match[1].str());
        // Not an engine header: host/, platform/ or the standard library.
        if (owner == owners.end() || owner->second.count(sFolder) != 0) continue;
        bool bAllowed = false;
        for (const std::string& sOwner : owner->second) {
          bAllowed = bAllowed || layer->second.count(sOwner) != 0;
        }
        if (!bAllowed) {
          aViolations.push_back(sFolder + "/" + file.path().filename().string() + " includes " +
                                match[1].str() + " from " + *owner->second.begin());
        }
      }
    }
  }
  return aViolations;
}

std::string Joined(const std::vector<std::string>& aLines) {
  std::ostringstream out;
  for (const std::string& s : aLines) out << "\n  " << s;
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& sText) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << sText;
}

}  // namespace

TEST(hxEngineLayers, NoFolderIncludesALayerAboveOrBesideIt) {
  const fs::path engine = fs::path(VEX_SOURCE_DIR) / "engine";
  ASSERT_TRUE(fs::is_directory(engine)) << engine;
  const std::vector<std::string> aViolations = LayerViolations(engine, kEngineLayers);
  EXPECT_TRUE(aViolations.empty()) << Joined(aViolations);
}

TEST(hxEngineLayers, AnUpwardOrSidewaysIncludeIsCaught) {
  const fs::path root = fs::temp_directory_path() / ("hxLayersTest-" + std::to_string(::getpid()));
  fs::remove_all(root);
  WriteFile(root / "hxBase/hxTrace.h", "#pragma once\n");
  WriteFile(root / "hxDevice/hxTracedDevice.h", "#pragma once\n#include \"hxTrace.h\"\n");
  WriteFile(root / "hxKernel/hxKernelControl.h", "#pragma once\n");
  WriteFile(root / "hxFileIO/hxFileTable.h", "#pragma once\n");
  // A device source that reaches up into the kernel and sideways into the file layer, beside
  // includes that are allowed (its own, the base's, the platform's).
  WriteFile(root / "hxDevice/hxReferenceDevice.cpp",
            "#include <d3d8.h>\n#include \"hxTracedDevice.h\"\n#include \"hxTrace.h\"\n"
            "#include \"hxKernelControl.h\"\n  #  include \"hxFileTable.h\"\n"
            "#include \"windows.h\"\n");
  const std::vector<std::string> aViolations = LayerViolations(root, kEngineLayers);
  fs::remove_all(root);
  const std::vector<std::string> aExpected = {
      "hxDevice/hxReferenceDevice.cpp includes hxKernelControl.h from hxKernel",
      "hxDevice/hxReferenceDevice.cpp includes hxFileTable.h from hxFileIO",
  };
  EXPECT_EQ(aViolations, aExpected) << Joined(aViolations);
}

TEST(hxEngineLayers, AFolderOutsideTheLayersIsReported) {
  const fs::path root = fs::temp_directory_path() / ("hxLayersNew-" + std::to_string(::getpid()));
  fs::remove_all(root);
  WriteFile(root / "hxBase/hxTrace.h", "#pragma once\n");
  WriteFile(root / "hxAudio/hxMixer.cpp", "#include \"hxTrace.h\"\n");
  const std::vector<std::string> aViolations = LayerViolations(root, kEngineLayers);
  fs::remove_all(root);
  EXPECT_EQ(aViolations, std::vector<std::string>{"hxAudio is in no layer"}) << Joined(aViolations);
}
