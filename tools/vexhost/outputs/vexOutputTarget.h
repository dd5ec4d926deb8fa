// vexOutputTarget: what the -o name asks for (an animated GIF or WebP, the last frame as PNG,
// one PNG per frame from a %d pattern, a raw Y4M video stream, or an MP4 or WebM video),
// decided before anything is rendered.
#pragma once

#include <string>

struct vexOutputTarget {
  enum Kind { kGif, kLastPng, kPngSequence, kWebp, kY4m, kMp4, kWebm };
  Kind nKind = kGif;
  std::string sPath;      // the file ("-" for standard output); kPngSequence: the text before
                          // the number
  std::string sSuffix;    // kPngSequence: the text after the number
  int nDigits = 0;        // kPngSequence: minimum width of the number
  bool bZeroPad = false;  // kPngSequence: pad with zeros rather than spaces
  int nQuality = -1;      // kWebp: -1 lossless, else lossy at 0 .. 100 (--quality); kMp4,
                          // kWebm: -1 the default, else 0 .. 100 (vexVideoWriter::Crf)

  // --scale: the size of the frames in the output; 0 for the render target's own.
  unsigned nScaleWidth = 0;
  unsigned nScaleHeight = 0;
};

// Classifies a name: "-" is a Y4M stream on standard output; "%%" is a literal percent sign and
// one "%d", "%Nd" or "%0Nd" (N up to 9) makes a sequence of PNG files; without one the name
// must end in .gif, .png, .webp, .y4m, .mp4 or .webm (any case). False with a message in
// *pError otherwise.
bool vexOutputTarget_Parse(const std::string& sName, vexOutputTarget* pTarget, std::string* pError);
// Whether the output can be written, before anything is rendered: makes the folders it goes
// into and checks that its (first) file can be created there, leaving no file behind that
// was not there before. False with a message naming the path in *pError.
bool vexOutputTarget_Check(const vexOutputTarget& target, std::string* pError);
// True when sText ends in sEnd, ASCII letters compared without regard to case.
bool vexText_EndsWithNoCase(const std::string& sText, const std::string& sEnd);
// The file name of a frame of a sequence (frames count from 1), or the one file otherwise.
std::string vexOutputTarget_FileFor(const vexOutputTarget& target, int nFrame);
