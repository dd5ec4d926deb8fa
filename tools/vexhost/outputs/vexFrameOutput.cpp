// Frame output: the workers, the order of the frames and their buffers, for every format
// alike; the format's own part is a vexFrameWriter. A frame's buffer is handed to a worker,
// which encodes it (GIF, WebP, PNG); the frames then go to the file in order, appended by
// whichever worker finds the next one in line ready (Y4M and video frames are converted
// there, as they go out in order), so the drawing thread never waits on the file.
#include "vexFrameOutput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "vexScale.h"

namespace {

constexpr unsigned kMostThreads = 64;
// Frames in flight: two per worker keep every worker fed, but together they stay within
// 64 MiB of pixels. Larger frames than half that are encoded on the spot, as a pipeline of
// them (frames in flight, the one compared with, the one being drawn) would hold gigabytes.
constexpr std::size_t kPendingBytes = std::size_t{64} << 20;

using Canvas = std::shared_ptr<const std::vector<std::uint32_t>>;

// The frame at the output's size (--scale): pPixels itself when that is the frame's own.
struct Resize {
  unsigned nWidth, nHeight, nOutWidth, nOutHeight;

  bool Needed() const { return nWidth != nOutWidth || nHeight != nOutHeight; }
  Canvas operator()(Canvas pPixels) const {
    if (!Needed() || !pPixels) return pPixels;
    auto pOut = std::make_shared<std::vector<std::uint32_t>>(std::size_t{nOutWidth} * nOutHeight);
    vexScale(pPixels->data(), nWidth, nHeight, pOut->data(), nOutWidth, nOutHeight);
    return pOut;
  }
};

std::string Reason(const std::exception& error) {
  const std::string sError = error.what();
  return sError.empty() ? "cannot write the output" : sError;
}

}  // namespace

// Everything here is guarded by mutex, except what the comments say. Nothing in it allocates
// once set up, so that a worker's bookkeeping cannot fail half way and leave a frame uncounted.
struct vexFrameOutput::Shared {
  struct Spare {
    std::vector<std::uint32_t> aPixels;
    Canvas pFilledWith;  // null: unspecified pixels
  };
  // Frame n waits in slot n % size until the frames before it are written.
  struct Slot {
    bool bReady = false;
    bool bSame = false;                // the same pixels as the frame before, so no bytes
    std::vector<std::uint8_t> aBytes;  // kEncoded: the encoded frame
    Canvas pPixels;                    // kInOrder: the frame, encoded when it is its turn
  };

  std::mutex mutex;
  std::condition_variable changed;  // a frame was written, or the output failed
  // Appends frames on one worker at a time; its Encode runs on any, unlocked.
  vexFrameWriter* pWriter = nullptr;
  Resize resize{};
  std::size_t nMostPending = 1;
  std::size_t nSubmitted = 0;
  std::size_t nDone = 0;  // frames written, in order (or given up after a failure)
  bool bWriting = false;  // a worker is appending frames; the others leave theirs to it
  std::vector<Slot> aSlots;
  std::vector<Spare> aSpare;
  std::vector<std::vector<std::uint8_t>> aSpareBytes;
  std::string sFailure;                 // the first error; nothing is written after it
  std::atomic<bool> bAbandoned{false};  // read without the lock: jobs then skip their work

  void Fail(const std::string& sWhat) {
    if (sFailure.empty()) sFailure = sWhat.empty() ? "cannot write the output" : sWhat;
    bAbandoned.store(true);
  }

  // Frame n is encoded (or has failed, with no bytes). Appends every frame that is now next
  // in line, unless another worker is at it already and will see this one too.
  void Finished(std::size_t n, std::vector<std::uint8_t> aBytes, bool bSame, Canvas pPixels,
                std::unique_lock<std::mutex>& lock) {
    Slot& slot = aSlots[n % aSlots.size()];
    slot.aBytes = std::move(aBytes);
    slot.bSame = bSame;
    slot.pPixels = std::move(pPixels);
    slot.bReady = true;
    if (bWriting) return;
    bWriting = true;
    while (aSlots[nDone % aSlots.size()].bReady) AppendNext(lock);
    bWriting = false;
  }

  // Appends frame nDone, the next in line and ready, to the file.
  void AppendNext(std::unique_lock<std::mutex>& lock) {
    Slot& next = aSlots[nDone % aSlots.size()];
    const bool bSame = next.bSame;
    std::vector<std::uint8_t> aFrame;
    aFrame.swap(next.aBytes);
    Canvas pFrame = std::move(next.pPixels);
    next.bReady = false;
    const std::size_t nFrame = nDone;
    const bool bWrite = pWriter != nullptr && sFailure.empty() && !bAbandoned.load();
    std::string sError;
    // Unlocked also to let go of the pixels: their last holder gives them back, under the
    // lock.
    lock.unlock();
    if (bWrite) {
      try {
        pWriter->Append(nFrame, &aFrame, bSame, pFrame ? pFrame->data() : nullptr);
      } catch (const std::exception& error) {
        sError = Reason(error);
      }
    }
    pFrame.reset();
    lock.lock();
    if (!sError.empty()) Fail(sError);
    if (aFrame.capacity() > 0 && aSpareBytes.size() < aSpareBytes.capacity()) {
      aSpareBytes.push_back(std::move(aFrame));
    }
    ++nDone;
    changed.notify_all();
  }

  // A worker's job for a kEncoded frame: compared with the one before (when the writer merges
  // repeats, pPrevious is set), resampled, encoded or written.
  static void Encode(const std::shared_ptr<Shared>& pShared, std::size_t n, int nNumber,
                     Canvas pPixels, Canvas pPrevious) {
    Shared& s = *pShared;
    std::vector<std::uint8_t> aBytes;
    std::string sError;
    bool bSame = false;
    if (!s.bAbandoned.load()) {
      try {
        // A still scene repeats its frames: the GIF only lengthens the delay of the first.
        bSame = pPrevious && *pPrevious == *pPixels;
        pPrevious.reset();
        if (!bSame) {
          {
            const std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.aSpareBytes.empty()) {
              aBytes.swap(s.aSpareBytes.back());
              s.aSpareBytes.pop_back();
            }
          }
          aBytes.clear();
          const Canvas pOut = s.resize(pPixels);  // at the output's size
          s.pWriter->Encode(pOut->data(), nNumber, &aBytes);
        }
      } catch (const std::exception& error) {
        sError = Reason(error);
        bSame = false;
      }
    }
    // Recycled here unless the next frame still has to be compared with them.
    pPrevious.reset();
    pPixels.reset();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!sError.empty()) s.Fail(sError);
    s.Finished(n, std::move(aBytes), bSame, nullptr, lock);
  }

  // A worker's job for a kInOrder frame: encoded when it is its turn, by the worker that
  // writes; resampled first, by whichever worker takes the job.
  static void Convert(const std::shared_ptr<Shared>& pShared, std::size_t n, Canvas pPixels) {
    std::string sError;
    if (pShared->resize.Needed() && !pShared->bAbandoned.load()) {
      try {
        pPixels = pShared->resize(std::move(pPixels));
      } catch (const std::exception& error) {
        sError = error.what();
        pPixels.reset();
      }
    }
    std::unique_lock<std::mutex> lock(pShared->mutex);
    if (!sError.empty()) pShared->Fail(sError);
    pShared->Finished(n, {}, false, std::move(pPixels), lock);
  }
};

// The last holder of a frame's pixels, normally a worker, refills them with the canvas and
// gives them back for another frame to be drawn in.
struct vexFrameOutput::Recycle {
  std::shared_ptr<Shared> pShared;
  Canvas pCanvas;

  void operator()(std::vector<std::uint32_t>* pPixels) const {
    const std::unique_ptr<std::vector<std::uint32_t>> pOwned(pPixels);
    const bool bRefill =
        pCanvas && !pShared->bAbandoned.load() && pOwned->size() == pCanvas->size();
    if (bRefill) std::copy(pCanvas->begin(), pCanvas->end(), pOwned->begin());
    const std::lock_guard<std::mutex> lock(pShared->mutex);
    // There is room for every buffer there can be; this only guards against a miscount.
    if (pShared->aSpare.size() < pShared->aSpare.capacity()) {
      pShared->aSpare.push_back({std::move(*pOwned), bRefill ? pCanvas : nullptr});
    }
  }
};

unsigned vexFrameOutput::DefaultThreads() { return vexWorkers::Suggested(kMostThreads); }

vexFrameOutput::vexFrameOutput(const vexOutputTarget& target, unsigned nWidth, unsigned nHeight,
                               double fFramesPerSecond, unsigned nThreads)
    : m_target(target),
      m_nWidth(nWidth),
      m_nHeight(nHeight),
      m_nOutWidth(target.nScaleWidth > 0 ? target.nScaleWidth : nWidth),
      m_nOutHeight(target.nScaleHeight > 0 ? target.nScaleHeight : nHeight),
      m_fFramesPerSecond(fFramesPerSecond),
      m_pWriter(vexFrameWriter_Make(
          {target, nWidth, nHeight, m_nOutWidth, m_nOutHeight, fFramesPerSecond})) {
  CheckAndPrepare();
  StartWorkers(nThreads);
}

void vexFrameOutput::CheckAndPrepare() {
  if (!(m_fFramesPerSecond > 0.0) || !std::isfinite(m_fFramesPerSecond)) {
    throw std::runtime_error("cannot write '" + m_target.sPath +
                             "': the frame rate must be positive");
  }
  m_pWriter->Check();
  if (m_target.sPath != "-") {
    vexFrameWriter_MakeParentFolders(vexOutputTarget_FileFor(m_target, 1));
  } else {
    // A stream has no earlier content to keep: its header goes out at once.
    m_pWriter->Start();
  }
}

void vexFrameOutput::StartWorkers(unsigned nThreads) {
  const std::size_t nFrameBytes = std::size_t{m_nWidth} * m_nHeight * sizeof(std::uint32_t);
  if (nThreads == 0 || nFrameBytes > kPendingBytes / 2) return;
  const vexFrameWriter::Route nRoute = m_pWriter->Routing();
  // The last frame alone is written once, at the end; a worker only refills the buffers.
  if (nRoute == vexFrameWriter::kLastOnly) nThreads = 1;
  // Y4M and video frames are written one after the other, in order: a second worker refills
  // buffers meanwhile, more would wait.
  if (nRoute == vexFrameWriter::kInOrder) nThreads = std::min(nThreads, 2u);
  const std::size_t nMostPending = std::clamp<std::size_t>(
      kPendingBytes / std::max<std::size_t>(nFrameBytes, 1), 1, std::size_t{2} * nThreads);
  m_pShared = std::make_shared<Shared>();
  m_pShared->pWriter = m_pWriter.get();
  m_pShared->resize = {m_nWidth, m_nHeight, m_nOutWidth, m_nOutHeight};
  m_pShared->nMostPending = nMostPending;
  m_pShared->aSlots.resize(nMostPending);
  // Room for every buffer there can be (those in flight, the caller's, those made ahead by
  // SetCanvas and one more), so that a worker's push_back never allocates.
  m_pShared->aSpare.reserve(3 * nMostPending + 4);
  m_pShared->aSpareBytes.reserve(2 * nMostPending + 2);
  m_pWorkers = std::make_unique<vexWorkers>(
      static_cast<unsigned>(std::min<std::size_t>(nThreads, nMostPending)));
}

vexFrameOutput::~vexFrameOutput() {
  if (m_pShared) m_pShared->bAbandoned.store(true);
}

void vexFrameOutput::SetCanvas(std::vector<std::uint32_t> aCanvas) {
  m_pCanvas = std::make_shared<const std::vector<std::uint32_t>>(std::move(aCanvas));
  if (!m_pShared) return;
  // The first frames find their buffers made and filled already, by workers that have
  // nothing else to do yet.
  const std::size_t nAhead =
      std::min<std::size_t>(m_pShared->nMostPending, m_pWorkers->Threads() + 1);
  for (std::size_t i = 0; i < nAhead; ++i) {
    m_pWorkers->Post([pShared = m_pShared, pCanvas = m_pCanvas] {
      if (pShared->bAbandoned.load()) return;
      try {
        std::vector<std::uint32_t> aPixels(*pCanvas);
        const std::lock_guard<std::mutex> lock(pShared->mutex);
        if (pShared->aSpare.size() < pShared->aSpare.capacity()) {
          pShared->aSpare.push_back({std::move(aPixels), pCanvas});
        }
      } catch (const std::exception&) {
        // Then the caller makes its buffers itself.
      }
    });
  }
}

void vexFrameOutput::FillWithCanvas(std::vector<std::uint32_t>* pFrame) const {
  if (m_pCanvas) {
    pFrame->assign(m_pCanvas->begin(), m_pCanvas->end());
  } else {
    pFrame->resize(std::size_t{m_nWidth} * m_nHeight);
  }
}

void vexFrameOutput::ThrowIfFailed() {
  if (!m_pShared) return;
  const std::lock_guard<std::mutex> lock(m_pShared->mutex);
  if (!m_pShared->sFailure.empty()) throw std::runtime_error(m_pShared->sFailure);
}

void vexFrameOutput::Frame(std::vector<std::uint32_t>* pFrame, int nFrame) {
  Accept(pFrame, nFrame);
  if (m_pWorkers) {
    FrameToWorkers(pFrame, nFrame);
  } else {
    FrameHere(pFrame, nFrame);
    ++m_nFrames;
    FillWithCanvas(pFrame);
  }
}

void vexFrameOutput::Accept(std::vector<std::uint32_t>* pFrame, int nFrame) {
  ThrowIfFailed();
  if (pFrame->size() != std::size_t{m_nWidth} * m_nHeight) {
    throw std::runtime_error("frame " + std::to_string(nFrame) + " for '" + m_target.sPath +
                             "' has the wrong size");
  }
  // The output's file is made only now, when there is a frame for it: a run that fails or is
  // stopped before leaves whatever had its name as it was.
  if (m_nFrames == 0) m_pWriter->Start();
  m_pWriter->Accept(m_nFrames, nFrame);
}

void vexFrameOutput::FrameHere(std::vector<std::uint32_t>* pFrame, int nFrame) {
  if (m_pWriter->Routing() == vexFrameWriter::kLastOnly) {
    m_aLast.swap(*pFrame);
    return;
  }
  const std::uint32_t* pPixels = pFrame->data();
  if (Resize{m_nWidth, m_nHeight, m_nOutWidth, m_nOutHeight}.Needed()) {
    m_aScaled.resize(std::size_t{m_nOutWidth} * m_nOutHeight);
    vexScale(pPixels, m_nWidth, m_nHeight, m_aScaled.data(), m_nOutWidth, m_nOutHeight);
    pPixels = m_aScaled.data();
  }
  m_pWriter->Add(pPixels, m_nFrames, nFrame);
}
void vexFrameOutput::FrameToWorkers(std::vector<std::uint32_t>* pFrame, int nFrame) {
  Shared& shared = *m_pShared;
  Shared::Spare spare;
  std::size_t n = 0;
  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] {
      return shared.nSubmitted - shared.nDone < shared.nMostPending || !shared.sFailure.empty();
    });
    if (!shared.sFailure.empty()) throw std::runtime_error(shared.sFailure);
    if (!shared.aSpare.empty()) {
      spare = std::move(shared.aSpare.back());
      shared.aSpare.pop_back();
    }
    n = shared.nSubmitted++;
  }
  ++m_nFrames;
  try {
    Canvas pPixels(new std::vector<std::uint32_t>(std::move(*pFrame)),
                   Recycle{m_pShared, m_pCanvas});
    const bool bFilled =
        m_pCanvas && spare.pFilledWith == m_pCanvas && spare.aPixels.size() == pPixels->size();
    pFrame->swap(spare.aPixels);
    // Until the first frames come back, the buffer is made here.
    if (!bFilled) FillWithCanvas(pFrame);
    const vexFrameWriter::Route nRoute = m_pWriter->Routing();
    Canvas pPrevious;
    if (m_pWriter->MergesRepeats() || nRoute == vexFrameWriter::kLastOnly) {
      pPrevious = std::move(m_pPrevious);
      m_pPrevious = pPixels;
    }
    // Moved in, so that this thread holds no reference that could be the last one.
    if (nRoute == vexFrameWriter::kLastOnly) {
      // The frame before is of no more use: its buffer goes back, refilled by the worker.
      m_pWorkers->Post([pShared = m_pShared, n, pPrevious = std::move(pPrevious)]() mutable {
        pPrevious.reset();
        std::unique_lock<std::mutex> lock(pShared->mutex);
        pShared->Finished(n, {}, false, nullptr, lock);
      });
    } else if (nRoute == vexFrameWriter::kInOrder) {
      m_pWorkers->Post([pShared = m_pShared, n, pPixels = std::move(pPixels)]() mutable {
        Shared::Convert(pShared, n, std::move(pPixels));
      });
    } else {
      m_pWorkers->Post([pShared = m_pShared, n, nFrame, pPixels = std::move(pPixels),
                        pPrevious = std::move(pPrevious)]() mutable {
        Shared::Encode(pShared, n, nFrame, std::move(pPixels), std::move(pPrevious));
      });
    }
  } catch (const std::exception& error) {
    // The frame was counted: it must still be finished, or Finish would wait for it forever.
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.Fail(error.what());
    shared.Finished(n, {}, false, nullptr, lock);
    throw;
  }
}

void vexFrameOutput::Finish() {
  if (m_pShared) {
    Shared& shared = *m_pShared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.nDone == shared.nSubmitted; });
    if (!shared.sFailure.empty()) throw std::runtime_error(shared.sFailure);
  }
  const bool bLastOnly = m_pWriter->Routing() == vexFrameWriter::kLastOnly;
  m_pWriter->Close(m_nFrames, !bLastOnly ? nullptr : m_pPrevious ? m_pPrevious.get() : &m_aLast);
  m_pPrevious.reset();
  m_bFinished = true;
}

std::string vexFrameOutput::Describe() const {
  if (m_target.sPath == "-") return "standard output";
  if (m_nFrames == 0) return "nothing written ('" + m_target.sPath + "' left as it was)";
  return m_pWriter->Describe();
}

std::string vexFrameOutput::Detail() const { return m_bFinished ? m_pWriter->Detail() : ""; }
