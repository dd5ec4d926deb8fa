// Frame output: GIF streaming, animated WebP, Y4M streams, last-frame PNG and PNG sequences. A
// frame's buffer is handed to a worker, which encodes it (GIF, WebP, PNG); the frames then go
// to the file in order, appended by whichever worker finds the next one in line ready (Y4M
// frames are converted there, as they go out in order), so the drawing thread never waits on
// the file.
#include "vexFrameOutput.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "vexGifFrameEncoder.h"
#include "vexPng.h"
#include "vexScale.h"
#include "vexVideo.h"
#include "vexWebp.h"
#include "vexY4m.h"

namespace {

constexpr unsigned kMostThreads = 64;
// Frames in flight: two per worker keep every worker fed, but together they stay within
// 64 MiB of pixels. Larger frames than half that are encoded on the spot, as a pipeline of
// them (frames in flight, the one compared with, the one being drawn) would hold gigabytes.
constexpr std::size_t kPendingBytes = std::size_t{64} << 20;

void MakeParentFolders(const std::string& sFile) {
  const std::filesystem::path parent = std::filesystem::path(sFile).parent_path();
  if (parent.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) {
    throw std::runtime_error("cannot make folder '" + parent.string() + "': " + error.message());
  }
}

// Each worker keeps one encoder, and with it its tables, for the whole run.
vexGifFrameEncoder& ThreadEncoder() {
  thread_local vexGifFrameEncoder encoder;
  return encoder;
}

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

bool IsVideo(vexOutputTarget::Kind nKind) {
  return nKind == vexOutputTarget::kMp4 || nKind == vexOutputTarget::kWebm;
}

// The millisecond frame k (from 0) of a run at fFramesPerSecond starts at. A WebP says its
// times in 31 bits: a time past them is an error, never a frame merged into the one before.
int StartMs(std::size_t k, double fFramesPerSecond, const std::string& sPath) {
  const double fMs = std::round(1000.0 * static_cast<double>(k) / fFramesPerSecond);
  if (!(fMs <= static_cast<double>(INT_MAX))) {
    throw std::runtime_error("cannot write '" + sPath + "': frame " + std::to_string(k + 1) +
                             " would be shown from " + std::to_string(fMs / 1000.0) +
                             " s, past the 2147483647 ms (24.8 days) a WebP animation can hold");
  }
  return static_cast<int>(fMs);
}

// A file size as the summary gives it: "850 bytes", "12.3 kB", "2.1 MB".
std::string Size(std::uint64_t nBytes) {
  char aText[32];
  if (nBytes < 1000) {
    std::snprintf(aText, sizeof aText, "%llu bytes", static_cast<unsigned long long>(nBytes));
  } else if (nBytes < 1000000) {
    std::snprintf(aText, sizeof aText, "%.1f kB", static_cast<double>(nBytes) / 1e3);
  } else {
    std::snprintf(aText, sizeof aText, "%.1f MB", static_cast<double>(nBytes) / 1e6);
  }
  return aText;
}

std::string Count(std::size_t n, const char* pWhat) {
  return std::to_string(n) + " " + pWhat + (n == 1 ? "" : "s");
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
    bool bSame = false;                // GIF: the same pixels as the frame before, so no bytes
    std::vector<std::uint8_t> aBytes;  // GIF, WebP: the encoded frame
    Canvas pPixels;                    // Y4M, video: the frame, encoded when it is its turn
  };

  std::mutex mutex;
  std::condition_variable changed;  // a frame was written, or the output failed
  // At most one of them, used by one worker at a time; none for PNG.
  vexGifWriter* pGif = nullptr;
  vexWebpWriter* pWebp = nullptr;
  vexY4mWriter* pY4m = nullptr;
  vexVideoWriter* pVideo = nullptr;
  Resize resize{};
  double fFramesPerSecond = 1.0;
  std::string sPath;  // for messages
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
    for (;;) {
      Slot& next = aSlots[nDone % aSlots.size()];
      if (!next.bReady) break;
      const bool bNextSame = next.bSame;
      std::vector<std::uint8_t> aFrame;
      aFrame.swap(next.aBytes);
      Canvas pFrame = std::move(next.pPixels);
      next.bReady = false;
      const std::size_t nFrame = nDone;
      const bool bWrite =
          (pGif != nullptr || pWebp != nullptr || pY4m != nullptr || pVideo != nullptr) &&
          sFailure.empty() && !bAbandoned.load();
      std::string sError;
      // Unlocked also to let go of the pixels: their last holder gives them back, under the
      // lock.
      lock.unlock();
      if (bWrite) {
        try {
          if (pGif != nullptr) {
            if (bNextSame) {
              pGif->AddRepeat();
            } else {
              pGif->AddEncodedFrame(&aFrame);
            }
          } else if (pWebp != nullptr) {
            pWebp->AddEncodedFrame(&aFrame, StartMs(nFrame, fFramesPerSecond, sPath));
          } else if (pFrame) {
            if (pVideo != nullptr) {
              pVideo->AddFrame(pFrame->data());
            } else {
              pY4m->AddFrame(pFrame->data());
            }
          }
        } catch (const std::exception& error) {
          sError = error.what();
          if (sError.empty()) sError = "cannot write the output";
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
    bWriting = false;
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
      m_fFramesPerSecond(fFramesPerSecond) {
  if (!(fFramesPerSecond > 0.0) || !std::isfinite(fFramesPerSecond)) {
    throw std::runtime_error("cannot write '" + target.sPath +
                             "': the frame rate must be positive");
  }
  if (target.nKind == vexOutputTarget::kGif && std::round(100.0 / fFramesPerSecond) > 65535.0) {
    // vexGifWriter says why; here, so that it is said before anything is rendered.
    vexGifWriter(target.sPath, nWidth, nHeight, vexGifFrameRate{fFramesPerSecond});
  }
  if (IsVideo(target.nKind)) {
    // Said before anything is rendered, as the writer itself is made with the first frame.
    if (!vexVideo_Available()) {
      throw std::runtime_error("cannot write '" + target.sPath + "': " + vexVideo_Unavailable());
    }
    const std::string sSize = vexVideoWriter::SizeProblem(
        target.nKind == vexOutputTarget::kMp4 ? vexVideoWriter::kH264 : vexVideoWriter::kVp9,
        m_nOutWidth, m_nOutHeight);
    if (!sSize.empty()) throw std::runtime_error("cannot write '" + target.sPath + "': " + sSize);
  }
  if (target.sPath != "-") MakeParentFolders(vexOutputTarget_FileFor(target, 1));
  // A stream has no earlier content to keep: its header goes out at once.
  if (target.sPath == "-") StartWriter();
  const std::size_t nFrameBytes = std::size_t{nWidth} * nHeight * sizeof(std::uint32_t);
  if (nThreads == 0 || nFrameBytes > kPendingBytes / 2) return;
  // The last frame alone is written once, at the end; a worker only refills the buffers.
  if (target.nKind == vexOutputTarget::kLastPng) nThreads = 1;
  // Y4M and video frames are written one after the other, in order: a second worker refills
  // buffers meanwhile, more would wait.
  if (target.nKind == vexOutputTarget::kY4m || IsVideo(target.nKind)) {
    nThreads = std::min(nThreads, 2u);
  }
  const std::size_t nMostPending = std::clamp<std::size_t>(
      kPendingBytes / std::max<std::size_t>(nFrameBytes, 1), 1, std::size_t{2} * nThreads);
  m_pShared = std::make_shared<Shared>();
  m_pShared->pY4m = m_pY4m.get();
  m_pShared->resize = {m_nWidth, m_nHeight, m_nOutWidth, m_nOutHeight};
  m_pShared->sPath = target.sPath;
  m_pShared->fFramesPerSecond = fFramesPerSecond;
  m_pShared->nMostPending = nMostPending;
  m_pShared->aSlots.resize(nMostPending);
  // Room for every buffer there can be (those in flight, the caller's, those made ahead by
  // SetCanvas and one more), so that a worker's push_back never allocates.
  m_pShared->aSpare.reserve(3 * nMostPending + 4);
  m_pShared->aSpareBytes.reserve(2 * nMostPending + 2);
  m_pWorkers = std::make_unique<vexWorkers>(
      static_cast<unsigned>(std::min<std::size_t>(nThreads, nMostPending)));
}

void vexFrameOutput::StartWriter() {
  if (m_pGif || m_pWebp || m_pY4m || m_pVideo) return;
  const vexOutputTarget& target = m_target;
  if (target.nKind == vexOutputTarget::kGif) {
    m_pGif = std::make_unique<vexGifWriter>(target.sPath, m_nOutWidth, m_nOutHeight,
                                            vexGifFrameRate{m_fFramesPerSecond},
                                            vexGif_ToleranceFor(target.nQuality));
  } else if (target.nKind == vexOutputTarget::kWebp) {
    m_pWebp =
        std::make_unique<vexWebpWriter>(target.sPath, m_nOutWidth, m_nOutHeight, target.nQuality);
  } else if (target.nKind == vexOutputTarget::kY4m) {
    m_pY4m =
        std::make_unique<vexY4mWriter>(target.sPath, m_nOutWidth, m_nOutHeight, m_fFramesPerSecond);
  } else if (IsVideo(target.nKind)) {
    m_pVideo = std::make_unique<vexVideoWriter>(
        target.sPath,
        target.nKind == vexOutputTarget::kMp4 ? vexVideoWriter::kH264 : vexVideoWriter::kVp9,
        m_nOutWidth, m_nOutHeight, m_fFramesPerSecond,
        target.nQuality >= 0 ? target.nQuality : vexVideo_DefaultQuality);
  }
  if (!m_pShared) return;
  // No frame has been handed to the workers yet, so none of them can be writing.
  const std::lock_guard<std::mutex> lock(m_pShared->mutex);
  m_pShared->pGif = m_pGif.get();
  m_pShared->pWebp = m_pWebp.get();
  m_pShared->pY4m = m_pY4m.get();
  m_pShared->pVideo = m_pVideo.get();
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
  ThrowIfFailed();
  if (pFrame->size() != std::size_t{m_nWidth} * m_nHeight) {
    throw std::runtime_error("frame " + std::to_string(nFrame) + " for '" + m_target.sPath +
                             "' has the wrong size");
  }
  // The output's file is made only now, when there is a frame for it: a run that fails or is
  // stopped before leaves whatever had its name as it was.
  if (m_nFrames == 0) {
    StartWriter();
    m_nFirstFrame = nFrame;
  }
  if (m_pWebp) StartMs(m_nFrames, m_fFramesPerSecond, m_target.sPath);
  m_nLastFrame = nFrame;
  const bool bLastOnly = m_target.nKind == vexOutputTarget::kLastPng;
  std::string sFile;
  if (m_target.nKind == vexOutputTarget::kPngSequence) {
    sFile = vexOutputTarget_FileFor(m_target, nFrame);
    MakeParentFolders(sFile);
  }
  if (!m_pWorkers) {
    const std::uint32_t* pPixels = pFrame->data();
    const Resize resize{m_nWidth, m_nHeight, m_nOutWidth, m_nOutHeight};
    if (resize.Needed() && !bLastOnly) {
      m_aScaled.resize(std::size_t{m_nOutWidth} * m_nOutHeight);
      vexScale(pPixels, m_nWidth, m_nHeight, m_aScaled.data(), m_nOutWidth, m_nOutHeight);
      pPixels = m_aScaled.data();
    }
    if (bLastOnly) {
      m_aLast.swap(*pFrame);
    } else if (m_pGif) {
      m_pGif->AddFrame(pPixels);
    } else if (m_pWebp) {
      m_pWebp->AddFrame(pPixels, StartMs(m_nFrames, m_fFramesPerSecond, m_target.sPath));
    } else if (m_pY4m) {
      m_pY4m->AddFrame(pPixels);
    } else if (m_pVideo) {
      m_pVideo->AddFrame(pPixels);
    } else {
      vexPng_Write(sFile, pPixels, m_nOutWidth, m_nOutHeight, false);
    }
    ++m_nFrames;
    FillWithCanvas(pFrame);
    return;
  }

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
    std::shared_ptr<const std::vector<std::uint32_t>> pPixels(
        new std::vector<std::uint32_t>(std::move(*pFrame)), Recycle{m_pShared, m_pCanvas});
    const bool bFilled =
        m_pCanvas && spare.pFilledWith == m_pCanvas && spare.aPixels.size() == pPixels->size();
    pFrame->swap(spare.aPixels);
    // Until the first frames come back, the buffer is made here.
    if (!bFilled) FillWithCanvas(pFrame);
    std::shared_ptr<const std::vector<std::uint32_t>> pPrevious;
    if (m_pGif || bLastOnly) {
      pPrevious = std::move(m_pPrevious);
      m_pPrevious = pPixels;
    }
    if (bLastOnly) {
      // The frame before is of no more use: its buffer goes back, refilled by the worker.
      m_pWorkers->Post([pShared = m_pShared, n, pPrevious = std::move(pPrevious)]() mutable {
        pPrevious.reset();
        std::unique_lock<std::mutex> lock(pShared->mutex);
        pShared->Finished(n, {}, false, nullptr, lock);
      });
      return;
    }
    if (m_pY4m || m_pVideo) {
      // Encoded when it is its turn, by the worker that writes; resampled first, by whichever
      // worker takes the job.
      m_pWorkers->Post([pShared = m_pShared, n, pPixels = std::move(pPixels)]() mutable {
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
      });
      return;
    }
    // Moved in, so that this thread holds no reference that could be the last one.
    m_pWorkers->Post([pShared = m_pShared, n, pPixels = std::move(pPixels),
                      pPrevious = std::move(pPrevious), sFile, nWidth = m_nOutWidth,
                      nHeight = m_nOutHeight, nQuality = m_target.nQuality,
                      nTolerance = vexGif_ToleranceFor(m_target.nQuality)]() mutable {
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
            if (s.pGif != nullptr) {
              ThreadEncoder().Encode(pOut->data(), nWidth, nHeight, 0, &aBytes, nTolerance);
            } else if (s.pWebp != nullptr) {
              vexWebp_EncodeFrame(pOut->data(), nWidth, nHeight, nQuality, &aBytes);
            } else {
              vexPng_Write(sFile, pOut->data(), nWidth, nHeight, false);
            }
          }
        } catch (const std::exception& error) {
          sError = error.what();
          if (sError.empty()) sError = "cannot write the output";
          bSame = false;
        }
      }
      // Recycled here unless the next frame still has to be compared with them.
      pPrevious.reset();
      pPixels.reset();
      std::unique_lock<std::mutex> lock(s.mutex);
      if (!sError.empty()) s.Fail(sError);
      s.Finished(n, std::move(aBytes), bSame, nullptr, lock);
    });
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
  if (m_pGif) m_pGif->Close();
  // A WebP needs a frame; without one (a run stopped before its first) its writer removes the
  // file.
  if (m_pWebp && m_nFrames > 0) {
    m_pWebp->Close(StartMs(m_nFrames, m_fFramesPerSecond, m_target.sPath));
  }
  if (m_pY4m) m_pY4m->Close();
  if (m_pVideo) m_pVideo->Close();
  if (m_target.nKind == vexOutputTarget::kLastPng) {
    const std::vector<std::uint32_t>& aLast = m_pPrevious ? *m_pPrevious : m_aLast;
    if (!aLast.empty()) {
      const Resize resize{m_nWidth, m_nHeight, m_nOutWidth, m_nOutHeight};
      std::vector<std::uint32_t> aScaled;
      if (resize.Needed()) {
        aScaled.resize(std::size_t{m_nOutWidth} * m_nOutHeight);
        vexScale(aLast.data(), m_nWidth, m_nHeight, aScaled.data(), m_nOutWidth, m_nOutHeight);
      }
      vexPng_Write(m_target.sPath, resize.Needed() ? aScaled.data() : aLast.data(), m_nOutWidth,
                   m_nOutHeight, false);
    }
  }
  // Each frame of a sequence took its name as it was written; a folder removed meanwhile
  // (and made again by a later frame) must not let the run report files that are gone.
  if (m_target.nKind == vexOutputTarget::kPngSequence) {
    for (int n = m_nFirstFrame; m_nFrames > 0 && n <= m_nLastFrame; ++n) {
      const std::string sFile = vexOutputTarget_FileFor(m_target, n);
      std::error_code error;
      if (!std::filesystem::is_regular_file(sFile, error)) {
        throw std::runtime_error("cannot finish '" + sFile + "': it is gone since it was written");
      }
    }
  }
  m_pPrevious.reset();
  m_bFinished = true;
}

std::string vexFrameOutput::Describe() const {
  if (m_target.sPath == "-") return "standard output";
  if (m_nFrames == 0) return "nothing written ('" + m_target.sPath + "' left as it was)";
  if (m_target.nKind != vexOutputTarget::kPngSequence) return m_target.sPath;
  if (m_nFirstFrame == m_nLastFrame) return vexOutputTarget_FileFor(m_target, m_nFirstFrame);
  return vexOutputTarget_FileFor(m_target, m_nFirstFrame) + " .. " +
         vexOutputTarget_FileFor(m_target, m_nLastFrame);
}

std::string vexFrameOutput::Detail() const {
  if (!m_bFinished) return "";
  if (m_pGif) {
    const vexGifWriter& gif = *m_pGif;
    std::string sText = Size(gif.Bytes()) + ", " + Count(gif.Frames(), "frame") + " as " +
                        Count(gif.Images(), "image");
    if (gif.Repeats() > 0 && gif.Skipped() == 0) {
      sText += ", the rest merged into delays";
    } else if (gif.Repeats() == 0 && gif.Skipped() > 0) {
      sText += ", the rest left out as shown for 0 cs";
    } else if (gif.Repeats() > 0) {
      sText += ", " + Count(gif.Repeats(), "repeat") + " merged into delays, " +
               Count(gif.Skipped(), "frame") + " left out as shown for 0 cs";
    }
    if (gif.Written() > gif.Images()) {
      sText += "; " + Count(gif.Written(), "image block") +
               " in the file, as an image longer on screen than 655.35 s is written again";
    }
    return sText;
  }
  if (m_pWebp && m_pWebp->Bytes() > 0) {
    std::string sText = Size(m_pWebp->Bytes());
    const std::size_t nReplaced = m_pWebp->Replaced();
    if (nReplaced > 0) {
      sText += ", " + Count(m_pWebp->Frames(), "frame") + " as " +
               Count(m_pWebp->Frames() - nReplaced, "image") +
               ", the rest left out as shown for 0 ms";
    }
    return sText;
  }
  if (m_pVideo && m_pVideo->Bytes() > 0) {
    const bool bH264 = m_target.nKind == vexOutputTarget::kMp4;
    const int nQuality = m_target.nQuality >= 0 ? m_target.nQuality : vexVideo_DefaultQuality;
    return Size(m_pVideo->Bytes()) + ", " + Count(m_pVideo->Frames(), "frame") + ", " +
           (bH264 ? "H.264" : "VP9") + " at quality " + std::to_string(nQuality) + " (CRF " +
           std::to_string(vexVideoWriter::Crf(bH264 ? vexVideoWriter::kH264 : vexVideoWriter::kVp9,
                                              nQuality)) +
           ")";
  }
  return "";
}
