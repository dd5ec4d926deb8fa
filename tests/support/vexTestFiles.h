// Test helpers: a private temporary folder and little-endian file fixtures built in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vextest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return m_sPath; }
  // Writes a file (folders on the way are made); returns its full path.
  std::string Write(const std::string& sName, const std::vector<std::uint8_t>& aBytes) const;

 private:
  std::string m_sPath;
};

// Appends little-endian fields.
void PutLE16(std::vector<std::uint8_t>& aBytes, std::uint32_t n);
void PutLE32(std::vector<std::uint8_t>& aBytes, std::uint32_t n);

// A 24-bit uncompressed BMP: 14-byte file header, nInfoSize-byte info header (40 or larger),
// then the rows as given (each row nWidth * 3 bytes, in file order: bottom row first).
std::vector<std::uint8_t> MakeBmp(std::int32_t nWidth, std::int32_t nHeight,
                                  const std::vector<std::vector<std::uint8_t>>& aRows,
                                  std::uint16_t nBitCount = 24, std::uint32_t nCompression = 0,
                                  std::uint32_t nInfoSize = 40, std::uint32_t nDataOffset = 54);

// An uncompressed TGA with an identification field of aId, then the rows as given.
std::vector<std::uint8_t> MakeTga(std::uint16_t nWidth, std::uint16_t nHeight, std::uint8_t nDepth,
                                  const std::vector<std::vector<std::uint8_t>>& aRows,
                                  const std::vector<std::uint8_t>& aId = {},
                                  std::uint8_t nImageType = 2, std::uint8_t nColourMapType = 0);

// A 24-bit BMP of 8 palettes of 256 entries (palette 1 the top row) in which entry n of
// palette p is (blue n, green p, red 0): every colour tells the palette and entry it came from.
std::vector<std::uint8_t> MakeIndexPalettesBmp();

}  // namespace vextest
