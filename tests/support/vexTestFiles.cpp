// Test helpers: temporary folders and image fixtures.
#include "vexTestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vextest {

// Makes uniquely named scratch folders and assembles BMP and TGA images as byte vectors, which
// Write can then store in such a folder. PutLE16 and PutLE32 only append, so the order of the
// calls in MakeBmp and MakeTga is the layout of the header. Neither builder compares the rows with
// the width and height it is given, so a caller can make a header that disagrees with its data.
TempFolder::TempFolder() {
  std::string sTemplate = (std::filesystem::temp_directory_path() / "vextest-XXXXXX").string();
  if (mkdtemp(&sTemplate[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_sPath = sTemplate;
}

// The error_code overload reports a failed removal in error instead of throwing, since an
// exception leaving a destructor would end the test program.
TempFolder::~TempFolder() {
  std::error_code error;
  std::filesystem::remove_all(m_sPath, error);
}

std::string TempFolder::Write(const std::string& sName,
                              const std::vector<std::uint8_t>& aBytes) const {
  const std::filesystem::path path = std::filesystem::path(m_sPath) / sName;
  // An ofstream does not create folders, so a name such as "a/b.tga" needs its parent made first.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(aBytes.data()),
             static_cast<std::streamsize>(aBytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

void PutLE16(std::vector<std::uint8_t>& aBytes, std::uint32_t n) {
  aBytes.push_back(static_cast<std::uint8_t>(n));
  aBytes.push_back(static_cast<std::uint8_t>(n >> 8));
}

void PutLE32(std::vector<std::uint8_t>& aBytes, std::uint32_t n) {
  // Low half first: 0x12345678 is appended as 78 56 34 12.
  PutLE16(aBytes, n & 0xFFFFu);
  PutLE16(aBytes, n >> 16);
}

std::vector<std::uint8_t> MakeBmp(std::int32_t nWidth, std::int32_t nHeight,
                                  const std::vector<std::vector<std::uint8_t>>& aRows,
                                  std::uint16_t nBitCount, std::uint32_t nCompression,
                                  std::uint32_t nInfoSize, std::uint32_t nDataOffset) {
  std::vector<std::uint8_t> aBytes = {'B', 'M'};
  std::size_t nData = 0;
  for (const auto& aRow : aRows) nData += aRow.size();
  PutLE32(aBytes, static_cast<std::uint32_t>(14 + nInfoSize + nData));
  PutLE32(aBytes, 0);
  PutLE32(aBytes, nDataOffset);
  PutLE32(aBytes, nInfoSize);
  // The cast keeps the bit pattern, so a negative size reaches the file in two's complement.
  PutLE32(aBytes, static_cast<std::uint32_t>(nWidth));
  PutLE32(aBytes, static_cast<std::uint32_t>(nHeight));
  PutLE16(aBytes, 1);
  PutLE16(aBytes, nBitCount);
  PutLE32(aBytes, nCompression);
  // The fields so far take 34 bytes; the rest of the info header is zero. nDataOffset is not
  // derived from nInfoSize, so a caller with a larger header passes both.
  aBytes.resize(14 + nInfoSize, 0);
  for (const auto& aRow : aRows) aBytes.insert(aBytes.end(), aRow.begin(), aRow.end());
  return aBytes;
}

std::vector<std::uint8_t> MakeTga(std::uint16_t nWidth, std::uint16_t nHeight, std::uint8_t nDepth,
                                  const std::vector<std::vector<std::uint8_t>>& aRows,
                                  const std::vector<std::uint8_t>& aId, std::uint8_t nImageType,
                                  std::uint8_t nColourMapType) {
  std::vector<std::uint8_t> aBytes = {static_cast<std::uint8_t>(aId.size()), nColourMapType,
                                      nImageType};
  // Bytes 3 to 11, the colour map specification and the image origin, stay zero.
  aBytes.resize(12, 0);
  PutLE16(aBytes, nWidth);
  PutLE16(aBytes, nHeight);
  aBytes.push_back(nDepth);
  aBytes.push_back(0);
  aBytes.insert(aBytes.end(), aId.begin(), aId.end());
  for (const auto& aRow : aRows) aBytes.insert(aBytes.end(), aRow.begin(), aRow.end());
  return aBytes;
}

std::vector<std::uint8_t> MakeIndexPalettesBmp() {
  // Rows in file order: bottom (palette 8) first.
  std::vector<std::vector<std::uint8_t>> aRows;
  for (int nRow = 8; nRow >= 1; --nRow) {
    std::vector<std::uint8_t> aRow;
    for (int n = 0; n < 256; ++n) {
      // Pixels are stored blue, green, red. Entry 5 of palette 3 is 5, 3, 0 at offset 54 + 5 * 768
      // + 15 = 3909.
      aRow.push_back(static_cast<std::uint8_t>(n));
      aRow.push_back(static_cast<std::uint8_t>(nRow));
      aRow.push_back(0);
    }
    aRows.push_back(aRow);
  }
  return MakeBmp(256, 8, aRows);
}

}  // namespace vextest
