// Row assembly: which stop list and which variant each row of the file gets.
#include "vexpalBuildRows.h"

#include "vexpalInterpolate.h"

std::vector<vexpalRow> vexpalBuildRows(const std::vector<std::vector<vexpalStop>>& aLists,
                                       int nRows, vexpalVary eVary, double fStep) {
  std::vector<vexpalRow> aRows;
  aRows.reserve(static_cast<std::size_t>(nRows));
  const int nLists = static_cast<int>(aLists.size());
  for (int nRow = 0; nRow < nRows; ++nRow) {
    const std::vector<vexpalStop>& aStops = aLists[static_cast<std::size_t>(nRow % nLists)];
    aRows.push_back(vexpalInterpolate(vexpalVaryStops(aStops, eVary, fStep, nRow / nLists)));
  }
  return aRows;
}
