// Colour variants for the rows that repeat a stop list: the same gradient turned round the
// colour wheel or darkened, so one list can fill a file with related palettes.
#pragma once

#include <string>
#include <vector>

#include "vexpalColour.h"
#include "vexpalStop.h"

enum class vexpalVary {
  kCycle,  // repeat the lists unchanged
  kHue,    // turn every stop's hue by the step (degrees) per repetition
  kDim,    // scale every stop's red, green and blue by 1 - step per repetition
};

// "cycle", "hue" or "dim"; throws vexpalInputError for anything else.
vexpalVary vexpalParseVary(const std::string& sName);

// The step used when none is given, spreading nCycles repetitions evenly: a full turn of the
// colour wheel for kHue, brightness down to 1 / nCycles for kDim, 0 for kCycle.
double vexpalDefaultStep(vexpalVary eVary, int nCycles);

// The stops of repetition nCycle (0 = the list as given) with the step applied nCycle times.
std::vector<vexpalStop> vexpalVaryStops(const std::vector<vexpalStop>& aStops, vexpalVary eVary,
                                        double fStep, int nCycle);

// Turns the hue by fDegrees in HSV, keeping value, saturation and alpha; greys stay as they are.
vexpalColour vexpalRotateHue(const vexpalColour& colour, double fDegrees);
// Red, green and blue times fFactor (clamped to 0..255), rounded to nearest; alpha is kept.
vexpalColour vexpalScaleBrightness(const vexpalColour& colour, double fFactor);
