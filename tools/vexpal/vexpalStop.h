// Colour stops: the text form "position:#RRGGBB[AA],..." that describes one palette row.
#pragma once

#include <string>
#include <vector>

#include "vexpalColour.h"

struct vexpalStop {
  int nPosition = 0;  // palette entry 0..255
  vexpalColour colour;
  bool bHasAlpha = false;  // written as #RRGGBBAA; a 6-digit colour is opaque
};

// Parses a comma-separated stop list such as "0:#000000,96:#c02000,255:#ffffff".
//   - each stop is a decimal position 0..255, ':', and 6 or 8 hex digits (any case), the '#'
//     optional; spaces around stops and around ':' are allowed;
//   - positions must not decrease, the first must be 0 and the last 255;
//   - a position may appear twice to make a hard edge: the entry at it and those after it
//     follow the second stop, the entries before it blend towards the first.
// Throws vexpalInputError with a one-line reason naming the offending stop.
std::vector<vexpalStop> vexpalParseStops(const std::string& sText);

// True when any stop was written with an alpha byte.
bool vexpalAnyAlpha(const std::vector<vexpalStop>& aStops);
