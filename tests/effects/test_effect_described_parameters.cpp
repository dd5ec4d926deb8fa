// The module's description of its parameters against what Create really does: each described
// key read with the getter the description names and driving the setting its role names, and
// no line of another key changing anything.
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vexEffectFixture.h"
#include "vexParamLine.h"

namespace {

struct Described {
  std::string sGetter;
  std::string sRole;
  std::string sHelp;
};

// KEY -> (GETTER, ROLE), parsed here on its own so that the test does not share the host's
// parser.
std::map<std::string, Described> Description() {
  std::map<std::string, Described> described;
  std::istringstream lines(DescribeParameters());
  std::string sLine;
  while (std::getline(lines, sLine)) {
    if (sLine.empty()) continue;
    std::vector<std::string> aFields;
    std::istringstream fields(sLine);
    for (std::string sField; std::getline(fields, sField, '\t');) aFields.push_back(sField);
    EXPECT_EQ(aFields.size(), 4u) << sLine;
    if (aFields.size() != 4) continue;
    EXPECT_FALSE(aFields[3].empty()) << "no help for " << aFields[0];
    EXPECT_EQ(described.count(aFields[0]), 0u) << aFields[0] << " described twice";
    described[aFields[0]] = {aFields[1], aFields[2], aFields[3]};
  }
  return described;
}

// What Create made of the text, as far as the parameters can change it.
struct Outcome {
  LONG nResult;
  DWORD nWidth;
  DWORD nHeight;
  int nMipmaps;
  float fInterval;
  DWORD nPalette0;
};

// The getter's reading of a value, by the module's own conversions.
double Read(const std::string& sGetter, const char* pValue) {
  if (sGetter == "int") return vexParamLine::ToInt(pValue);
  if (sGetter == "float") return vexParamLine::ToFloat(pValue);
  DWORD n = 0;
  vexParamLine::ToLong(pValue, &n);
  return n;
}

class EffectDescribedBehaviour : public PlasmaEffectTest {
 protected:
  void SetUp() override {
    PlasmaEffectTest::SetUp();
    // One palette row whose entries are all (7, 7, 7).
    m_folder.Write("grey.bmp", vextest::MakeBmp(256, 1, {std::vector<std::uint8_t>(768, 7)}));
  }

  // The first line counts, so sFirst overrides the working settings after it.
  static Outcome Run(const std::string& sFirst) {
    LONG nResult = 0;
    vexaPlasmaEffect* pEffect =
        Make(sFirst + "\nwidth = 16\nheight = 8\nPaletteFromFile = pal.bmp 1", &nResult);
    const Outcome outcome{nResult,
                          pEffect->m_nWidth,
                          pEffect->m_nHeight,
                          pEffect->m_nMipmaps,
                          pEffect->m_fInterval,
                          pEffect->m_Plasma.m_aPalette[0]};
    delete pEffect;
    return outcome;
  }
};

TEST_F(EffectDescribedBehaviour, EachDescribedKeyDrivesItsSettingAsItsGetterReads) {
  // Two values that the getters read apart: "0x20" is 32 as a long or a float and 0 as an int;
  // "4e1" is 40 as a float and 4 as an int or a long. Both are sizes the effect accepts.
  const std::vector<const char*> aProbes = {"0x20", "4e1"};
  // How each setting shows, and the role the description must give its key.
  struct Setting {
    const char* pRole;
    std::function<double(const Outcome&)> fnSeen;
  };
  const std::map<std::string, Setting> settings = {
      {"width", {"width", [](const Outcome& o) { return double(o.nWidth); }}},
      {"height", {"height", [](const Outcome& o) { return double(o.nHeight); }}},
      {"mipmaps", {"-", [](const Outcome& o) { return double(o.nMipmaps); }}},
      // The interval is two time units over the speed.
      {"speed", {"speed", [](const Outcome& o) { return double(2.0f / o.fInterval); }}},
  };
  const Outcome base = Run("");
  ASSERT_EQ(base.nResult, 0);
  for (const auto& entry : Description()) {
    const std::string& sKey = entry.first;
    const Described& described = entry.second;
    if (described.sRole == "palette") {
      EXPECT_EQ(described.sGetter, "string") << sKey;
      const Outcome outcome = Run(sKey + " = grey.bmp 1");
      EXPECT_EQ(outcome.nResult, 0) << sKey;
      EXPECT_EQ(outcome.nPalette0, 0xFF070707u) << sKey << " does not choose the palette";
      EXPECT_NE(Run(sKey + " = grey.bmp 2").nResult, 0) << sKey << ": a row the file lacks";
      continue;
    }
    const auto it = settings.find(sKey);
    if (it == settings.end()) {
      ADD_FAILURE() << "described key " << sKey << " has no check here: add how it shows";
      continue;
    }
    EXPECT_EQ(described.sRole, it->second.pRole) << sKey;
    for (const char* pProbe : aProbes) {
      const Outcome outcome = Run(sKey + " = " + pProbe);
      ASSERT_EQ(outcome.nResult, 0) << sKey << " = " << pProbe << ": " << GetLastFailure();
      EXPECT_FLOAT_EQ(static_cast<float>(it->second.fnSeen(outcome)),
                      static_cast<float>(Read(described.sGetter, pProbe)))
          << sKey << " = " << pProbe << " read as " << described.sGetter;
    }
  }
}

// A host takes a key's default from its help ("default N") when the text has no line for it,
// e.g. to render at the texture's size: the help must give what Create does without the line.
TEST_F(EffectDescribedBehaviour, EachDescribedDefaultIsWhatCreateUsesWithoutTheLine) {
  LONG nResult = 1;
  vexaPlasmaEffect* pEffect = Make("PaletteFromFile = pal.bmp 1", &nResult);
  ASSERT_EQ(nResult, 0);
  const std::map<std::string, double> seen = {{"width", pEffect->m_nWidth},
                                              {"height", pEffect->m_nHeight},
                                              {"mipmaps", pEffect->m_nMipmaps},
                                              {"speed", 2.0f / pEffect->m_fInterval}};
  delete pEffect;
  static const std::regex kDefault("default[: =]+(-?[0-9]+(\\.[0-9]+)?)", std::regex::icase);
  for (const auto& entry : Description()) {
    std::smatch match;
    if (!std::regex_search(entry.second.sHelp, match, kDefault)) continue;
    const auto it = seen.find(entry.first);
    ASSERT_NE(it, seen.end()) << entry.first << " has a default but no check here";
    EXPECT_FLOAT_EQ(static_cast<float>(std::stod(match[1].str())), static_cast<float>(it->second))
        << entry.first;
  }
}

// Everything of an effect that its text can change: Create's result and reason, the settings,
// the palette and the first image update's pixels.
struct Snapshot {
  LONG nResult;
  std::string sReason;
  DWORD nWidth;
  DWORD nHeight;
  int nMipmaps;
  std::uint32_t nIntervalBits;
  std::vector<DWORD> aPalette;
  std::vector<DWORD> aPixels;
  bool operator==(const Snapshot& other) const {
    return nResult == other.nResult && sReason == other.sReason && nWidth == other.nWidth &&
           nHeight == other.nHeight && nMipmaps == other.nMipmaps &&
           nIntervalBits == other.nIntervalBits && aPalette == other.aPalette &&
           aPixels == other.aPixels;
  }
};

std::ostream& operator<<(std::ostream& out, const Snapshot& snapshot) {
  return out << "result " << snapshot.nResult << " '" << snapshot.sReason << "', "
             << snapshot.nWidth << "x" << snapshot.nHeight << " mipmaps " << snapshot.nMipmaps
             << " interval bits " << std::hex << snapshot.nIntervalBits << std::dec
             << ", palette[0] " << std::hex << snapshot.aPalette[0] << std::dec << ", "
             << snapshot.aPixels.size() << " pixels";
}

Snapshot Take(const std::string& sText) {
  LONG nResult = 1;
  auto* pEffect = static_cast<vexaPlasmaEffect*>(vextest::CreateConfigured(sText, &nResult));
  Snapshot snapshot{nResult, GetLastFailure(), 0, 0, 0, 0, {}, {}};
  if (pEffect == nullptr) return snapshot;
  snapshot.nWidth = pEffect->m_nWidth;
  snapshot.nHeight = pEffect->m_nHeight;
  snapshot.nMipmaps = pEffect->m_nMipmaps;
  std::memcpy(&snapshot.nIntervalBits, &pEffect->m_fInterval, sizeof snapshot.nIntervalBits);
  snapshot.aPalette.assign(pEffect->m_Plasma.m_aPalette, pEffect->m_Plasma.m_aPalette + 256);
  if (nResult == 0) {
    // Late enough for an update at any speed that updates at all.
    pEffect->SetGlobalTime(1.0e6f);
    pEffect->PrepareForRender();
    pEffect->RestoreAfterRender();
    if (pEffect->m_pPixels != nullptr) {
      snapshot.aPixels.assign(
          pEffect->m_pPixels,
          pEffect->m_pPixels + std::size_t{pEffect->m_nWidth} * pEffect->m_nHeight);
    }
  }
  delete pEffect;
  return snapshot;
}

// The key of a line as the parameter text's rules have it: after leading white space, up to
// white space or '='.
std::string KeyOf(const std::string& sLine) {
  std::size_t nStart = 0;
  while (nStart < sLine.size() && std::isspace(static_cast<unsigned char>(sLine[nStart]))) {
    ++nStart;
  }
  std::size_t nEnd = nStart;
  while (nEnd < sLine.size() && !std::isspace(static_cast<unsigned char>(sLine[nEnd])) &&
         sLine[nEnd] != '=') {
    ++nEnd;
  }
  return sLine.substr(nStart, nEnd - nStart);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The text without its lines whose key the description does not name (keys ignore case).
std::string OnlyDescribedLines(const std::string& sText,
                               const std::map<std::string, Described>& described) {
  std::set<std::string> keys;
  for (const auto& entry : described) keys.insert(Lower(entry.first));
  std::string sOut;
  std::istringstream lines(sText);
  for (std::string sLine; std::getline(lines, sLine);) {
    if (keys.count(Lower(KeyOf(sLine))) != 0) sOut += sLine + "\n";
  }
  return sOut;
}

// A host is told which keys the module reads (vexhost warns of the others as unread): so a
// line whose key the description lacks must change nothing Create makes, and a described key
// is read whatever its case. The lines tried are the bundled examples' (comments included)
// and, for every described key, near misses of it carrying a value that the key itself would
// act on.
TEST_F(EffectDescribedBehaviour, LinesWhoseKeyIsNotDescribedChangeNothing) {
  const std::map<std::string, Described> described = Description();
  ASSERT_FALSE(described.empty());
  const std::string sBase = "width = 16\nheight = 8\nPaletteFromFile = pal.bmp 1\n";
  const Snapshot base = Take(sBase);
  ASSERT_EQ(base.nResult, 0) << base;
  for (const auto& entry : described) {
    const std::string& sKey = entry.first;
    // "4e1" reads 40 as a float and 4 as an int or a long: a size, a mip chain and a speed
    // that all differ from the base text's.
    const std::string sValue = entry.second.sRole == "palette" ? "grey.bmp 1" : "4e1";
    const Snapshot read = Take(sKey + " = " + sValue + "\n" + sBase);
    ASSERT_FALSE(read == base) << sKey << " = " << sValue << " changes nothing: no probe";
    std::string sUpper = sKey;
    for (char& c : sUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Take(sUpper + " = " + sValue + "\n" + sBase), read) << "case of " << sKey;
    for (const std::string& sNear :
         {sKey + "s", sKey.substr(0, sKey.size() - 1), "x" + sKey, "#" + sKey, sKey + "_1"}) {
      if (described.count(sNear) != 0) continue;
      EXPECT_EQ(Take(sNear + " = " + sValue + "\n" + sBase), base)
          << "the undescribed key " << sNear << " is read";
    }
  }

  hxFileIO_SetBaseFolder(VEX_SOURCE_DIR "/examples");
  int nExamples = 0;
  for (const auto& file : std::filesystem::directory_iterator(VEX_SOURCE_DIR "/examples")) {
    if (file.path().extension() != ".params") continue;
    ++nExamples;
    std::ifstream in(file.path(), std::ios::binary);
    const std::string sText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Snapshot whole = Take(sText);
    EXPECT_EQ(whole.nResult, 0) << file.path() << ": " << whole;
    EXPECT_EQ(Take(OnlyDescribedLines(sText, described)), whole) << file.path();
  }
  EXPECT_GT(nExamples, 0);
}

}  // namespace
