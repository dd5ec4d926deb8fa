// LoadPalette against the shared palette files (real tools' output, edited copies of it, the
// public BMP and TGA suites), each file at its edge indices, judged by its folder's README.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LoadPalette.h"
#include "hxFileIOControl.h"
#include "hxMemLeakControl.h"
#include "vexHeapControl.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Entry = std::array<std::uint8_t, 4>;  // blue, green, red, alpha: LoadPalette's order
using Palette = std::vector<std::uint8_t>;  // 256 entries

constexpr std::size_t kPaletteBytes = 1024;

const fs::path& DataRoot() {
  static const fs::path root = fs::path(VEX_SHARED_TESTDATA).lexically_normal();
  return root;
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& path) {
  const Bytes aBytes = ReadBytes(path);
  return std::string(aBytes.begin(), aBytes.end());
}

bool EndsWith(const std::string& s, const std::string& sTail) {
  return s.size() >= sTail.size() && s.compare(s.size() - sTail.size(), sTail.size(), sTail) == 0;
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char aDigits[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(aDigits, sizeof aDigits, i == 0 ? "%02x" : " %02x", p[i]);
    s += aDigits;
  }
  return s;
}

std::string Hex(const Entry& entry) { return Hex(entry.data(), entry.size()); }

Entry EntryAt(const Palette& aPalette, int n) {
  return {aPalette[4 * n], aPalette[4 * n + 1], aPalette[4 * n + 2], aPalette[4 * n + 3]};
}

// "" when equal, else the first differing entry with both values.
std::string Mismatch(const Palette& aGot, const Palette& aExpected) {
  for (int n = 0; n < 256; ++n) {
    if (EntryAt(aGot, n) != EntryAt(aExpected, n)) {
      return "entry " + std::to_string(n) + ": got " + Hex(EntryAt(aGot, n)) + ", expected " +
             Hex(EntryAt(aExpected, n));
    }
  }
  return "";
}

std::int64_t LE(const Bytes& aFile, std::size_t nAt, int nBytes) {
  std::uint32_t n = 0;
  for (int i = nBytes - 1; i >= 0; --i) n = (n << 8) | aFile[nAt + static_cast<std::size_t>(i)];
  return nBytes == 4 ? static_cast<std::int32_t>(n) : static_cast<std::int64_t>(n);
}

// The height the header claims, read as the format the name selects; none for a file too short
// to hold the field.
std::optional<std::int64_t> ClaimedHeight(const Bytes& aFile, bool bTga) {
  if (bTga)
    return aFile.size() >= 16 ? std::optional<std::int64_t>(LE(aFile, 14, 2)) : std::nullopt;
  return aFile.size() >= 26 ? std::optional<std::int64_t>(LE(aFile, 22, 4)) : std::nullopt;
}

bool IsTga32(const Bytes& aFile, bool bTga) { return bTga && aFile.size() > 16 && aFile[16] == 32; }

// ---------------------------------------------------------------------------------------------
// Source pictures: binary PPM (P6) and PAM (P7), 8 bits per sample.

struct Picture {
  int nWidth = 0;
  int nHeight = 0;
  int nChannels = 0;  // 3 = RGB, 4 = RGB + alpha
  Bytes aSamples;

  // Row y (0 = top) as LoadPalette entries; with bAlpha the picture's alpha, else 255.
  Palette Row(int y, bool bAlpha) const {
    Palette aRow(kPaletteBytes);
    for (int x = 0; x < 256; ++x) {
      const std::uint8_t* p = &aSamples[static_cast<std::size_t>((y * nWidth + x) * nChannels)];
      aRow[4 * x + 0] = p[2];
      aRow[4 * x + 1] = p[1];
      aRow[4 * x + 2] = p[0];
      aRow[4 * x + 3] = bAlpha && nChannels == 4 ? p[3] : 255;
    }
    return aRow;
  }
};

std::optional<Picture> ReadPicture(const fs::path& path) {
  const Bytes aFile = ReadBytes(path);
  const std::string sText(aFile.begin(), aFile.end());
  Picture picture;
  std::size_t nData = 0;
  if (sText.rfind("P6", 0) == 0) {
    std::istringstream in(sText.substr(2));
    int nMax = 0;
    in >> picture.nWidth >> picture.nHeight >> nMax;
    if (!in || nMax != 255) return std::nullopt;
    nData = 2 + static_cast<std::size_t>(in.tellg()) + 1;  // one whitespace byte ends the header
    picture.nChannels = 3;
  } else if (sText.rfind("P7\n", 0) == 0) {
    const std::size_t nEnd = sText.find("ENDHDR\n");
    if (nEnd == std::string::npos) return std::nullopt;
    std::istringstream in(sText.substr(3, nEnd - 3));
    std::string sKey;
    int nMax = 0;
    while (in >> sKey) {
      if (sKey == "WIDTH")
        in >> picture.nWidth;
      else if (sKey == "HEIGHT")
        in >> picture.nHeight;
      else if (sKey == "DEPTH")
        in >> picture.nChannels;
      else if (sKey == "MAXVAL")
        in >> nMax;
      else
        in >> sKey;  // TUPLTYPE's value
    }
    if (nMax != 255) return std::nullopt;
    nData = nEnd + 7;
  } else {
    return std::nullopt;
  }
  const auto nSamples =
      static_cast<std::size_t>(picture.nWidth) * picture.nHeight * picture.nChannels;
  if (picture.nWidth != 256 || (picture.nChannels != 3 && picture.nChannels != 4) ||
      aFile.size() != nData + nSamples) {
    return std::nullopt;
  }
  picture.aSamples.assign(aFile.begin() + static_cast<std::ptrdiff_t>(nData), aFile.end());
  return picture;
}

// ---------------------------------------------------------------------------------------------
// The READMEs' tables: one row per file, the last cell holding what LoadPalette must do.

struct FileRow {
  std::string sWhere;  // README:line, for messages
  std::string sMade;   // the cells between name and result: command, size, facts
  bool bRejectAll = false;
  bool bAccept = false;
  std::map<std::int64_t, std::optional<Entry>> results;  // index -> entry 0, or none: fails
  std::map<std::int64_t, std::string> reasons;           // index -> why it fails, where given
  std::string sRejectReason;  // why every index in 1..height fails, where given
};

struct Readmes {
  std::map<std::string, FileRow> rows;       // by path below the data root, '/' separated
  std::map<std::string, std::string> bases;  // derived/: "B" -> "real-tools/..."
  std::vector<std::string> aErrors;          // lines that look like rows but do not parse
};

std::string Trim(const std::string& s) {
  const auto nBegin = s.find_first_not_of(" \t");
  if (nBegin == std::string::npos) return "";
  return s.substr(nBegin, s.find_last_not_of(" \t") - nBegin + 1);
}

std::vector<std::string> Split(const std::string& s, char cSeparator) {
  std::vector<std::string> aParts;
  std::string sPart;
  std::istringstream in(s);
  while (std::getline(in, sPart, cSeparator)) aParts.push_back(Trim(sPart));
  return aParts;
}

bool IsDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits that follow sLead in s, or -1.
long long NumberAfter(const std::string& s, const std::string& sLead) {
  const std::size_t nAt = s.find(sLead);
  if (nAt == std::string::npos) return -1;
  std::size_t nEnd = nAt + sLead.size();
  while (nEnd < s.size() && s[nEnd] >= '0' && s[nEnd] <= '9') ++nEnd;
  const std::string sDigits = s.substr(nAt + sLead.size(), nEnd - nAt - sLead.size());
  return IsDigits(sDigits) ? std::stoll(sDigits) : -1;
}

// "`name.bmp`" -> "name.bmp"; "" for a cell that does not name a palette file.
std::string FileNameCell(const std::string& sCell) {
  if (sCell.size() < 3 || sCell.front() != '`' || sCell.back() != '`') return "";
  const std::string sName = sCell.substr(1, sCell.size() - 2);
  if (sName.find('`') != std::string::npos) return "";
  return EndsWith(sName, ".bmp") || EndsWith(sName, ".tga") ? sName : "";
}

// "aa bb cc dd", lower-case hex.
std::optional<Entry> ParseEntry(const std::string& s) {
  if (s.size() != 11) return std::nullopt;
  Entry entry;
  for (int i = 0; i < 4; ++i) {
    const std::string sByte = s.substr(static_cast<std::size_t>(3 * i), 2);
    if ((i < 3 && s[static_cast<std::size_t>(3 * i + 2)] != ' ') ||
        sByte.find_first_not_of("0123456789abcdef") != std::string::npos) {
      return std::nullopt;
    }
    entry[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::stoi(sByte, nullptr, 16));
  }
  return entry;
}

// "fail (width 200)" -> "width 200"; "" without a reason in brackets.
std::string ReasonIn(const std::string& s) {
  const std::size_t nOpen = s.find(" (");
  if (nOpen == std::string::npos || s.back() != ')') return "";
  return s.substr(nOpen + 2, s.size() - nOpen - 3);
}

// "4: fail (reason)", "4: [0]=ff d0 00 ff" or "4: ok [0]=ff d0 00 ff" into the row.
bool ParseResult(const std::string& sPart, FileRow* pRow) {
  const std::size_t nColon = sPart.find(": ");
  if (nColon == std::string::npos) return false;
  const std::string sIndex = sPart.substr(0, nColon);
  if (!IsDigits(sIndex[0] == '-' ? sIndex.substr(1) : sIndex)) return false;
  std::string sRest = sPart.substr(nColon + 2);
  std::optional<Entry> entry;
  if (sRest == "fail" || sRest.rfind("fail ", 0) == 0) {
    entry = std::nullopt;
    if (const std::string sReason = ReasonIn(sRest); !sReason.empty()) {
      pRow->reasons[std::stoll(sIndex)] = sReason;
    }
  } else {
    if (sRest.rfind("ok ", 0) == 0) sRest = sRest.substr(3);
    if (sRest.rfind("[0]=", 0) != 0) return false;
    entry = ParseEntry(sRest.substr(4));
    if (!entry) return false;
  }
  pRow->results[std::stoll(sIndex)] = entry;
  return true;
}

void ParseReadme(const std::string& sReadme, const std::string& sPrefix, Readmes* pOut) {
  std::istringstream in(ReadText(DataRoot() / sReadme));
  std::string sLine;
  for (int nLine = 1; std::getline(in, sLine); ++nLine) {
    const std::string sWhere = sReadme + ":" + std::to_string(nLine);
    // "- **B** = `../real-tools/im6_bmp3_rgb24.bmp` (...)": the files the edits start from.
    const std::size_t nBaseEnd = sLine.find("** = `../real-tools/");
    if (sLine.rfind("- **", 0) == 0 && nBaseEnd != std::string::npos) {
      const std::size_t nPath = nBaseEnd + 9;
      const std::size_t nPathEnd = sLine.find('`', nPath);
      if (nPathEnd != std::string::npos) {
        pOut->bases[sLine.substr(4, nBaseEnd - 4)] = sLine.substr(nPath, nPathEnd - nPath);
      }
    }
    if (sLine.rfind("| `", 0) != 0) continue;
    std::vector<std::string> aCells = Split(sLine.substr(1), '|');
    while (!aCells.empty() && aCells.back().empty()) aCells.pop_back();
    const std::string sName = aCells.empty() ? "" : FileNameCell(aCells[0]);
    if (aCells.size() < 3 || sName.empty()) continue;  // a table of something else
    FileRow row;
    row.sWhere = sWhere;
    for (std::size_t n = 1; n + 1 < aCells.size(); ++n) row.sMade += aCells[n] + " | ";
    for (const std::string& sPart : Split(aCells.back(), ';')) {
      if (sPart.rfind("**reject**", 0) == 0) {
        row.bRejectAll = true;
        row.sRejectReason = ReasonIn(sPart);
      } else if (sPart == "**accept**") {
        row.bAccept = true;
      } else if (!ParseResult(sPart, &row)) {
        pOut->aErrors.push_back(sWhere + ": cannot read '" + sPart + "'");
      }
    }
    pOut->rows[sPrefix + sName] = row;
  }
}

const Readmes& TheReadmes() {
  static const Readmes readmes = [] {
    Readmes r;
    const std::pair<const char*, const char*> aTables[] = {
        {"real-tools/README.md", "real-tools/"},
        {"derived/README.md", "derived/"},
        {"tga/README.md", "tga/pillow/"},
    };
    for (const auto& [pReadme, pPrefix] : aTables) {
      if (fs::is_regular_file(DataRoot() / pReadme)) ParseReadme(pReadme, pPrefix, &r);
    }
    return r;
  }();
  return readmes;
}

// The rule a README's reason names: the faults that may report it (the index rule has three),
// and the value the rule saw, where the reason gives one.
struct NamedRule {
  std::vector<vexPaletteFault> aFaults;
  std::optional<long long> nValue;
};

std::optional<NamedRule> RuleNamed(const std::string& sReason, bool bTga) {
  using F = vexPaletteFault;
  const std::pair<const char*, std::vector<F>> aWhole[] = {
      {"index/height", {F::kIndexBelowOne, F::kIndexPastRows, F::kTopDown}},
      {"short header", {F::kShortHeader}},
      {"short file", {F::kShortRows}},
      {"short pixel data", {F::kShortRows}},
      {"pixel size over 32 bits", {F::kTooLarge}},
  };
  for (const auto& [pPhrase, aFaults] : aWhole) {
    if (sReason == pPhrase) return NamedRule{aFaults, std::nullopt};
  }
  // "width 200", "bpp 16": a field and the value it held.
  const std::pair<const char*, F> aField[] = {
      {"width ", F::kWidth},
      {"bpp ", bTga ? F::kDepth : F::kBitCount},
      {"image type ", F::kImageType},
      {"colour-map type ", F::kColourMap},
      {"header size ", F::kInfoHeader},
      {"compression ", F::kCompressed},
  };
  for (const auto& [pField, nFault] : aField) {
    const std::string sField = pField;
    if (sReason.rfind(sField, 0) != 0) continue;
    const std::string sValue = sReason.substr(sField.size());
    if (!IsDigits(sValue[0] == '-' ? sValue.substr(1) : sValue)) return std::nullopt;
    return NamedRule{{nFault}, std::stoll(sValue)};
  }
  return std::nullopt;
}

// The source picture a real-tools file was written from, as its command names it. The Pillow
// commands save `rgb` or `rgba`, which the README's snippet opens from src_rgb.ppm and
// src_rgba.pam.
std::optional<Picture> SourceOf(const FileRow& row) {
  std::string sSource;
  if (const std::size_t nAt = row.sMade.find("src_"); nAt != std::string::npos) {
    const std::size_t nEnd = row.sMade.find_first_of(" `", nAt);
    sSource = row.sMade.substr(nAt, nEnd == std::string::npos ? std::string::npos : nEnd - nAt);
  } else if (row.sMade.rfind("`rgb.", 0) == 0) {
    sSource = "src_rgb.ppm";
  } else if (row.sMade.rfind("`rgba.", 0) == 0) {
    sSource = "src_rgba.pam";
  } else {
    return std::nullopt;
  }
  std::optional<Picture> picture = ReadPicture(DataRoot() / "real-tools" / sSource);
  // "-crop 256xH+0+Y" keeps source rows Y .. Y + H - 1.
  const long long nRows = NumberAfter(row.sMade, "-crop 256x");
  if (picture && nRows >= 0) {
    const long long nTop = NumberAfter(row.sMade, "-crop 256x" + std::to_string(nRows) + "+0+");
    if (nTop < 0 || nTop + nRows > picture->nHeight) return std::nullopt;
    const auto nRowSamples = static_cast<std::ptrdiff_t>(256 * picture->nChannels);
    picture->aSamples = Bytes(picture->aSamples.begin() + nTop * nRowSamples,
                              picture->aSamples.begin() + (nTop + nRows) * nRowSamples);
    picture->nHeight = static_cast<int>(nRows);
  }
  return picture;
}

// The first word of "how it was made" that names a base file ("B, height = 0" -> "B").
std::string FirstBaseName(const std::string& sMade, const Readmes& readmes) {
  std::string sWord;
  for (const char c : sMade + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      sWord += c;
      continue;
    }
    if (readmes.bases.count(sWord) != 0) return sWord;
    sWord.clear();
  }
  return "";
}

// Every .bmp and .tga file below a folder, as paths below the data root, sorted.
std::vector<std::string> PaletteFiles(const std::string& sFolder) {
  std::vector<std::string> aFiles;
  for (const auto& item : fs::recursive_directory_iterator(DataRoot() / sFolder)) {
    const std::string sName = item.path().filename().string();
    if (item.is_regular_file() && (EndsWith(sName, ".bmp") || EndsWith(sName, ".tga"))) {
      aFiles.push_back(item.path().lexically_relative(DataRoot()).generic_string());
    }
  }
  std::sort(aFiles.begin(), aFiles.end());
  return aFiles;
}

// ---------------------------------------------------------------------------------------------

struct Tally {
  int nFiles = 0;
  int nCalls = 0;
  int nLoaded = 0;
  int nFullChecks = 0;
  int nRulesChecked = 0;
};

class PaletteRealFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(DataRoot())) {
      GTEST_SKIP() << "shared palette test data not found at " << DataRoot() << "; nothing checked";
    }
    hxMemLeak_Reset();
    vexHeap_FailAllocation(0);
    hxFileIO_SetBaseFolder(DataRoot().string());
  }
  void TearDown() override { hxFileIO_SetBaseFolder(""); }

  // One call, checked for what holds whatever the file: 0 or 1; a failed call leaves the buffer
  // as it was; nothing stays open or held afterwards. The name goes in as a host writes it.
  // With pFailure, the call also says why it failed, and a result of 1 goes with no fault.
  static int Load(const std::string& sPath, std::int64_t nIndex, Palette* pGot,
                  vexPaletteFailure* pFailure = nullptr) {
    std::string sName = sPath;
    std::replace(sName.begin(), sName.end(), '/', '\\');
    const std::string sWhere = sPath + " index " + std::to_string(nIndex);
    // Exactly 1024 bytes on the heap, so that AddressSanitizer sees any write past the end.
    Palette aBuffer(kPaletteBytes);
    for (std::size_t n = 0; n < aBuffer.size(); ++n) aBuffer[n] = Marker(n);
    const long nHeapLive = vexHeap_LiveBlocks();

    const int nResult = pFailure == nullptr
                            ? LoadPalette(sName.c_str(), static_cast<int>(nIndex), aBuffer.data())
                            : vexLoadPaletteWithReason(sName.c_str(), static_cast<int>(nIndex),
                                                       aBuffer.data(), pFailure);
    if (pFailure != nullptr) {
      EXPECT_EQ(nResult == 1, pFailure->nFault == vexPaletteFault::kNone)
          << sWhere << ": result " << nResult << ", fault " << static_cast<int>(pFailure->nFault);
    }

    EXPECT_TRUE(nResult == 0 || nResult == 1)
        << sWhere << ": got " << nResult << ", expected 0 or 1";
    if (nResult != 1) {
      for (std::size_t n = 0; n < aBuffer.size(); ++n) {
        const std::uint8_t nMarker = Marker(n);
        if (aBuffer[n] != nMarker) {
          ADD_FAILURE() << sWhere << " failed but wrote the buffer: byte " << n << " got "
                        << Hex(&aBuffer[n], 1) << ", expected the marker " << Hex(&nMarker, 1);
          break;
        }
      }
    }
    EXPECT_EQ(hxFileIO_OpenHandleCount(), 0) << sWhere << ": a file stayed open";
    EXPECT_EQ(hxMemLeak_LiveBlockCount(), 0) << sWhere << ": " << hxMemLeak_Report();
    EXPECT_EQ(hxMemLeak_UnknownFreeCount(), 0) << sWhere << ": " << hxMemLeak_Report();
    EXPECT_EQ(vexHeap_LiveBlocks(), nHeapLive) << sWhere << ": heap blocks left behind";
    *pGot = aBuffer;
    return nResult;
  }

  static std::uint8_t Marker(std::size_t n) { return static_cast<std::uint8_t>(0xA5 ^ (n * 13)); }

  // The failure is the README's reason: one of the faults it names, with the value it gives.
  static void ExpectRule(const std::string& sWhere, const std::string& sReason, bool bTga,
                         const vexPaletteFailure& failure, Tally* pTally) {
    const std::optional<NamedRule> rule = RuleNamed(sReason, bTga);
    if (!rule) {
      ADD_FAILURE() << sWhere << ": the README's reason '" << sReason << "' names no rule";
      return;
    }
    ++pTally->nRulesChecked;
    const bool bFault = std::find(rule->aFaults.begin(), rule->aFaults.end(), failure.nFault) !=
                        rule->aFaults.end();
    EXPECT_TRUE(bFault) << sWhere << ": refused with fault " << static_cast<int>(failure.nFault)
                        << ", expected the rule of '" << sReason << "'";
    if (bFault && rule->nValue) {
      EXPECT_EQ(failure.nValue, *rule->nValue) << sWhere << ": the value of '" << sReason << "'";
    }
  }

  static void CheckFile(const std::string& sFolder, const std::string& sPath, Tally* pTally);
};

// What one file must give at one index.
struct Expected {
  bool bKnown = false;
  bool bOk = false;
  std::optional<Entry> entry0;
  std::optional<Palette> palette;
  std::string sWhy;  // where the expectation comes from, for messages
};

// The palettes a file must hold where its README describes them beyond entry 0.
class PaletteModel {
 public:
  PaletteModel(const std::string& sFolder, const std::string& sPath, const FileRow* pRow,
               const Bytes& aFile, bool bTga, std::optional<std::int64_t> nHeight) {
    if (pRow == nullptr) return;
    const bool bAlpha = IsTga32(aFile, bTga);
    if (sFolder == "real-tools" && pRow->bAccept) {
      if (auto source = SourceOf(*pRow); source && nHeight && *nHeight == source->nHeight) {
        ChooseRowOrder(*pRow, *source, bAlpha, sPath);
      } else if (EndsWith(sPath, "im6_gradient_grey_bmp3.bmp") && nHeight == 4) {
        // No source picture; the README: "palette n is grey 255, 170, 85, 0 for n = 1..4,
        // constant along the row".
        const std::uint8_t aGrey[] = {0xff, 0xaa, 0x55, 0x00};
        for (int n = 1; n <= 4; ++n) {
          Palette aRow(kPaletteBytes, aGrey[n - 1]);
          for (int x = 0; x < 256; ++x) aRow[4 * x + 3] = 0xff;
          m_palettes[n] = aRow;
        }
        m_sWhy = "the README's grey levels";
      } else if (sPath.find("im6_gradient_redblue") != std::string::npos && nHeight == 4) {
        // No source picture either; the README says only that all four rows are the same,
        // which the caller checks once they are loaded.
        m_nRowsThatLoad = 4;
        m_sWhy = "the README's red-blue gradient";
      }
    } else if (sFolder == "derived") {
      // The edited copies hold the source rows of the file they were made from: when entry 0
      // is that of one of those rows, the whole palette must be that row.
      const Readmes& readmes = TheReadmes();
      const auto base = readmes.bases.find(FirstBaseName(pRow->sMade, readmes));
      if (base == readmes.bases.end()) return;
      const auto baseRow = readmes.rows.find(base->second);
      if (baseRow == readmes.rows.end()) return;
      if (auto source = SourceOf(baseRow->second)) {
        for (int y = 0; y < source->nHeight; ++y) m_candidates.push_back(source->Row(y, bAlpha));
        m_sWhy = "a row of the source of " + base->second;
      }
    }
  }

  // The whole palette at nIndex, where known; entry0 is the README's, if it gives one.
  std::optional<Palette> At(std::int64_t nIndex, const std::optional<Entry>& entry0) const {
    if (const auto it = m_palettes.find(nIndex); it != m_palettes.end()) return it->second;
    if (entry0) {
      for (const Palette& aRow : m_candidates) {
        if (EntryAt(aRow, 0) == *entry0) return aRow;
      }
    }
    return std::nullopt;
  }
  // True where the README says the index loads, whether or not it gives the palette.
  bool Loads(std::int64_t nIndex) const {
    return m_palettes.count(nIndex) != 0 || (nIndex >= 1 && nIndex <= m_nRowsThatLoad);
  }
  const std::string& Why() const { return m_sWhy; }
  const std::string& Problem() const { return m_sProblem; }

 private:
  // Palette n is source row n - 1 when the file stores the top row last, else row height - n;
  // the README's entry-0 values say which.
  void ChooseRowOrder(const FileRow& row, const Picture& source, bool bAlpha,
                      const std::string& sPath) {
    const int nHeight = source.nHeight;
    std::vector<std::map<std::int64_t, Palette>> aOrders(2);
    for (int n = 1; n <= nHeight; ++n) {
      aOrders[0][n] = source.Row(n - 1, bAlpha);
      aOrders[1][n] = source.Row(nHeight - n, bAlpha);
    }
    std::vector<const std::map<std::int64_t, Palette>*> aFitting;
    for (const auto& order : aOrders) {
      bool bFits = true;
      for (const auto& [nIndex, entry] : row.results) {
        if (entry && (order.count(nIndex) == 0 || EntryAt(order.at(nIndex), 0) != *entry)) {
          bFits = false;
        }
      }
      if (bFits) aFitting.push_back(&order);
    }
    if (aFitting.empty() || (aFitting.size() == 2 && *aFitting[0] != *aFitting[1])) {
      m_sProblem = sPath + ": the README's entries fit " + std::to_string(aFitting.size()) +
                   " row orders of the source picture, expected exactly one";
      return;
    }
    m_palettes = *aFitting[0];
    m_sWhy = aFitting[0] == &aOrders[0] ? "source row n - 1" : "source row height - n";
  }

  std::map<std::int64_t, Palette> m_palettes;
  std::vector<Palette> m_candidates;
  std::int64_t m_nRowsThatLoad = 0;
  std::string m_sWhy;
  std::string m_sProblem;
};

void PaletteRealFiles::CheckFile(const std::string& sFolder, const std::string& sPath,
                                 Tally* pTally) {
  const Bytes aFile = ReadBytes(DataRoot() / sPath);
  const bool bTga = EndsWith(sPath, ".tga");
  const std::optional<std::int64_t> nHeight = ClaimedHeight(aFile, bTga);
  const bool bPublicSuite = sFolder == "bmpsuite" || sFolder == "tga";

  const Readmes& readmes = TheReadmes();
  const auto rowIt = readmes.rows.find(sPath);
  const FileRow* pRow = rowIt == readmes.rows.end() ? nullptr : &rowIt->second;
  if (pRow == nullptr && !bPublicSuite) {
    ADD_FAILURE() << sPath << ": no row in " << sFolder << "/README.md, so no expectation";
    return;
  }
  const PaletteModel model(sFolder, sPath, pRow, aFile, bTga, nHeight);
  if (!model.Problem().empty()) ADD_FAILURE() << model.Problem();

  std::set<std::int64_t> aIndices = {-1, 0, 1, 2};
  if (nHeight) aIndices.insert({*nHeight, *nHeight + 1});
  if (pRow != nullptr) {
    for (const auto& item : pRow->results) aIndices.insert(item.first);
    if (sFolder == "real-tools" && pRow->bAccept && nHeight && *nHeight <= 16) {
      for (std::int64_t n = 1; n <= *nHeight; ++n) aIndices.insert(n);
    }
  }
  // Listed indices in range that all fail mean a file-wide fault (short data, a size over 32
  // bits), so an unlisted index in range fails too.
  bool bListedInRangeAllFail = false;
  if (pRow != nullptr && nHeight) {
    int nInRange = 0;
    bool bAnyOk = false;
    for (const auto& [nIndex, entry] : pRow->results) {
      if (nIndex < 1 || nIndex > *nHeight) continue;
      ++nInRange;
      bAnyOk = bAnyOk || entry.has_value();
    }
    bListedInRangeAllFail = nInRange > 0 && !bAnyOk;
  }

  ++pTally->nFiles;
  std::map<std::int64_t, Palette> loaded;
  for (const std::int64_t nIndex : aIndices) {
    if (nIndex < INT_MIN || nIndex > INT_MAX) continue;
    Expected expected;
    expected.bKnown = true;
    if (bPublicSuite) {
      expected.sWhy = "no file of the public suites is 256 pixels wide";
    } else if (pRow->bRejectAll) {
      expected.sWhy = pRow->sWhere + " rejects it at every index";
    } else if (const auto listed = pRow->results.find(nIndex); listed != pRow->results.end()) {
      expected.bOk = listed->second.has_value();
      expected.entry0 = listed->second;
      expected.sWhy = pRow->sWhere;
    } else if (!nHeight || nIndex < 1 || nIndex > *nHeight) {
      expected.sWhy = "index outside 1..height";
    } else if (sFolder == "derived" && bListedInRangeAllFail) {
      expected.sWhy = pRow->sWhere + " fails every listed index in range";
    } else if (model.Loads(nIndex)) {
      expected.bOk = true;
      expected.sWhy = model.Why();
    } else {
      expected.bKnown = false;
    }
    if (expected.bOk) expected.palette = model.At(nIndex, expected.entry0);

    // Where the README says why the index fails, the rule that refused must be that one.
    std::string sReason;
    if (pRow != nullptr && !expected.bOk) {
      if (const auto why = pRow->reasons.find(nIndex); why != pRow->reasons.end()) {
        sReason = why->second;
      } else if (pRow->bRejectAll && nHeight && nIndex >= 1 && nIndex <= *nHeight) {
        sReason = pRow->sRejectReason;
      }
    }

    Palette aGot;
    vexPaletteFailure failure{vexPaletteFault::kNone, 0, 0};
    const int nResult = Load(sPath, nIndex, &aGot, &failure);
    ++pTally->nCalls;
    const std::string sWhere = sPath + " index " + std::to_string(nIndex);
    if (!expected.bKnown) {
      ADD_FAILURE() << sWhere << ": the README gives no expectation (got " << nResult << ")";
      continue;
    }
    EXPECT_EQ(nResult, expected.bOk ? 1 : 0) << sWhere << " (" << expected.sWhy << ")";
    if (!sReason.empty()) ExpectRule(sWhere, sReason, bTga, failure, pTally);
    if (nResult != 1 || !expected.bOk) continue;
    ++pTally->nLoaded;
    loaded[nIndex] = aGot;
    if (expected.entry0) {
      EXPECT_EQ(Hex(EntryAt(aGot, 0)), Hex(*expected.entry0))
          << sWhere << ": entry 0 (" << expected.sWhy << ")";
    }
    if (expected.palette) {
      ++pTally->nFullChecks;
      EXPECT_EQ(Mismatch(aGot, *expected.palette), "") << sWhere << " (" << model.Why() << ")";
    }
    if (!IsTga32(aFile, bTga)) {
      for (int n = 0; n < 256; ++n) {
        if (aGot[4 * n + 3] != 0xff) {
          ADD_FAILURE() << sWhere << ": 24-bit file, entry " << n << " alpha got "
                        << Hex(&aGot[4 * n + 3], 1) << ", expected ff";
          break;
        }
      }
    }
  }

  // No source picture; the README: "entry 0 is pure blue ff 00 00 ff and entry 255 pure red
  // 00 00 ff ff, all four rows the same".
  if (sPath.find("im6_gradient_redblue") != std::string::npos && !loaded.empty()) {
    const Palette& aFirst = loaded.begin()->second;
    EXPECT_EQ(Hex(EntryAt(aFirst, 255)), "00 00 ff ff") << sPath << ": entry 255";
    for (const auto& [nIndex, aPalette] : loaded) {
      EXPECT_EQ(Mismatch(aPalette, aFirst), "")
          << sPath << " index " << nIndex << " against index " << loaded.begin()->first;
    }
    EXPECT_EQ(loaded.size(), 4u) << sPath << ": palettes loaded";
  }
}

class PaletteFolder : public PaletteRealFiles, public ::testing::WithParamInterface<const char*> {};

TEST_P(PaletteFolder, EveryFileAtTheEdgeIndices) {
  const std::string sFolder = GetParam();
  if (!fs::is_directory(DataRoot() / sFolder)) {
    GTEST_SKIP() << sFolder << "/ is not in " << DataRoot() << "; nothing checked";
  }
  const Readmes& readmes = TheReadmes();
  for (const std::string& sError : readmes.aErrors) ADD_FAILURE() << sError;

  const std::vector<std::string> aFiles = PaletteFiles(sFolder);
  ASSERT_FALSE(aFiles.empty()) << "no .bmp or .tga file below " << DataRoot() / sFolder;
  Tally tally;
  for (const std::string& sPath : aFiles) CheckFile(sFolder, sPath, &tally);
  RecordProperty("files", tally.nFiles);
  RecordProperty("calls", tally.nCalls);
  RecordProperty("loaded", tally.nLoaded);
  RecordProperty("whole_palettes_checked", tally.nFullChecks);
  RecordProperty("refusing_rules_checked", tally.nRulesChecked);
  std::printf(
      "%s: %d files, %d calls, %d loaded, %d whole palettes checked, %d refusing rules "
      "checked\n",
      sFolder.c_str(), tally.nFiles, tally.nCalls, tally.nLoaded, tally.nFullChecks,
      tally.nRulesChecked);
  // Whole palettes come from the source pictures in real-tools/.
  if ((sFolder == "real-tools" || sFolder == "derived") &&
      fs::is_directory(DataRoot() / "real-tools")) {
    EXPECT_GT(tally.nFullChecks, 0) << "no palette was compared beyond entry 0";
  }
}

std::string FolderTestName(const ::testing::TestParamInfo<const char*>& folder) {
  std::string s = folder.param;
  s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
  return s;
}

INSTANTIATE_TEST_SUITE_P(SharedTestData, PaletteFolder,
                         ::testing::Values("real-tools", "derived", "bmpsuite", "tga"),
                         FolderTestName);

// The READMEs and the folders must agree, or files go unchecked or rows check nothing.
TEST_F(PaletteRealFiles, ReadmesListEveryFileAndNoOther) {
  const Readmes& readmes = TheReadmes();
  int nFolders = 0;
  for (const char* pFolder : {"real-tools", "derived", "tga"}) {
    if (!fs::is_directory(DataRoot() / pFolder)) continue;
    ++nFolders;
    for (const std::string& sPath : PaletteFiles(pFolder)) {
      EXPECT_EQ(readmes.rows.count(sPath), 1u) << sPath << " has no README row";
    }
  }
  if (nFolders == 0) GTEST_SKIP() << "no folder with a README table in " << DataRoot();
  for (const auto& [sPath, row] : readmes.rows) {
    EXPECT_TRUE(fs::is_regular_file(DataRoot() / sPath)) << row.sWhere << " names " << sPath;
    EXPECT_TRUE(row.bRejectAll || !row.results.empty()) << row.sWhere << " gives no result";
  }
  if (fs::is_directory(DataRoot() / "derived")) {
    for (const char* pBase : {"B", "T", "T32"}) {
      EXPECT_EQ(readmes.bases.count(pBase), 1u) << "derived/README.md does not name base " << pBase;
    }
  }
}

// A BMP whose header claims more pixel data than the file holds must fail before it asks the
// heap for anything: the 2 GiB claim among these would otherwise take 2 GiB.
TEST_F(PaletteRealFiles, ClaimsBeyondTheFileTakeNoHeap) {
  std::int64_t nLargestClaim32 = 0;  // the largest claim that still fits in 32 bits unsigned
  int nFiles = 0;
  for (const char* pFolder : {"derived", "bmpsuite"}) {
    if (!fs::is_directory(DataRoot() / pFolder)) continue;
    for (const std::string& sPath : PaletteFiles(pFolder)) {
      const Bytes aFile = ReadBytes(DataRoot() / sPath);
      if (!EndsWith(sPath, ".bmp") || aFile.size() < 54) continue;
      const std::int64_t nWidth = LE(aFile, 18, 4);
      const std::int64_t nHeight = LE(aFile, 22, 4);
      if (LE(aFile, 14, 4) != 40 || LE(aFile, 28, 2) != 24 || LE(aFile, 30, 4) != 0 || nHeight < 1)
        continue;
      const std::int64_t nRowBytes = (std::abs(nWidth) * 3 + 3) / 4 * 4;
      const std::int64_t nClaim = nRowBytes * nHeight;
      if (54 + nClaim <= static_cast<std::int64_t>(aFile.size())) continue;
      ++nFiles;
      if (nClaim <= 0xFFFFFFFFll) nLargestClaim32 = std::max(nLargestClaim32, nClaim);
      for (const std::int64_t nIndex : {std::int64_t{1}, std::int64_t{2}, nHeight}) {
        if (nIndex > INT_MAX) continue;
        const long nAllocations = vexHeap_AllocationCount();
        const long nFailed = hxMemLeak_FailedAllocCount();
        Palette aGot;
        EXPECT_EQ(Load(sPath, nIndex, &aGot), 0) << sPath << " index " << nIndex;
        EXPECT_EQ(vexHeap_AllocationCount() - nAllocations, 0)
            << sPath << " index " << nIndex << ": heap requests, claim " << nClaim << " bytes in a "
            << aFile.size() << "-byte file";
        EXPECT_EQ(hxMemLeak_FailedAllocCount() - nFailed, 0) << sPath << " index " << nIndex;
      }
    }
  }
  if (nFiles == 0) GTEST_SKIP() << "no BMP with an oversized claim in " << DataRoot();
  EXPECT_GE(nLargestClaim32, std::int64_t{1} << 31) << "the 2 GiB claim was not among the files";
}

}  // namespace
