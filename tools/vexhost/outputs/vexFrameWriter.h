// vexFrameWriter: one output format as vexFrameOutput drives it: GIF, WebP, the last frame as
// PNG, a PNG sequence, Y4M, MP4 or WebM. vexFrameOutput keeps the workers, the order of the
// frames and the buffers; a writer only says how its frames go through them and makes its
// file of them. The writer for a target comes from one table (vexFrameWriter_Make).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexOutputTarget.h"

// What every writer is made from.
struct vexFrameFormat {
  vexOutputTarget target;
  unsigned nWidth = 0;  // the frames as drawn
  unsigned nHeight = 0;
  unsigned nOutWidth = 0;  // the file's frames: nWidth x nHeight unless scaled (--scale)
  unsigned nOutHeight = 0;
  double fFramesPerSecond = 1.0;
};

class vexFrameWriter {
 public:
  // How the frames go through vexFrameOutput's workers.
  enum Route {
    kEncoded,   // Encode on any worker, then Append in frame order (GIF, WebP, PNG sequence)
    kInOrder,   // Append in frame order, as pixels, one worker at a time (Y4M, video)
    kLastOnly,  // nothing per frame: the last one is handed to Close (the last frame as PNG)
  };

  explicit vexFrameWriter(const vexFrameFormat& format) : m_format(format) {}
  virtual ~vexFrameWriter() = default;
  vexFrameWriter(const vexFrameWriter&) = delete;
  vexFrameWriter& operator=(const vexFrameWriter&) = delete;

  virtual Route Routing() const = 0;
  // Whether a frame is compared with the one before and, when the same, appended as a repeat
  // without being encoded (GIF).
  virtual bool MergesRepeats() const { return false; }
  // What can be refused before anything is rendered. Throws std::runtime_error naming the
  // path.
  virtual void Check() const {}
  // Makes the file and its writer, once: with the first frame, or at once for standard
  // output. A call after one that succeeded does nothing; one that failed may be tried again.
  virtual void Start() = 0;
  // On the drawing thread, after Start, before frame k (from 0, numbered nFrame) is taken:
  // throws std::runtime_error for a frame the file cannot hold, or whose place cannot be made.
  virtual void Accept(std::size_t k, int nFrame) {
    (void)k;
    (void)nFrame;
  }
  // Without workers: frame k (numbered nFrame), nOutWidth x nOutHeight pixels, written or
  // encoded here. Not called for kLastOnly.
  virtual void Add(const std::uint32_t* pPixels, std::size_t k, int nFrame) = 0;
  // kEncoded, on any worker, several at once: frame nFrame at the output's size into *pBytes
  // (cleared), or written to its own file. Throws std::runtime_error naming the path.
  virtual void Encode(const std::uint32_t* pPixels, int nFrame,
                      std::vector<std::uint8_t>* pBytes) const {
    (void)pPixels;
    (void)nFrame;
    (void)pBytes;
  }
  // One worker at a time, in frame order: frame k's bytes from Encode (taken; bSame: the
  // pixels of the frame before, no bytes) for kEncoded, its pixels at the output's size for
  // kInOrder (null when they could not be made). Throws std::runtime_error naming the path.
  virtual void Append(std::size_t k, std::vector<std::uint8_t>* pBytes, bool bSame,
                      const std::uint32_t* pPixels) {
    (void)k;
    (void)pBytes;
    (void)bSame;
    (void)pPixels;
  }
  // Once every frame is appended: ends the file, nFrames given in all. pLast: for kLastOnly
  // the last frame as drawn (nWidth x nHeight; empty when none came), otherwise null. Throws
  // std::runtime_error naming the path.
  virtual void Close(std::size_t nFrames, const std::vector<std::uint32_t>* pLast) = 0;
  // The name to report once frames were written: the file, or a sequence's first and last.
  virtual std::string Describe() const { return m_format.target.sPath; }
  // After Close: what the file holds, for the summary, or "".
  virtual std::string Detail() const { return ""; }

 protected:
  const vexFrameFormat m_format;
};

// The writer for format.target's kind, from the table of them. Makes no file.
std::unique_ptr<vexFrameWriter> vexFrameWriter_Make(const vexFrameFormat& format);

// The writers, one per format, as the table makes them.
std::unique_ptr<vexFrameWriter> vexFrameWriter_Gif(const vexFrameFormat& format);
std::unique_ptr<vexFrameWriter> vexFrameWriter_Webp(const vexFrameFormat& format);
std::unique_ptr<vexFrameWriter> vexFrameWriter_LastPng(const vexFrameFormat& format);
std::unique_ptr<vexFrameWriter> vexFrameWriter_PngSequence(const vexFrameFormat& format);
std::unique_ptr<vexFrameWriter> vexFrameWriter_Y4m(const vexFrameFormat& format);
std::unique_ptr<vexFrameWriter> vexFrameWriter_Video(const vexFrameFormat& format);

// Shared by the writers. Makes the folders sFile goes into; throws std::runtime_error naming
// the folder.
void vexFrameWriter_MakeParentFolders(const std::string& sFile);
// A file size as the summary gives it: "850 bytes", "12.3 kB", "2.1 MB".
std::string vexFrameWriter_Size(std::uint64_t nBytes);
// "1 frame", "2 frames".
std::string vexFrameWriter_Count(std::size_t n, const char* pWhat);
