// vexPaths: where vexhost finds what it was built with: its own folder, the bundled example
// parameter file and the default module.
#pragma once

#include <string>
#include <vector>

// The folder holding the running executable ("." when the system cannot tell).
std::string vexPaths_ExecutableFolder();
// Where the bundled examples/plasma.params may be, in the order they are tried: the source
// tree vexhost was built from, then ../share/vexPlasma/examples and examples/ next to the
// executable, then the executable's own folder.
std::vector<std::string> vexPaths_DefaultParamsCandidates();
// The first candidate that exists, or "" when none does.
std::string vexPaths_DefaultParams();
// The default module next to the executable: effPlasma.so, on Windows effPlasma.dll.
std::string vexPaths_DefaultModule();
const char* vexPaths_DefaultModuleName();
