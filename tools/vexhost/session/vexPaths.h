// vexPaths: where vexhost finds what it was built with: its own folder, the bundled example
// parameter file and the default module.
#pragma once

#include <string>
#include <vector>

// The folder holding the running executable ("." when the system cannot tell).
std::string vexPaths_ExecutableFolder();
// Where the bundled examples/plasma.params may be, in the order they are tried: the installed
// prefix's share/vexPlasma/examples, examples/ next to the executable or two folders up
// (ARCH/bin/ of the Windows archive), the executable's own folder, and last the source tree
// vexhost was built from.
std::vector<std::string> vexPaths_DefaultParamsCandidates();
// The first candidate that exists, or "" when none does.
std::string vexPaths_DefaultParams();
// The default module: effPlasma.so next to the executable, or in ../lib/vexPlasma/ of an
// installed prefix when there is none next to it; on Windows effPlasma.dll next to it.
std::string vexPaths_DefaultModule();
const char* vexPaths_DefaultModuleName();
