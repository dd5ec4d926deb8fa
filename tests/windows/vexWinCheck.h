// What the Windows test host and the Linux reference writer agree on: the examples, the frames
// and host times they run, how a frame draws, and the hash of a texture level. Plain C++ with
// the C library only, so the host builds for both Windows C++ ABIs.
#pragma once

#include <stddef.h>

// The bundled examples, by the name of their parameter file (examples/NAME.params).
static const char* const kVexWinExamples[] = {"plasma", "fire", "ocean", "ghost", "mipmapped"};
static const int kVexWinExampleCount = sizeof kVexWinExamples / sizeof kVexWinExamples[0];

// Frames 0 .. kVexWinFrames run at host time frame / kVexWinFps, computed in single precision
// as here (frame 0 at time 0 shows the texture as created, before any update).
static const int kVexWinFrames = 60;
static const float kVexWinFps = 50.0f;
inline float vexWinFrameTime(int nFrame) { return static_cast<float>(nFrame) / kVexWinFps; }

// Even frames draw the quad as 6 vertices (Draw(0, 6, 0, 0)), odd frames as 4 vertices and 6
// indices (Draw(0, 4, 0, 6)).
inline bool vexWinFrameIsIndexed(int nFrame) { return (nFrame & 1) != 0; }

// FNV-1a, 64 bits, over a level's rows top to bottom, nWidth * 4 bytes of each (a pitch's
// padding is not hashed).
inline unsigned long long vexWinHashLevel(const void* pTop, long nPitch, unsigned nWidth,
                                          unsigned nHeight) {
  unsigned long long nHash = 14695981039346656037ull;
  const unsigned char* pRow = static_cast<const unsigned char*>(pTop);
  for (unsigned y = 0; y < nHeight; ++y, pRow += nPitch) {
    for (size_t i = 0; i < static_cast<size_t>(nWidth) * 4u; ++i) {
      nHash ^= pRow[i];
      nHash *= 1099511628211ull;
    }
  }
  return nHash;
}

// The reference file has one line per example, frame and texture level, in that order:
//   EXAMPLE FRAME LEVEL WIDTH HEIGHT HASH
// with HASH as 16 lower-case hex digits (printf "%016llx"), the texture as it is after that
// frame's PrepareForRender.
