// A palette row from its stops.
#pragma once

#include <vector>

#include "vexpalColour.h"
#include "vexpalStop.h"

// Each entry between two stops is the linear blend of their red, green, blue and alpha,
// rounded to nearest with halves going up; an entry at a stop takes that stop's colour (the
// second one at a hard edge). aStops must be as vexpalParseStops returns them.
vexpalRow vexpalInterpolate(const std::vector<vexpalStop>& aStops);
