// Parameter texts whose numbers once read differently by build or FPU mode, or raised an FP
// exception in Create, with what every build must make of them. The Windows test host runs each
// under every FPU mode of vexWinFpuModes with the exceptions unmasked; the Linux test
// (tests/effects/test_effect_fpu_modes.cpp) runs the same table, so both hold the same answers.
// Plain C++ with the C library only, like vexWinCheck.h.
#pragma once

// Each text is "width = 8", "height = 8", the case's lines, then "PaletteFromFile =
// plasma.bmp 1" (examples/plasma.bmp); a case's own PaletteFromFile line comes first and wins.
static const char kVexNumberPrefix[] = "width = 8\nheight = 8\n";
static const char kVexNumberSuffix[] = "\nPaletteFromFile = plasma.bmp 1\n";

// After Create, PrepareForRender runs at host times k / 20 for k = 0 .. kVexNumberCalls - 1
// (k = 0 at time 0, as created); an update is a call after which the texture's serial moved.
static const int kVexNumberCalls = 21;
inline float vexNumberCallTime(int k) { return static_cast<float>(k) / 20.0f; }

struct vexNumberCase {
  const char* pLines;
  bool bCreates;  // false: Create returns E_FAIL
  int nUpdates;   // in the kVexNumberCalls calls
  int nLevels;    // of the 8 x 8 texture: 1, or 4 with a mip chain
};

// At 21 calls 1/20 apart, speed 40 (an interval of 0.05) updates 14 times and the float just
// below 40 (39.999996) 13 times: 39.9999999 read as the nearest float, 40, gives 14, and read
// through a double stored under round-toward-zero (the old msvc-i686 build) 13.
static const vexNumberCase kVexNumberCases[] = {
    {"speed = 39.9999999", true, 14, 1},
    {"speed = 40", true, 14, 1},
    {"speed = 39.999996", true, 13, 1},
    {"speed = 40.000001", true, 14, 1},
    {"speed = 4e1", true, 14, 1},
    {"speed = 4d1", true, 14, 1},  // msvcrt's atof takes 'd' or 'D' before an exponent too
    {"speed = 0.4E+2", true, 14, 1},
    {"speed = \t+.4e2x", true, 14, 1},
    // Hexadecimal and the words read as 0, as msvcrt reads them: speed 0 never updates.
    {"speed = 0x28", true, 0, 1},
    {"speed = inf", true, 0, 1},
    {"speed = -inf", true, 0, 1},
    {"speed = infinity", true, 0, 1},
    {"speed = nan", true, 0, 1},
    {"speed = NAN(123)", true, 0, 1},
    {"speed = 0", true, 0, 1},
    {"speed = -0", true, 0, 1},
    // Beyond the largest float: infinity, an interval of 0, an update whenever time moves on.
    {"speed = 1e39", true, 20, 1},
    {"speed = -1e39", true, 20, 1},
    {"speed = 1e400", true, 20, 1},
    {"speed = 1e99999999999999999999", true, 20, 1},
    {"speed = 3.4028236e38", true, 20, 1},  // rounds up to infinity
    {"speed = 3.4028235e38", true, 20, 1},  // the largest float: a subnormal interval
    {"speed = 1.7014118e38", true, 20, 1},  // 2^127: an interval of the smallest normal
    {"speed = 1.1754944e-38", true, 0, 1},  // the smallest normal float: an interval of 2^127
    // Subnormal speeds: below about 5.9e-39, 2 / speed overflows to an infinite interval (no
    // update), or to minus infinity (an update at every call, even at time 0); above, the
    // interval is finite but beyond 1.7e38.
    {"speed = 1e-40", true, 0, 1},
    {"speed = -1e-40", true, 21, 1},
    {"speed = 1e-45", true, 0, 1},
    {"speed = -1e-45", true, 21, 1},
    {"speed = 1.1754942e-38", true, 0, 1},
    {"speed = -1.1754942e-38", true, 21, 1},
    {"speed = 1e-46", true, 0, 1},   // below half the smallest subnormal: 0
    {"speed = -1e-46", true, 0, 1},  // -0
    {"speed = 1e-99999999999", true, 0, 1},
    {"speed = -4", true, 21, 1},
    {"speed = 2.5", true, 1, 1},
    // Integers beyond 32 bits are held at INT_MAX / INT_MIN, never wrapped round.
    {"mipmaps = 4294967296", true, 20, 4},
    {"mipmaps = -4294967296", true, 20, 4},
    {"mipmaps = 0", true, 20, 1},
    {"PaletteFromFile = plasma.bmp 4294967297", false, 0, 0},
    {"PaletteFromFile = plasma.bmp 1", true, 20, 1},
};
static const int kVexNumberCaseCount = sizeof kVexNumberCases / sizeof kVexNumberCases[0];

// The FPU modes Create runs in: the x87 control word's rounding and precision, with the same
// rounding in MXCSR, and MXCSR's flush-to-zero and denormals-are-zero. Values as the hardware
// holds them: x87 rounding in control-word bits 10-11, precision in bits 8-9; MXCSR rounding in
// bits 13-14, FTZ bit 15, DAZ bit 6.
struct vexFpuMode {
  const char* pName;
  unsigned nRounding;   // 0 nearest, 1 down, 2 up, 3 toward zero
  unsigned nPrecision;  // 0 24-bit, 2 53-bit, 3 64-bit
  bool bFlushDenormals;
};

static const vexFpuMode kVexFpuModes[] = {
    {"nearest, 24-bit", 0, 0, false},
    {"down, 24-bit", 1, 0, false},
    {"up, 24-bit", 2, 0, false},
    {"toward zero, 24-bit", 3, 0, false},
    {"nearest, 53-bit", 0, 2, false},
    {"down, 53-bit", 1, 2, false},
    {"up, 53-bit", 2, 2, false},
    {"toward zero, 53-bit", 3, 2, false},
    {"nearest, 64-bit", 0, 3, false},
    {"down, 64-bit", 1, 3, false},
    {"up, 64-bit", 2, 3, false},
    {"toward zero, 64-bit", 3, 3, false},
    {"nearest, 24-bit, FTZ+DAZ", 0, 0, true},
    {"toward zero, 24-bit, FTZ+DAZ", 3, 0, true},
};
static const int kVexFpuModeCount = sizeof kVexFpuModes / sizeof kVexFpuModes[0];

// Exceptions unmasked around Create: invalid, denormal operand, division by zero, overflow and
// underflow. Inexact (precision) stays masked: nearly every float operation raises it, it marks
// no error, and hosts do not unmask it. x87 mask bits 0-5 and MXCSR mask bits 7-12 run in the
// same order: invalid, denormal, zero-divide, overflow, underflow, precision.
static const unsigned kVexX87Unmasked = 0x1Fu;      // IM DM ZM OM UM
static const unsigned kVexMxcsrUnmasked = 0x0F80u;  // IM DM ZM OM UM

// The x87 control word and MXCSR for a mode, from the values in force before, with
// exceptions unmasked.
inline unsigned vexX87ControlWord(unsigned nBefore, const vexFpuMode& mode) {
  return (nBefore & ~0x0F3Fu) | (mode.nRounding << 10) | (mode.nPrecision << 8) |
         (0x3Fu & ~kVexX87Unmasked);
}
inline unsigned vexMxcsr(unsigned nBefore, const vexFpuMode& mode) {
  return (nBefore & ~0xFFFFu) | (mode.nRounding << 13) | (mode.bFlushDenormals ? 0x8040u : 0u) |
         (0x1F80u & ~kVexMxcsrUnmasked);
}
