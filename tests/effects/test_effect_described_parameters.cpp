// The module's description of its parameters against what Create really reads: the same keys,
// each read with the getter the description names and driving the setting its role names.
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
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

TEST(EffectDescribedParameters, TheDescriptionNamesEveryKeyCreateReadsWithItsGetter) {
  // Create's own source: every getter call with a literal key.
  std::ifstream source(VEX_SOURCE_DIR "/effects/effPlasma/vexaPlasmaEffect.cpp");
  ASSERT_TRUE(source.good());
  std::stringstream text;
  text << source.rdbuf();
  const std::string sSource = text.str();
  static const std::regex kGet("Get(String|Int|Long|Float)\\(\"([^\"]+)\"");
  std::map<std::string, std::string> read;
  for (std::sregex_iterator it(sSource.begin(), sSource.end(), kGet), end; it != end; ++it) {
    std::string sGetter = (*it)[1];
    sGetter[0] = static_cast<char>(sGetter[0] - 'A' + 'a');
    read[(*it)[2]] = sGetter;
  }
  ASSERT_FALSE(read.empty());

  std::map<std::string, std::string> described;
  for (const auto& entry : Description()) described[entry.first] = entry.second.sGetter;
  EXPECT_EQ(described, read);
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

}  // namespace
