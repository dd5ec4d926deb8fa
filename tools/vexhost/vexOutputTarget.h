// vexOutputTarget: what the -o name asks for (an animated GIF, the last frame as PNG, or one
// PNG per frame from a %d pattern), decided before anything is rendered.
#pragma once

#include <string>

struct vexOutputTarget {
  enum Kind { kGif, kLastPng, kPngSequence };
  Kind nKind = kGif;
  std::string sPath;      // kGif, kLastPng: the file; kPngSequence: the text before the number
  std::string sSuffix;    // kPngSequence: the text after the number
  int nDigits = 0;        // kPngSequence: minimum width of the number
  bool bZeroPad = false;  // kPngSequence: pad with zeros rather than spaces
};

// Classifies a name: "%%" is a literal percent sign and one "%d", "%Nd" or "%0Nd" (N up to 9)
// makes a sequence of PNG files; without one the name must end in .gif or .png (any case).
// False with a message in *pError otherwise.
bool vexOutputTarget_Parse(const std::string& sName, vexOutputTarget* pTarget, std::string* pError);
// The file name of a frame of a sequence (frames count from 1), or the one file otherwise.
std::string vexOutputTarget_FileFor(const vexOutputTarget& target, int nFrame);
