// Why a palette file was refused: the check that failed and the values it saw, and the one
// line of text that says so.
#pragma once

#include <windows.h>

#include "vexBoundedText.h"

// In the order the checks run; each reader stops at the first that fails.
enum class vexPaletteFault {
  kNone,
  kNoName,         // null or empty name
  kNameTooLong,    // nValue: the limit
  kNotBmpOrTga,    // the name does not end in .bmp or .tga
  kCannotOpen,     // the host's file layer could not open it
  kReadFailed,     // the host's file layer failed a read
  kShortHeader,    // nValue: the header's size
  kIndexBelowOne,  // nValue: the index asked for
  kIndexPastRows,  // nValue: the index asked for, nExpected: the file's rows
  kTopDown,        // BMP rows stored top-down; nValue: the (negative) height
  kInfoHeader,     // BMP; nValue: the info header's size, nExpected: 40
  kBitCount,       // BMP; nValue: bits per pixel, nExpected: 24
  kCompressed,     // BMP; nValue: the compression
  kImageType,      // TGA; nValue: the image type, nExpected: 2
  kColourMap,      // TGA; nValue: the colour map type
  kDepth,          // TGA; nValue: bits per pixel
  kWidth,          // nValue: the width, nExpected: 256
  kTooLarge,       // nValue: the rows whose bytes do not fit in 32 bits
  kNoSize,         // the host's file layer could not give the size
  kShortRows,      // nValue: the file's size, nExpected: the bytes it would need
  kShortRead,      // the size sufficed, but the read of the rows came up short
  kNoMemory,       // nValue: the bytes asked for
};

// Values are 32-bit, signed (indices, heights) or not (sizes), so a long long holds either.
struct vexPaletteFailure {
  vexPaletteFault nFault;
  long long nValue;
  long long nExpected;
};

// Records a failure when pFailure is not null; always 0, the readers' failure result.
int vexPaletteFailure_Set(vexPaletteFailure* pFailure, vexPaletteFault nFault, long long nValue = 0,
                          long long nExpected = 0);
// One line for a failure to read pFileName (as the caller wrote it): "palette file 'NAME':
// WHAT". Nothing is added for kNone.
void vexPaletteFailure_Describe(const vexPaletteFailure& failure, const char* pFileName,
                                vexBoundedText* pText);
