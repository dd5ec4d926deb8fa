// The host's run: set-up, the frame loop and shutdown.
#include "vexHostRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "hxFileIOControl.h"
#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "hxReferenceDevice.h"
#include "vexFrameOutput.h"
#include "vexModule.h"
#include "vexParamsFile.h"
#include "vexPaths.h"
#include "vexProgress.h"
#include "vexScene.h"
#include "vexTextureWatch.h"
#include "vexTraceFile.h"
#if VEX_HAVE_SDL2
#include "vexWindow.h"
#endif

namespace {

// Every failure is one line, so that it reads well after a progress bar or in a log.
void Error(const std::string& sMessage) { std::fprintf(stderr, "vexhost: %s\n", sMessage.c_str()); }

std::string Hex(LONG nValue) {
  char aText[16];
  std::snprintf(aText, sizeof aText, "0x%08X", static_cast<unsigned>(nValue));
  return aText;
}

// The folder relative names in the parameter file resolve against, as messages show it.
std::string ParamsFolder(const std::string& sParams) {
  const std::string sFolder = std::filesystem::path(sParams).parent_path().string();
  return sFolder.empty() ? "." : sFolder;
}

// Why Create failed, as far as the host can tell from its own side.
std::string CreateFailure(LONG nResult, const std::string& sParams) {
  std::string sLine = "Create failed (" + Hex(nResult) + ")";
  const std::string sName = hxFileIO_LastFailedName();
  if (!sName.empty()) {
    std::string sBase = hxFileIO_GetBaseFolder();
    if (!sBase.empty() && sBase.back() != '/') sBase += '/';
    sLine += ": cannot open '" + sName + "' (resolved against " + sBase + ")";
  } else {
    sLine += ": the effect rejected the parameters in '" + sParams + "'";
  }
  return sLine;
}

// Deletes an effect through its virtual destructor, which returns it to tracked memory.
struct EffectDeleter {
  void operator()(vexaBaseEffect* pEffect) const { delete pEffect; }
};
using EffectPtr = std::unique_ptr<vexaBaseEffect, EffectDeleter>;

// Keeps the reference device installed exactly as long as it lives.
class DeviceInstall {
 public:
  explicit DeviceInstall(hxReferenceDevice* pDevice) { hxKernel_SetDevice(pDevice); }
  ~DeviceInstall() { hxKernel_SetDevice(nullptr); }
  DeviceInstall(const DeviceInstall&) = delete;
  DeviceInstall& operator=(const DeviceInstall&) = delete;
};

struct RunResult {
  int nCode = vexExitDone;
  bool bSummary = false;
  std::string sSummary;
};

// Frame rate over the last second or so, for the window title.
class FrameRateMeter {
 public:
  // Returns true when the figure was refreshed.
  bool Tick() {
    const auto now = std::chrono::steady_clock::now();
    ++m_nFrames;
    const double fSpan = std::chrono::duration<double>(now - m_since).count();
    if (fSpan < 0.5) return false;
    m_fRate = m_nFrames / fSpan;
    m_nFrames = 0;
    m_since = now;
    return true;
  }
  double Rate() const { return m_fRate; }

 private:
  std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
  int m_nFrames = 0;
  double m_fRate = 0.0;
};

RunResult RunSession(const vexHostOptions& o) {
  RunResult result;
  // Parameters first: a wrong command line should not cost a module load.
  std::string sParams = o.sParams;
  if (sParams.empty()) {
    sParams = vexPaths_DefaultParams();
    if (sParams.empty()) {
      std::string sTried;
      for (const std::string& s : vexPaths_DefaultParamsCandidates()) {
        sTried += (sTried.empty() ? "" : ", ") + s;
      }
      Error("no parameter file given and the bundled example is missing (looked for " + sTried +
            ")");
      result.nCode = vexExitUsage;
      return result;
    }
  }
  std::string sText;
  std::string sError;
  if (!vexParamsFile_Read(sParams, &sText, &sError)) {
    Error(sError);
    result.nCode = vexExitUsage;
    return result;
  }
  hxFileIO_SetBaseFolder(ParamsFolder(sParams));

  std::unique_ptr<vexFrameOutput> pOutput;
  if (o.bWriteOutput) {
    pOutput = std::make_unique<vexFrameOutput>(o.output, o.nWidth, o.nHeight, o.fFramesPerSecond);
  }
  if (!o.sDumpFolder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(o.sDumpFolder, error);
    if (error)
      throw std::runtime_error("cannot make folder '" + o.sDumpFolder + "': " + error.message());
  }
#if VEX_HAVE_SDL2
  std::unique_ptr<vexWindow> pWindow;
  if (o.bWindow) pWindow = std::make_unique<vexWindow>(o.nWidth, o.nHeight);
#endif

  // Declared in the order of set-up; they are torn down in reverse, so the effect goes
  // before the device it draws with, and both before the module holding their code.
  vexTraceFile trace;
  if (!o.sTrace.empty() && !trace.Open(o.sTrace, &sError)) throw std::runtime_error(sError);
  vexModule module;
  const std::string sModule = o.sModule.empty() ? vexPaths_DefaultModule() : o.sModule;
  if (!module.Load(sModule, &sError)) {
    Error("cannot load module '" + sModule + "': " + sError);
    result.nCode = vexExitModule;
    return result;
  }

  std::vector<std::uint32_t> aBackground(static_cast<std::size_t>(o.nWidth) * o.nHeight);
  vexBackground_Fill(o.background, aBackground.data(), o.nWidth, o.nHeight);
  // Each frame is drawn over the background. The output hands back a buffer that already
  // holds it in exchange for each frame; without one it is copied here.
  std::vector<std::uint32_t> aTarget(aBackground);
  if (pOutput) pOutput->SetCanvas(std::move(aBackground));
  hxReferenceDevice device;
  device.SetRenderTarget(aTarget.data(), o.nWidth, o.nHeight, o.nWidth);
  const DeviceInstall install(&device);

  if (module.ValidateDevice() != nullptr) {
    const LONG nValid = module.ValidateDevice()();
    if (nValid != 0) Error("warning: ValidateDevice returned " + Hex(nValid) + "; running anyway");
  }
  EffectPtr pEffect(module.CreateEffect()());
  if (!pEffect) {
    Error("CreateEffect returned no effect");
    result.nCode = vexExitCreate;
    return result;
  }
  // Create may write into the text; it gets a copy of its own.
  std::vector<char> aText(sText.begin(), sText.end());
  aText.push_back('\0');
  const LONG nCreate = pEffect->Create(aText.data());
  if (nCreate != 0) {
    Error(CreateFailure(nCreate, sParams));
    result.nCode = vexExitCreate;
    return result;
  }

  const std::unique_ptr<vexScene> pScene = vexScene_Make(o.sScene);
  vexSceneFrame frame;
  vexTextureWatch watch(o.sDumpFolder);
  vexProgress progress(o.nFrames, o.fFramesPerSecond, !o.bQuiet && !o.bWindow);
  FrameRateMeter meter;
  std::string sTitle = "vexhost";
  bool bWarned = false;
  bool bShowFps = false;
  int nDone = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 1; k <= o.nFrames; ++k) {
#if VEX_HAVE_SDL2
    if (pWindow && !pWindow->Poll()) break;
#endif
    const double fTime = static_cast<double>(k) / o.fFramesPerSecond;
    if (k > 1 && !pOutput) std::copy(aBackground.begin(), aBackground.end(), aTarget.begin());
    pScene->Build(fTime, o.nWidth, o.nHeight, &frame);
    device.SetVertexSource(frame.aVertices.data(), static_cast<UINT>(frame.aVertices.size()));
    device.SetIndexSource(frame.aIndices.data(), static_cast<UINT>(frame.aIndices.size()));
    pEffect->SetGlobalTime(static_cast<float>(fTime));
    for (const vexBatch& batch : frame.aBatches) {
      const LONG nPrepared = pEffect->PrepareForRender();
      watch.NoteBound();
      if (nPrepared == 0) {
        pEffect->Draw(batch.nStart, batch.nNumVertices, batch.nStartIndex, batch.nNumIndices);
      } else if (!bWarned) {
        Error("warning: PrepareForRender returned " + Hex(nPrepared) + " in frame " +
              std::to_string(k) + "; such batches are not drawn");
        bWarned = true;
      }
      pEffect->RestoreAfterRender();
      watch.Check();
    }
    bShowFps = hxKernel_GetShowFPS() != 0;
#if VEX_HAVE_SDL2
    if (pWindow) {
      // Live, frame k is due k / fps seconds after the start; waiting keeps the window
      // answering its close button.
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(fTime));
      while (std::chrono::steady_clock::now() < due && pWindow->Poll()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      pWindow->Show(aTarget.data(), k == o.nFrames ? o.sWindowScreenshot : std::string());
      meter.Tick();
      char aTitle[64] = "vexhost";
      if (bShowFps && meter.Rate() > 0.0) {
        std::snprintf(aTitle, sizeof aTitle, "vexhost - %.0f fps", meter.Rate());
      }
      if (sTitle != aTitle) {
        sTitle = aTitle;
        pWindow->SetTitle(sTitle);
      }
    }
#endif
    if (pOutput) {
      // The frame goes to the output and aTarget is another buffer now: the device must
      // not be left pointing into one a worker is encoding.
      pOutput->Frame(&aTarget, k);
      device.SetRenderTarget(aTarget.data(), o.nWidth, o.nHeight, o.nWidth);
    }
    nDone = k;
    progress.Step(k);
  }
  progress.End();
  // Frames may still be encoding; the time counts them, as the output is part of the run.
  if (pOutput) pOutput->Finish();
  const double fSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Shutdown in a host's order, still traced: the effect, then its device, then its code.
  pEffect.reset();
  hxKernel_SetDevice(nullptr);
  if (!module.Unload(&sError)) Error("warning: cannot unload the module: " + sError);
  if (!trace.Close(&sError)) throw std::runtime_error(sError);
  result.bSummary = !o.bQuiet;
  result.sSummary = vexProgress::Summary(nDone, watch.Updates(), fSeconds, bShowFps,
                                         pOutput ? pOutput->Describe() : std::string());
  return result;
}

}  // namespace

int vexHost_Run(const vexHostOptions& options) {
  RunResult result;
  try {
    result = RunSession(options);
  } catch (const std::exception& error) {
    // By now the session's effect, device and module are gone, in that order.
    Error(error.what());
    result.nCode = vexExitFailed;
  }
  if (result.bSummary) std::fprintf(stderr, "%s\n", result.sSummary.c_str());

  const std::string sReport = hxMemLeak_Report();
  if (!sReport.empty()) {
    std::fputs(sReport.c_str(), stderr);
    if (sReport.back() != '\n') std::fputc('\n', stderr);
  }
  if (hxFileIO_OpenHandleCount() > 0) {
    Error("warning: the module left " + std::to_string(hxFileIO_OpenHandleCount()) +
          " file(s) open");
  }
  if (result.nCode == vexExitDone && options.bStrict && hxMemLeak_LiveBlockCount() > 0) {
    Error("--strict: " + std::to_string(hxMemLeak_LiveBlockCount()) +
          " block(s) still held at shutdown");
    result.nCode = vexExitLeaks;
  }
  return result.nCode;
}
