// vexHost_Run: one whole run of vexhost, from reading the parameter file to the leak report.
#pragma once

#include "vexHostOptions.h"

// Loads the module, configures one effect, renders every frame, shuts down in the order a
// host must (effect, device, module) and reports leaks. Returns the exit code; each failure
// has printed one line on standard error.
int vexHost_Run(const vexHostOptions& options);
