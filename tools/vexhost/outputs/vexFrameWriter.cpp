// The table of frame writers, and what they share.
#include "vexFrameWriter.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

// Chooses the writer for a target by walking a static table that pairs each kind with a factory
// function, and holds the helpers the concrete writers share. The first entry of the matching kind
// builds the writer; MP4 and WebM share one factory, which tells them apart by the format passed
// on. A kind without an entry throws, so the result is never null.
std::unique_ptr<vexFrameWriter> vexFrameWriter_Make(const vexFrameFormat& format) {
  struct Entry {
    vexOutputTarget::Kind nKind;
    std::unique_ptr<vexFrameWriter> (*pMake)(const vexFrameFormat&);
  };
  static const Entry kWriters[] = {
      {vexOutputTarget::kGif, vexFrameWriter_Gif},
      {vexOutputTarget::kWebp, vexFrameWriter_Webp},
      {vexOutputTarget::kLastPng, vexFrameWriter_LastPng},
      {vexOutputTarget::kPngSequence, vexFrameWriter_PngSequence},
      {vexOutputTarget::kY4m, vexFrameWriter_Y4m},
      {vexOutputTarget::kMp4, vexFrameWriter_Video},
      {vexOutputTarget::kWebm, vexFrameWriter_Video},
  };
  for (const Entry& entry : kWriters) {
    if (entry.nKind == format.target.nKind) return entry.pMake(format);
  }
  throw std::runtime_error("cannot write '" + format.target.sPath + "': no writer for its kind");
}

void vexFrameWriter_MakeParentFolders(const std::string& sFile) {
  const std::filesystem::path parent = std::filesystem::path(sFile).parent_path();
  // A bare name such as out.gif has no parent part, so there is no folder to make.
  if (parent.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) {
    throw std::runtime_error("cannot make folder '" + parent.string() + "': " + error.message());
  }
}

std::string vexFrameWriter_Size(std::uint64_t nBytes) {
  char aText[32];
  // Units are decimal and chosen before rounding: 999 gives "999 bytes", 1000 gives "1.0 kB", and
  // 999999 still counts as kB and prints "1000.0 kB".
  if (nBytes < 1000) {
    std::snprintf(aText, sizeof aText, "%llu bytes", static_cast<unsigned long long>(nBytes));
  } else if (nBytes < 1000000) {
    std::snprintf(aText, sizeof aText, "%.1f kB", static_cast<double>(nBytes) / 1e3);
  } else {
    std::snprintf(aText, sizeof aText, "%.1f MB", static_cast<double>(nBytes) / 1e6);
  }
  return aText;
}

std::string vexFrameWriter_Count(std::size_t n, const char* pWhat) {
  // Zero takes the plural, as in "0 frames".
  return std::to_string(n) + " " + pWhat + (n == 1 ? "" : "s");
}
