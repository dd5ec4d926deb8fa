// The presets. The plasma picks entries from a sum of four waves, so the middle of a palette
// shows most and the ends only at peaks and troughs; the lists put their detail there.
#include "vexpalPresets.h"

const std::vector<vexpalPreset>& vexpalPresets() {
  static const std::vector<vexpalPreset> aPresets = {
      {"fire", "black through red and orange to white",
       "0:#000000,64:#400000,112:#c02000,150:#ff7000,190:#ffd040,255:#ffffff"},
      {"ocean", "deep blue through turquoise to foam",
       "0:#000818,70:#00205a,115:#0060a0,150:#20a0c8,190:#80e0f0,255:#ffffff"},
      {"rainbow", "the colour wheel once round, red at both ends",
       "0:#ff0000,43:#ffff00,85:#00ff00,128:#00ffff,170:#0000ff,213:#ff00ff,255:#ff0000"},
      {"ghost", "see-through blue wisps with opaque white crests (needs .tga)",
       "0:#0020ff00,90:#0040ff00,118:#40c0ffa0,128:#ffffffff,"
       "138:#40c0ffa0,166:#0040ff00,255:#0040ff00"},
      {"grey", "black to white", "0:#000000,255:#ffffff"},
  };
  return aPresets;
}

const vexpalPreset* vexpalFindPreset(const std::string& sName) {
  for (const vexpalPreset& preset : vexpalPresets())
    if (sName == preset.pName) return &preset;
  return nullptr;
}
