// The rows of a palette file from the stop lists given on the command line.
#pragma once

#include <vector>

#include "vexpalColour.h"
#include "vexpalStop.h"
#include "vexpalVary.h"

// nRows rows, top row (palette 1) first. Row r uses list r mod aLists.size(); the lists are
// used as given the first time round, and the k-th time round (k = r / aLists.size()) they are
// varied by eVary with the step applied k times. Expects 1 <= aLists.size() <= nRows.
std::vector<vexpalRow> vexpalBuildRows(const std::vector<std::vector<vexpalStop>>& aLists,
                                       int nRows, vexpalVary eVary, double fStep);
