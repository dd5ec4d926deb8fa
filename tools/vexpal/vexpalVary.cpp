// Hue turns and dimming of stop colours. They act on the stops, not on the finished row, so a
// varied row is still an exact linear blend between its (changed) stops.
#include "vexpalVary.h"

#include <algorithm>
#include <cmath>

#include "vexpalErrors.h"

namespace {

std::uint8_t ToByte(double f) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0, 255.0)));
}

}  // namespace

vexpalVary vexpalParseVary(const std::string& sName) {
  if (sName == "cycle") return vexpalVary::kCycle;
  if (sName == "hue") return vexpalVary::kHue;
  if (sName == "dim") return vexpalVary::kDim;
  throw vexpalInputError("--vary \"" + sName + "\": expected cycle, hue or dim");
}

double vexpalDefaultStep(vexpalVary eVary, int nCycles) {
  if (nCycles < 1) nCycles = 1;
  switch (eVary) {
    case vexpalVary::kHue:
      return 360.0 / nCycles;
    case vexpalVary::kDim:
      return 1.0 / nCycles;
    case vexpalVary::kCycle:
      break;
  }
  return 0.0;
}

std::vector<vexpalStop> vexpalVaryStops(const std::vector<vexpalStop>& aStops, vexpalVary eVary,
                                        double fStep, int nCycle) {
  std::vector<vexpalStop> aVaried = aStops;
  if (nCycle == 0 || eVary == vexpalVary::kCycle) return aVaried;
  for (vexpalStop& stop : aVaried) {
    if (eVary == vexpalVary::kHue)
      stop.colour = vexpalRotateHue(stop.colour, fStep * nCycle);
    else
      stop.colour = vexpalScaleBrightness(stop.colour, std::max(0.0, 1.0 - fStep * nCycle));
  }
  return aVaried;
}

vexpalColour vexpalRotateHue(const vexpalColour& colour, double fDegrees) {
  const int nMax = std::max({colour.r, colour.g, colour.b});
  const int nMin = std::min({colour.r, colour.g, colour.b});
  const double fChroma = nMax - nMin;
  if (fChroma == 0.0) return colour;

  // Hue in sixths of a turn, 0 <= fHue < 6.
  double fHue;
  if (nMax == colour.r)
    fHue = (colour.g - colour.b) / fChroma;
  else if (nMax == colour.g)
    fHue = 2.0 + (colour.b - colour.r) / fChroma;
  else
    fHue = 4.0 + (colour.r - colour.g) / fChroma;
  fHue = std::fmod(fHue + fDegrees / 60.0, 6.0);
  if (fHue < 0.0) fHue += 6.0;

  // The middle channel's distance above the minimum; the other two sit at the maximum and the
  // minimum, which a hue turn leaves unchanged.
  const double fMiddle = nMin + fChroma * (1.0 - std::fabs(std::fmod(fHue, 2.0) - 1.0));
  double r = nMin, g = nMin, b = nMin;
  switch (static_cast<int>(fHue)) {
    case 0:
      r = nMax;
      g = fMiddle;
      break;
    case 1:
      r = fMiddle;
      g = nMax;
      break;
    case 2:
      g = nMax;
      b = fMiddle;
      break;
    case 3:
      g = fMiddle;
      b = nMax;
      break;
    case 4:
      r = fMiddle;
      b = nMax;
      break;
    default:
      r = nMax;
      b = fMiddle;
      break;
  }
  return {ToByte(r), ToByte(g), ToByte(b), colour.a};
}

vexpalColour vexpalScaleBrightness(const vexpalColour& colour, double fFactor) {
  return {ToByte(colour.r * fFactor), ToByte(colour.g * fFactor), ToByte(colour.b * fFactor),
          colour.a};
}
