// The scene registry behind --scene.
#include "vexScene.h"

// Lists the names that vexScene_Make turns into scenes, so a new scene needs an entry in both;
// other names give null.
const std::vector<std::string>& vexScene_Names() {
  static const std::vector<std::string> kNames = {"quad", "cube", "tunnel"};
  return kNames;
}

std::unique_ptr<vexScene> vexScene_Make(const std::string& sName) {
  if (sName == "quad") return vexScene_MakeQuad();
  if (sName == "cube") return vexScene_MakeCube();
  if (sName == "tunnel") return vexScene_MakeTunnel();
  return nullptr;
}
