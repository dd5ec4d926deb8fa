// Built-in stop lists, so a usable palette needs no colour typing.
#pragma once

#include <string>
#include <vector>

struct vexpalPreset {
  const char* pName;
  const char* pDescription;
  const char* pStops;  // in --stops syntax
};

// Every preset, in the order --help lists them.
const std::vector<vexpalPreset>& vexpalPresets();
// The preset called sName, or null.
const vexpalPreset* vexpalFindPreset(const std::string& sName);
