// Stop list parsing: strict, so that a typo in a palette script fails loudly instead of
// producing a slightly wrong gradient.
#include <cstddef>
#include <string>

#include "vexpalErrors.h"
#include "vexpalStop.h"

namespace {

// Strips spaces and tabs only, so a line break stays in the text and later fails as a bad digit.
// Blank text gives an empty string, which the callers test for.
std::string Trim(const std::string& s) {
  const std::size_t nFirst = s.find_first_not_of(" \t");
  if (nFirst == std::string::npos) return "";
  const std::size_t nLast = s.find_last_not_of(" \t");
  return s.substr(nFirst, nLast - nFirst + 1);
}

// Returns -1 for a non-hex character, so callers must check the sign before combining digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void Fail(std::size_t nStop, const std::string& sStop, const std::string& sWhy) {
  throw vexpalInputError("stop " + std::to_string(nStop) + " \"" + sStop + "\": " + sWhy);
}

// Checks run left to right and Fail throws, so only the first fault in a stop is reported.
vexpalStop ParseStop(std::size_t nStop, const std::string& sStop) {
  const std::size_t nColon = sStop.find(':');
  if (nColon == std::string::npos) Fail(nStop, sStop, "expected position:#RRGGBB");

  const std::string sPosition = Trim(sStop.substr(0, nColon));
  if (sPosition.empty()) Fail(nStop, sStop, "the position is missing");
  // Digits only, so "1e2", "+5" and "0x10" are not quietly read as something else.
  if (sPosition.find_first_not_of("0123456789") != std::string::npos)
    Fail(nStop, sStop, "position \"" + sPosition + "\" is not a whole number 0..255");
  // Past the leading zeros, more than three digits is out of range whatever they are; checking
  // that first keeps the conversion from overflowing.
  const std::size_t nSignificant = sPosition.find_first_not_of('0');
  // "007" becomes "7"; "000" has no significant digit and becomes "0".
  const std::string sDigits =
      nSignificant == std::string::npos ? "0" : sPosition.substr(nSignificant);
  vexpalStop stop;
  // "1000" has four digits and becomes 256, which the next check rejects without std::stoi seeing
  // it.
  stop.nPosition = sDigits.size() > 3 ? 256 : std::stoi(sDigits);
  if (stop.nPosition > 255) Fail(nStop, sStop, "position " + sPosition + " is outside 0..255");

  std::string sColour = Trim(sStop.substr(nColon + 1));
  // The '#' is optional and only one is removed.
  if (!sColour.empty() && sColour[0] == '#') sColour.erase(0, 1);
  if (sColour.size() != 6 && sColour.size() != 8)
    Fail(nStop, sStop, "colour must be #RRGGBB or #RRGGBBAA");
  // Six digits fill only the first three bytes, so alpha keeps 255.
  unsigned char aBytes[4] = {0, 0, 0, 255};
  // The length is 6 or 8 here, so n + 1 stays inside the string. "c0" gives 12 * 16 + 0 = 192.
  for (std::size_t n = 0; n < sColour.size(); n += 2) {
    const int nHigh = HexDigit(sColour[n]);
    const int nLow = HexDigit(sColour[n + 1]);
    if (nHigh < 0 || nLow < 0) Fail(nStop, sStop, "colour has a character that is not hex");
    aBytes[n / 2] = static_cast<unsigned char>(nHigh * 16 + nLow);
  }
  stop.colour = {aBytes[0], aBytes[1], aBytes[2], aBytes[3]};
  // Records that alpha was written, not that it matters: "#ffffffff" sets it although the colour
  // is opaque.
  stop.bHasAlpha = sColour.size() == 8;
  return stop;
}

}  // namespace

std::vector<vexpalStop> vexpalParseStops(const std::string& sText) {
  if (Trim(sText).empty()) throw vexpalInputError("the stop list is empty");

  std::vector<vexpalStop> aStops;
  std::size_t nStart = 0;
  for (std::size_t nStop = 1;; ++nStop) {
    const std::size_t nComma = sText.find(',', nStart);
    const std::string sStop = Trim(
        sText.substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart));
    // After a trailing comma nStart equals the text's length, where substr still gives an empty
    // string, so that stop is caught here.
    if (sStop.empty()) Fail(nStop, sStop, "empty stop (two commas in a row, or one at an end)");
    const vexpalStop stop = ParseStop(nStop, sStop);

    if (!aStops.empty()) {
      const int nPrevious = aStops.back().nPosition;
      if (stop.nPosition < nPrevious)
        Fail(nStop, sStop,
             "position " + std::to_string(stop.nPosition) + " comes after " +
                 std::to_string(nPrevious) + "; positions must not decrease");
      // Two stops may share a position to make a hard edge, as in 0,128,128,255. Positions never
      // decrease, so comparing with the last two finds any third.
      if (aStops.size() >= 2 && stop.nPosition == nPrevious &&
          aStops[aStops.size() - 2].nPosition == nPrevious)
        Fail(nStop, sStop, "position " + std::to_string(stop.nPosition) + " is given a third time");
    }
    aStops.push_back(stop);

    if (nComma == std::string::npos) break;
    nStart = nComma + 1;
  }

  // vexpalInterpolate relies on this: entries before a later first stop would get a negative
  // offset.
  if (aStops.front().nPosition != 0)
    throw vexpalInputError("the first stop is at " + std::to_string(aStops.front().nPosition) +
                           "; the stops must cover 0 and 255");
  // A lone stop at 0 passes the check above and fails here.
  if (aStops.back().nPosition != 255)
    throw vexpalInputError("the last stop is at " + std::to_string(aStops.back().nPosition) +
                           "; the stops must cover 0 and 255");
  return aStops;
}

// Goes by the digits given, so one eight-digit colour is enough.
bool vexpalAnyAlpha(const std::vector<vexpalStop>& aStops) {
  for (const vexpalStop& stop : aStops)
    if (stop.bHasAlpha) return true;
  return false;
}
