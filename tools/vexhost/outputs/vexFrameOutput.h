// vexFrameOutput: writes the rendered frames where -o asked, as they are made. Encoding and
// writing run on worker threads while the caller draws the next frame; the file is written
// in frame order all the same, byte for byte as if each frame were encoded on the spot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexFrameWriter.h"
#include "vexOutputTarget.h"
#include "vexWorkers.h"

class vexFrameOutput {
 public:
  // Makes the folders the output goes into; the file itself is made with the first frame,
  // under a temporary name, and takes its own name in Finish (vexOutputFile), so that a run
  // that fails or is stopped before its first frame leaves an earlier file of that name as
  // it was (standard output gets the Y4M header at once). Frame k (from 0) is shown from
  // k / fFramesPerSecond (GIF: vexGifWriter's delays; WebP: round(1000 k / fps) ms). Throws
  // std::runtime_error naming the path, also for a frame rate that is not positive or, for a
  // GIF, slower than vexGif_SlowestFrameRate; a WebP frame whose time passes 2^31 ms throws in
  // Frame or Finish. nThreads
  // encode frames (GIF, WebP) or write them (PNG sequences); Y4M frames are written in
  // order, on one worker at a time; one refills the buffers when only the last frame is
  // written. 0, or frames of more than 32 MiB, do it all in Frame itself. MP4 and WebM
  // frames go as WebP's do. With target.nScaleWidth set, every frame is resampled to that size
  // (vexScale) by the worker that encodes or writes it; the last PNG in Finish.
  vexFrameOutput(const vexOutputTarget& target, unsigned nWidth, unsigned nHeight,
                 double fFramesPerSecond, unsigned nThreads = DefaultThreads());
  // Without Finish the file under its temporary name is removed, and the output's name keeps
  // what it had (a Y4M stream on standard output ends after its last whole frame).
  ~vexFrameOutput();
  vexFrameOutput(const vexFrameOutput&) = delete;
  vexFrameOutput& operator=(const vexFrameOutput&) = delete;

  // The picture every frame starts from, nWidth x nHeight pixels; until it is set, buffers
  // come back from Frame with unspecified pixels. Workers refill the buffers, so that the
  // drawing thread does not spend its time copying it.
  void SetCanvas(std::vector<std::uint32_t> aCanvas);
  // Frame nFrame (from 1) from *pFrame, nWidth x nHeight pixels 0xAARRGGBB, written as
  // opaque RGB. The pixels are taken, not copied: *pFrame gets a buffer of the same size in
  // exchange, holding the canvas for the next frame to be drawn on. Waits while the workers
  // are a few frames behind. Throws std::runtime_error naming the path, for this frame or one
  // before it that failed on a worker.
  void Frame(std::vector<std::uint32_t>* pFrame, int nFrame);
  // Waits for every frame, then ends the GIF, writes the WebP (when it has a frame), closes
  // the Y4M stream or writes the last frame's PNG, and renames the file into place. A stopped
  // run calls it too, so that what it made ends properly. Throws std::runtime_error naming
  // the path, also when the rename fails (the folder is gone) or a sequence's frame is gone.
  void Finish();
  // The name to report: the file, "standard output", the first and last of a sequence, or
  // that nothing was written when no frame came.
  std::string Describe() const;
  // After Finish: what the file holds, for the summary (a GIF: "2.1 MB, 150 frames as 83
  // images, the rest merged into delays"; a WebP: "1.4 MB"), or "" when there is nothing more
  // to say.
  std::string Detail() const;

  // Worker threads for this machine: one per core (vexWorkers::Suggested), at most 64.
  static unsigned DefaultThreads();

 private:
  struct Shared;
  struct Recycle;
  // Copies the canvas into *pFrame, here on the calling thread.
  void FillWithCanvas(std::vector<std::uint32_t>* pFrame) const;
  // Gives the frame-rate and the format's own refusals before anything is rendered, makes the
  // output's folders, and starts a stream on standard output.
  void CheckAndPrepare();
  // Sets up the workers, unless there are to be none.
  void StartWorkers(unsigned nThreads);
  void ThrowIfFailed();
  // Frame's three steps: the frame counted in (the file made with the first), then written
  // here, or handed to the workers.
  void Accept(std::vector<std::uint32_t>* pFrame, int nFrame);
  void FrameHere(std::vector<std::uint32_t>* pFrame, int nFrame);
  void FrameToWorkers(std::vector<std::uint32_t>* pFrame, int nFrame);

  vexOutputTarget m_target;
  unsigned m_nWidth;
  unsigned m_nHeight;
  unsigned m_nOutWidth;  // the file's frames: m_nWidth x m_nHeight unless scaled
  unsigned m_nOutHeight;
  double m_fFramesPerSecond;
  std::size_t m_nFrames = 0;  // frames given so far
  bool m_bFinished = false;
  // The format's own part, from vexFrameWriter_Make.
  std::unique_ptr<vexFrameWriter> m_pWriter;
  std::vector<std::uint32_t> m_aLast;    // the last PNG when there are no workers
  std::vector<std::uint32_t> m_aScaled;  // --scale's frame when there are no workers
  std::shared_ptr<const std::vector<std::uint32_t>> m_pCanvas;
  // What the workers and this object share, under its own lock.
  std::shared_ptr<Shared> m_pShared;
  // The frame given last, which the next one is compared with (vexFrameWriter::MergesRepeats:
  // a GIF frame identical to the one before it only lengthens that one's delay), or which is
  // the last PNG.
  std::shared_ptr<const std::vector<std::uint32_t>> m_pPrevious;
  // Last, so that it is destroyed first: its threads are joined before anything they use.
  std::unique_ptr<vexWorkers> m_pWorkers;
};
