// The literal oracle lives in tests/support; this forward stays only while the benchmarks
// still look for it in this folder.
#pragma once

#include "../support/vexLiteralPlasma.h"
