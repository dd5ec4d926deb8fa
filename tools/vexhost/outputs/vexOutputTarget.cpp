// Output name parsing. The pattern is read here rather than handed to printf, so a name can
// never smuggle in another conversion.
#include "vexOutputTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "vexOpenFlags.h"

// Turns an output name into a description of what to write, builds the file names from it, and
// tests that the place can be written. Parse splits the name around its frame number and picks the
// kind by suffix; FileFor joins the pieces again around a given number, and Check uses FileFor to
// get the name it tries. Parse therefore comes first, and the other two rely on the fields it
// filled in. The suffix comparison goes through unsigned char because tolower is undefined for
// negative char values.
bool vexText_EndsWithNoCase(const std::string& sText, const std::string& sEnd) {
  if (sText.size() < sEnd.size()) return false;
  for (std::size_t i = 0; i < sEnd.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(sText[sText.size() - sEnd.size() + i]);
    const unsigned char e = static_cast<unsigned char>(sEnd[i]);
    if (std::tolower(c) != std::tolower(e)) return false;
  }
  return true;
}

// One pass over the name collects literal text in sText; a number conversion moves what was
// gathered so far into sPath and starts sText afresh for the suffix. "a%%b%04d.png" gives sPath
// "a%b", nDigits 4, bZeroPad true and sSuffix ".png". *pTarget is assigned only on success and
// then as a whole, so fields a caller set beforehand, such as nQuality, fall back to their
// defaults.
bool vexOutputTarget_Parse(const std::string& sName, vexOutputTarget* pTarget,
                           std::string* pError) {
  vexOutputTarget target;
  if (sName == "-") {
    target.nKind = vexOutputTarget::kY4m;
    target.sPath = sName;
    *pTarget = target;
    return true;
  }
  std::string sText;  // text so far with %% resolved
  bool bNumber = false;
  for (std::size_t i = 0; i < sName.size(); ++i) {
    if (sName[i] != '%') {
      sText += sName[i];
      continue;
    }
    std::size_t j = i + 1;
    if (j < sName.size() && sName[j] == '%') {
      sText += '%';
      // Steps onto the second percent sign, which the loop's own increment then passes.
      i = j;
      continue;
    }
    bool bZero = false;
    if (j < sName.size() && sName[j] == '0') {
      bZero = true;
      ++j;
    }
    int nDigits = 0;
    const std::size_t nWidthStart = j;
    // Takes at most one digit, so "%12d" stops at the 2 and is refused below.
    while (j < sName.size() && std::isdigit(static_cast<unsigned char>(sName[j])) &&
           j - nWidthStart < 1) {
      nDigits = sName[j] - '0';
      ++j;
    }
    // bNumber is still set from an earlier conversion here, which is how a second %d is refused.
    if (j >= sName.size() || sName[j] != 'd' || bNumber) {
      *pError = "output name '" + sName +
                "' may hold one %d (or %4d, %04d) for the frame number and %% for a percent sign";
      return false;
    }
    bNumber = true;
    target.sPath = sText;
    target.nDigits = nDigits;
    target.bZeroPad = bZero;
    sText.clear();
    i = j;
  }
  if (bNumber) {
    target.nKind = vexOutputTarget::kPngSequence;
    target.sSuffix = sText;
    if (!vexText_EndsWithNoCase(target.sSuffix, ".png")) {
      *pError = "output name '" + sName + "' with a frame number must end in .png";
      return false;
    }
  } else {
    target.sPath = sText;
    struct Suffix {
      const char* pSuffix;
      vexOutputTarget::Kind nKind;
    };
    static const Suffix kSuffixes[] = {
        {".gif", vexOutputTarget::kGif},   {".png", vexOutputTarget::kLastPng},
        {".webp", vexOutputTarget::kWebp}, {".y4m", vexOutputTarget::kY4m},
        {".mp4", vexOutputTarget::kMp4},   {".webm", vexOutputTarget::kWebm}};
    bool bKnown = false;
    // No two of the suffixes can end the same name, so the order of the table does not matter.
    for (const Suffix& suffix : kSuffixes) {
      if (vexText_EndsWithNoCase(sText, suffix.pSuffix)) {
        target.nKind = suffix.nKind;
        bKnown = true;
      }
    }
    if (!bKnown) {
      *pError = "output name '" + sName +
                "' must end in .gif, .png, .webp, .y4m, .mp4 or .webm, hold a %d, or be - (Y4M "
                "on standard output)";
      return false;
    }
  }
  *pTarget = target;
  return true;
}

// The width is a minimum: frame 7 under %04d gives "0007", while 12345 keeps all its digits.
std::string vexOutputTarget_FileFor(const vexOutputTarget& target, int nFrame) {
  if (target.nKind != vexOutputTarget::kPngSequence) return target.sPath;
  std::string sNumber = std::to_string(nFrame);
  const std::size_t nWidth = static_cast<std::size_t>(target.nDigits);
  if (sNumber.size() < nWidth) {
    const std::size_t nPad = nWidth - sNumber.size();
    // printf puts zero padding after a minus sign and space padding before it.
    if (target.bZeroPad && nFrame < 0) {
      // Position 1 is just after the sign: -5 at width 4 becomes "-005".
      sNumber.insert(1, nPad, '0');
    } else {
      sNumber.insert(0, nPad, target.bZeroPad ? '0' : ' ');
    }
  }
  return target.sPath + sNumber + target.sSuffix;
}

bool vexOutputTarget_Check(const vexOutputTarget& target, std::string* pError) {
  if (target.sPath == "-") return true;
  const std::string sFile = vexOutputTarget_FileFor(target, 1);
  const std::filesystem::path parent = std::filesystem::path(sFile).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
      *pError = "cannot make folder '" + parent.string() + "': " + error.message();
      return false;
    }
  }
  // Opened without truncating, so that an existing file keeps its content until the run
  // replaces it; one made only for the test is removed again. Non-blocking, so that a FIFO
  // with no reader does not stop the run here.
  const int nFile = open(sFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
  // O_EXCL makes success mean that this call created the file, so the unlink cannot remove one
  // that was there before.
  if (nFile >= 0) {
    close(nFile);
    unlink(sFile.c_str());
    return true;
  }
  if (errno == EEXIST) {
    // Without O_CREAT or O_TRUNC this only asks for write permission. If it fails, errno is from
    // this open, and the message below reports that rather than EEXIST.
    const int nExisting = open(sFile.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (nExisting >= 0) {
      close(nExisting);
      return true;
    }
  }
  *pError = "cannot write '" + sFile + "': " + std::strerror(errno);
  return false;
}
