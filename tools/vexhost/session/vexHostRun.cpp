// The host's run, in three steps: set-up (parameters, outputs, module, device, effect), the
// frame loop (batch, or live through the viewer), and shut-down in a host's order. Every
// failure is a vexHostFailure carrying its exit code, caught once in vexHost_Run.
#include "vexHostRun.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "vexCadence.h"
#include "vexFrameOutput.h"
#include "vexGif.h"
#include "vexHostDevice.h"
#include "vexHostEngine.h"
#include "vexModule.h"
#include "vexOutputFile.h"
#include "vexParamLine.h"
#include "vexParamText.h"
#include "vexParamsFile.h"
#include "vexPaths.h"
#include "vexProgress.h"
#include "vexScene.h"
#include "vexSession.h"
#include "vexTextureWatch.h"
#include "vexTraceFile.h"
#include "vexViewer.h"
#include "vexWindow.h"
#include "vexY4m.h"

namespace {

[[noreturn]] void Fail(int nCode, const std::string& sMessage) {
  throw vexHostFailure(nCode, sMessage);
}

void Say(const std::string& sMessage) { vexHost_Say(sMessage); }

// The signal that asked the run to stop (SIGINT, SIGTERM, SIGHUP), or 0.
volatile std::sig_atomic_t g_nStopSignal = 0;
// The first stop signal ends the run after the frame in hand; a second one, for a run stuck
// where no frame comes (a module hanging in Create), ends the program at once, as the signal
// would have without vexhost's handler, but without leaving temporary files behind.
extern "C" void OnStopSignal(int nSignal) {
  if (g_nStopSignal == 0) {
    g_nStopSignal = nSignal;
    return;
  }
  vexOutputFile_RemoveAllTemporary();
  std::signal(nSignal, SIG_DFL);
  std::raise(nSignal);
}

// The signals that stop a run: Ctrl-C, a kill or a script's timeout, and the terminal closing.
constexpr int kStopSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

const char* StopSignalName(int nSignal) {
#ifdef SIGHUP
  if (nSignal == SIGHUP) return "SIGHUP";
#endif
  return nSignal == SIGINT ? "SIGINT" : "SIGTERM";
}

// Installs the stop handlers for the session's lifetime, set-up included (so that a stop
// there leaves the outputs as they were), and puts the old ones back.
class StopSignals {
 public:
  StopSignals() {
    g_nStopSignal = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      m_aOld[i] = std::signal(kStopSignals[i], OnStopSignal);
    }
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      std::signal(kStopSignals[i], m_aOld[i]);
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void (*m_aOld[std::size(kStopSignals)])(int) = {};
};

std::string Hex(LONG nValue) {
  char aText[16];
  std::snprintf(aText, sizeof aText, "0x%08X", static_cast<unsigned>(nValue));
  return aText;
}

std::string Seconds(double fSeconds) {
  char aText[32];
  std::snprintf(aText, sizeof aText, "%.2f s", fSeconds);
  return aText;
}

// The folder relative names in the parameter file resolve against, as messages show it.
std::string ParamsFolder(const std::string& sParams) {
  const std::string sFolder = std::filesystem::path(sParams).parent_path().string();
  return sFolder.empty() ? "." : sFolder;
}

}  // namespace

void vexHost_Say(const std::string& sMessage) {
  std::fprintf(stderr, "vexhost: %s\n", sMessage.c_str());
}

bool vexHost_StopAsked() { return g_nStopSignal != 0; }

vexSession::vexSession(const vexHostOptions& options) : m_o(options), m_profile(options.bBench) {}

// Here, where the viewer is a whole type.
vexSession::~vexSession() = default;

std::string vexSession::PaletteFile() const {
  const vexParamInfo* pInfo = vexParamInfo_FindRole(m_aInfos, "palette");
  std::string sValue;
  if (pInfo == nullptr || !vexParamText_Get(m_sText, pInfo->sKey, &sValue)) return "";
  const std::string sFile = sValue.substr(0, sValue.find(' '));
  if (sFile.empty()) return "";
  const std::filesystem::path path(sFile);
  return path.is_absolute() ? sFile
                            : (std::filesystem::path(ParamsFolder(m_sParams)) / path).string();
}

std::string vexSession::ComposeText() const {
  std::string sText = m_sFileText;
  std::string sError;
  for (const auto& setting : m_o.aSettings) {
    if (!vexParamText_Set(&sText, setting.first, setting.second, &sError)) {
      Fail(vexExitUsage, "--set " + setting.first + "=" + setting.second + ": " + sError);
    }
  }
  if (!m_o.sPalette.empty()) {
    const vexParamInfo* pInfo = vexParamInfo_FindRole(m_aInfos, "palette");
    if (pInfo == nullptr) {
      Fail(vexExitUsage,
           "--palette: the module does not say which of its parameters is the palette; use "
           "--set KEY=VALUE instead");
    }
    std::string sFile = m_o.sPalette;
    std::string sRow = "1";
    const std::size_t nColon = sFile.rfind(':');
    if (nColon != std::string::npos && nColon + 1 < sFile.size() &&
        sFile.find_first_not_of("0123456789", nColon + 1) == std::string::npos) {
      sRow = sFile.substr(nColon + 1);
      sFile.resize(nColon);
    }
    if (sFile.empty() || sFile.find_first_of(" \t") != std::string::npos) {
      Fail(vexExitUsage, "--palette '" + m_o.sPalette +
                             "': the effect takes a file name without spaces, then the row");
    }
    // The effect resolves names against the parameter file's folder; this one was given
    // relative to where vexhost runs.
    std::error_code error;
    const std::string sAbsolute = std::filesystem::absolute(sFile, error).string();
    if (!vexParamText_Set(&sText, pInfo->sKey, (error ? sFile : sAbsolute) + " " + sRow, &sError)) {
      Fail(vexExitUsage, "--palette '" + m_o.sPalette + "': " + sError);
    }
  }
  for (const auto& setting : m_aLive) {
    if (!vexParamText_Set(&sText, setting.first, setting.second, &sError)) {
      Fail(vexExitUsage, setting.first + " = " + setting.second + ": " + sError);
    }
  }
  return sText;
}

vexEffectPtr vexSession::CreateEffect(const std::string& sText, std::string* pWhy) {
  vexEffectPtr pEffect(m_module.CreateEffect()());
  if (!pEffect) {
    *pWhy = "CreateEffect returned no effect";
    return nullptr;
  }
  // Create may write into the text; it gets a copy of its own.
  std::vector<char> aText(sText.begin(), sText.end());
  aText.push_back('\0');
  const LONG nCreate = pEffect->Create(aText.data());
  if (nCreate == 0) return pEffect;
  std::string sLine = "Create failed (" + Hex(nCreate) + ")";
  const char* pReason = m_module.LastFailure();
  const std::string sName = vexHostEngine_LastFailedName();
  if (pReason != nullptr && *pReason != '\0') {
    sLine += ": " + std::string(pReason);
    if (!sName.empty()) {
      std::string sBase = vexHostEngine_BaseFolder();
      if (!sBase.empty() && sBase.back() != '/') sBase += '/';
      sLine += " (names resolve against " + sBase + ")";
    }
  } else if (!sName.empty()) {
    std::string sBase = vexHostEngine_BaseFolder();
    if (!sBase.empty() && sBase.back() != '/') sBase += '/';
    sLine += ": cannot open '" + sName + "' (resolved against " + sBase + ")";
  } else {
    sLine += ": the effect rejected the parameters in '" + m_sParams + "'";
  }
  *pWhy = sLine;
  return nullptr;
}

void vexSession::ChooseSize() {
  m_nWidth = m_o.nWidth;
  m_nHeight = m_o.nHeight;
  // A full-target quad shows the texture best at its own size: larger only magnifies it.
  unsigned nWidth = 0, nHeight = 0;
  if (!m_o.bSizeGiven && m_o.sScene == "quad" && m_bDescribed &&
      vexParamText_TextureSize(m_sText, m_aInfos, &nWidth, &nHeight)) {
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_bSizeFromTexture = true;
  }
  std::string sError;
  if (!vexHostOptions_ResolveScale(m_o, m_nWidth, m_nHeight, &m_output, &sError)) {
    Fail(vexExitUsage, sError);
  }
}

void vexSession::CheckChosenSize() {
  if (!m_bSizeFromTexture || m_o.bQuiet) return;
  void* hTexture = m_pWatch->LastBound();
  if (hTexture == nullptr) return;
  const std::vector<vexImage> aLevels = m_pDevice->TextureLevels(hTexture);
  if (aLevels.empty()) return;
  if (aLevels[0].nWidth != m_nWidth || aLevels[0].nHeight != m_nHeight) {
    Say("warning: the target is " + std::to_string(m_nWidth) + "x" + std::to_string(m_nHeight) +
        ", the size the parameters give the texture, but the effect drew with a " +
        std::to_string(aLevels[0].nWidth) + "x" + std::to_string(aLevels[0].nHeight) +
        " texture; -s WxH sets the size");
  }
}

void vexSession::ChooseLoop() {
  m_nPeriod = m_module.AnimationPeriod();
  if (m_nPeriod > 0) {
    if (m_o.sScene != "quad" && !m_o.bQuiet) {
      Say("warning: --loop: the texture loops, but the " + m_o.sScene +
          " scene's motion does not repeat with it");
    }
    return;
  }
  if (!m_o.bQuiet) {
    Say("warning: --loop: the module does not say after how many image updates its animation "
        "repeats (no GetAnimationPeriod), so there is no loop to render; rendering " +
        std::to_string(m_o.nFrames) + " frames instead");
  }
}

bool vexSession::LoopEnds() {
  const int nUpdates = m_pWatch->Updates();
  void* hTexture = m_pWatch->LastBound();
  if (m_nLoopFirstUpdate < 0) {
    m_nLoopFirstUpdate = nUpdates;
    if (hTexture != nullptr) m_aLoopFirst = m_pDevice->TextureLevels(hTexture);
    return false;
  }
  if (nUpdates >= m_nLoopFirstUpdate + static_cast<int>(m_nPeriod)) {
    // This frame shows what the first one showed; the module's word is checked on level 0.
    if (!m_aLoopFirst.empty() && hTexture != nullptr && !m_o.bQuiet) {
      const std::vector<vexImage> aNow = m_pDevice->TextureLevels(hTexture);
      if (aNow.empty() || aNow[0].aPixels != m_aLoopFirst[0].aPixels) {
        Say("warning: --loop: after the " + std::to_string(m_nPeriod) +
            " image updates the module gives as its period, the texture is not the one the "
            "first frame showed; the loop will jump");
      }
    }
    return true;
  }
  // An effect that stops updating never completes its period.
  if (m_nHostFrames - m_nLastUpdateFrame > PrerollFrames()) {
    if (!m_o.bQuiet) {
      Say("warning: --loop: no image update in the last " + std::to_string(PrerollFrames()) +
          " frames; the loop ends unfinished after " +
          std::to_string(nUpdates - m_nLoopFirstUpdate) + " of its " + std::to_string(m_nPeriod) +
          " updates");
    }
    return true;
  }
  return false;
}

void vexSession::CheckOutputs() {
  std::string sError;
  if (m_o.bWriteOutput && !vexOutputTarget_Check(m_output, &sError)) Fail(vexExitFailed, sError);
  if (!m_o.sWindowScreenshot.empty()) {
    vexOutputTarget shot;
    shot.nKind = vexOutputTarget::kLastPng;
    shot.sPath = m_o.sWindowScreenshot;
    if (!vexOutputTarget_Check(shot, &sError))
      Fail(vexExitFailed, "--window-screenshot: " + sError);
  }
  if (!m_o.sDumpFolder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(m_o.sDumpFolder, error);
    if (error)
      Fail(vexExitFailed, "cannot make folder '" + m_o.sDumpFolder + "': " + error.message());
    // The old dumps go first, so that the probe meets none of them (nor a link in its place).
    ClearOldDumps();
    vexOutputTarget probe;
    probe.nKind = vexOutputTarget::kLastPng;
    probe.sPath = (std::filesystem::path(m_o.sDumpFolder) / "update-0001.png").string();
    if (!vexOutputTarget_Check(probe, &sError)) Fail(vexExitFailed, "--dump-texture: " + sError);
  }
}

void vexSession::ClearOldDumps() {
  // Only entries named as the dump names them: whatever else the folder holds stays. A link
  // of such a name goes too (the entry only, never what it leads to), so that no dump is
  // written through one to somewhere outside the folder; anything else of such a name is not
  // ours to remove, and is refused.
  static const std::regex kDumpName("update-[0-9]{4,}(-mip[0-9]+)?\\.png");
  std::error_code error;
  std::vector<std::filesystem::path> aOld;
  for (std::filesystem::directory_iterator it(m_o.sDumpFolder, error), end; !error && it != end;
       it.increment(error)) {
    if (!std::regex_match(it->path().filename().string(), kDumpName)) continue;
    const std::filesystem::file_status status = it->symlink_status(error);
    if (error) break;
    if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) {
      aOld.push_back(it->path());
    } else {
      Fail(vexExitFailed, "--dump-texture: '" + it->path().string() +
                              "' is named like a dump but is not a file; move it out of the way");
    }
  }
  if (error)
    Fail(vexExitFailed, "cannot list folder '" + m_o.sDumpFolder + "': " + error.message());
  for (const std::filesystem::path& path : aOld) {
    if (!std::filesystem::remove(path, error) && error) {
      Fail(vexExitFailed, "--dump-texture: cannot remove the older dump '" + path.string() +
                              "': " + error.message());
    }
  }
  if (!aOld.empty() && !m_o.bQuiet) {
    Say("--dump-texture: removed " + std::to_string(aOld.size()) + " older dump file" +
        (aOld.size() == 1 ? "" : "s") + " from '" + m_o.sDumpFolder + "'");
  }
}

bool vexSession::IsUnaskedStill() const {
  // One frame, a single PNG or --still ask for a still; a stopped run is judged by nothing.
  if (!m_pOutput || m_o.bStill || m_output.nKind == vexOutputTarget::kLastPng || m_o.nFrames <= 1 ||
      m_nStopSignal != 0 || ReaderGone() || m_nShown < m_o.nFrames) {
    return false;
  }
  // A short run may end before a slow effect's second update; one that never made any has
  // shown the texture as Create left it all along. An effect without a texture changes its
  // picture in ways the watch does not see, and is taken at its word.
  return m_pWatch->SawTexture() && m_pWatch->Updates() == 0;
}

void vexSession::RemoveUnaskedStill() {
  // The file under its temporary name goes with the output; a sequence's frames took their
  // names as they were written, and go one by one.
  m_pOutput.reset();
  if (m_output.nKind != vexOutputTarget::kPngSequence) return;
  for (int n = 1; n <= m_nShown; ++n) {
    std::error_code error;
    std::filesystem::remove(vexOutputTarget_FileFor(m_output, n), error);
  }
}

std::string Bytes(double fBytes) {
  const char* const aUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  std::size_t nUnit = 0;
  while (fBytes >= 1000.0 && nUnit + 1 < std::size(aUnits)) {
    fBytes /= 1000.0;
    ++nUnit;
  }
  char aText[32];
  std::snprintf(aText, sizeof aText, nUnit == 0 ? "%.0f %s" : "%.1f %s", fBytes, aUnits[nUnit]);
  return aText;
}

// A frame's bytes before compression, in the layout its format stores: GIF one palette index
// a pixel and its own colour table, PNG and WebP three bytes a pixel (and PNG a filter byte a
// row), Y4M exactly its FRAME line and three full planes. Compression makes GIF, PNG and WebP
// files smaller, often by far, so this is a ceiling for the usual picture; Y4M is exact.
double FrameBytes(const vexOutputTarget& target, unsigned nWidth, unsigned nHeight) {
  const double fPixels = static_cast<double>(nWidth) * nHeight;
  switch (target.nKind) {
    case vexOutputTarget::kGif:
      return fPixels + 800.0;
    case vexOutputTarget::kPngSequence:
    case vexOutputTarget::kLastPng:
      return 3.0 * fPixels + nHeight + 100.0;
    case vexOutputTarget::kWebp:
      return 3.0 * fPixels;
    case vexOutputTarget::kY4m:
      return 3.0 * fPixels + 6.0;
    case vexOutputTarget::kMp4:
    case vexOutputTarget::kWebm:
      // A raw yuv420p frame; the encoder makes far less of it.
      return 1.5 * fPixels;
  }
  return 3.0 * fPixels;
}

void vexSession::CheckProjectedSize() {
  // A stream has no file system to fill, one PNG is one frame, and a window run without -n
  // has no end to project.
  if (!m_o.bWriteOutput || m_output.sPath == "-" || m_output.nKind == vexOutputTarget::kLastPng ||
      (m_o.bWindow && !m_o.bFramesGiven)) {
    return;
  }
  // A loop is at least its period's frames; one update a frame is the likely cadence.
  const int nFrames = m_nPeriod > 0 ? static_cast<int>(m_nPeriod) : m_o.nFrames;
  // The frames as written: at --scale's size when it is given.
  const double fFrame =
      FrameBytes(m_output, m_output.nScaleWidth > 0 ? m_output.nScaleWidth : m_nWidth,
                 m_output.nScaleHeight > 0 ? m_output.nScaleHeight : m_nHeight);
  const double fTotal = fFrame * nFrames;
  std::filesystem::path folder = std::filesystem::path(m_output.sPath).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  const std::string sProjection = "-o " + m_output.sPath + ": up to " + Bytes(fTotal) +
                                  " projected (" + std::to_string(nFrames) + " frames of up to " +
                                  Bytes(fFrame) + " each)";
  if (!error && fTotal > static_cast<double>(space.available) && !m_o.bForce) {
    Fail(vexExitFailed, sProjection + ", but the file system of '" + folder.string() + "' has " +
                            Bytes(static_cast<double>(space.available)) +
                            " free; fewer frames (-n), a smaller --size, or --force to try anyway");
  }
  // Only a large one is worth a line.
  if (fTotal >= 1e9 && !m_o.bQuiet) Say(sProjection);
}

void vexSession::SetUp() {
  // Parameters first: a wrong command line should not cost a module load.
  m_output = m_o.output;
  m_sParams = m_o.sParams;
  if (m_sParams.empty()) {
    m_sParams = vexPaths_DefaultParams();
    if (m_sParams.empty()) {
      std::string sTried;
      for (const std::string& s : vexPaths_DefaultParamsCandidates()) {
        sTried += (sTried.empty() ? "" : ", ") + s;
      }
      Fail(vexExitUsage,
           "no parameter file given and the bundled example is missing (looked "
           "for " +
               sTried + ")");
    }
  }
  std::string sError;
  std::string sNote;
  if (!vexParamsFile_Read(m_sParams, &m_sFileText, &sError, &sNote)) Fail(vexExitUsage, sError);
  if (!sNote.empty() && !m_o.bQuiet) Say("warning: " + m_sParams + ": " + sNote);
  vexHostEngine_SetBaseFolder(ParamsFolder(m_sParams));

  // Every output is checked before the module is loaded or anything is rendered.
  CheckOutputs();
  if (!m_o.sTrace.empty() && !m_trace.Open(m_o.sTrace, m_o.bTraceStable, &sError)) {
    Fail(vexExitFailed, sError);
  }
  m_trace.SetFrames(m_o.nTraceFirst, m_o.nTraceLast);
  const std::string sModule = m_o.sModule.empty() ? vexPaths_DefaultModule() : m_o.sModule;
  if (!m_module.Load(sModule, &sError)) {
    Fail(vexExitModule, "cannot load module '" + sModule + "': " + sError);
  }
  // A traced module's D3DX calls head the texture calls they make; modules without the
  // export trace those calls unheaded.
  if (!m_o.sTrace.empty()) {
    vexTraceFile::HookD3DX(m_module);
  }
  const char* pDescription = m_module.DescribeParameters();
  if (pDescription != nullptr) {
    if (vexParamInfo_Parse(pDescription, &m_aInfos, &sError)) {
      m_bDescribed = true;
    } else if (!m_o.bQuiet) {
      Say("warning: the module's parameter description is unreadable (" + sError + ")");
    }
  }
  m_sText = ComposeText();
  if (m_bDescribed && !m_o.bQuiet) {
    for (const std::string& sWarning : vexParamText_Warnings(m_sText, m_aInfos)) {
      Say("warning: " + m_sParams + ": " + sWarning);
    }
  }
  ChooseSize();
  if (m_o.bLoop) ChooseLoop();
  CheckProjectedSize();
  // The outputs' and the window's size is the target's, known once the text is.
  if (m_o.bWriteOutput) {
    m_pOutput =
        std::make_unique<vexFrameOutput>(m_output, m_nWidth, m_nHeight, m_o.fFramesPerSecond);
  }
  if (m_o.bWindow) {
    try {
      m_pViewer = std::make_unique<vexViewer>(*this, vexWindow::Open(m_nWidth, m_nHeight));
    } catch (const std::exception& error) {
      Fail(vexExitFailed, error.what());
    }
  }
  WarnAboutOutput();

  m_aBackground.resize(static_cast<std::size_t>(m_nWidth) * m_nHeight);
  vexBackground_Fill(m_o.background, m_aBackground.data(), m_nWidth, m_nHeight);
  // Each frame is drawn over the background. The output hands back a buffer that already
  // holds it in exchange for each frame; without one it is copied in DrawFrame.
  m_aTarget = m_aBackground;
  if (m_pOutput) m_pOutput->SetCanvas(m_aBackground);
  try {
    m_pDevice = vexHostDevice_Make(m_nWidth, m_nHeight);
  } catch (const std::exception& error) {
    Fail(vexExitFailed, error.what());
  }

  if (m_module.ValidateDevice() != nullptr) {
    const LONG nValid = m_module.ValidateDevice()();
    if (nValid != 0) Say("warning: ValidateDevice returned " + Hex(nValid) + "; running anyway");
  }
  m_pEffect = CreateEffect(m_sText, &sError);
  if (!m_pEffect) Fail(vexExitCreate, sError);
  m_pScene = vexScene_Make(m_o.sScene);
  m_pWatch = std::make_unique<vexTextureWatch>(*m_pDevice, m_o.sDumpFolder);
}

void vexSession::WarnAboutOutput() const {
  if (m_o.bWriteOutput && m_output.nKind == vexOutputTarget::kGif && !m_o.bQuiet) {
    const std::string sDelay = vexGif_DelayWarning(m_o.fFramesPerSecond);
    if (!sDelay.empty()) Say("warning: " + sDelay);
  }
  if (m_o.bWriteOutput && m_output.nKind == vexOutputTarget::kWebp && !m_o.bQuiet &&
      m_o.fFramesPerSecond > 1000.0) {
    Say("warning: above 1000 fps WebP frames share milliseconds, and of frames that share one "
        "only the last is kept; the summary says how many were written");
  }
  if (m_o.bWriteOutput && m_output.nKind == vexOutputTarget::kY4m && !m_o.bQuiet) {
    // Every frame is in the stream; only the rate its header states may be off.
    std::uint32_t nNum = 0, nDen = 0;
    vexY4mWriter::FrameRate(m_o.fFramesPerSecond, &nNum, &nDen);
    const double fStated = static_cast<double>(nNum) / nDen;
    if (std::fabs(fStated - m_o.fFramesPerSecond) > 1e-6 * m_o.fFramesPerSecond) {
      char aText[200];
      std::snprintf(aText, sizeof aText,
                    "warning: a Y4M header states its rate as a fraction of terms below 2^31: "
                    "F%u:%u (%g fps) is the nearest to --fps %g",
                    nNum, nDen, fStated, m_o.fFramesPerSecond);
      Say(aText);
    }
  }
}

void vexSession::NoteGeometry(int nFrame) {
  const std::size_t nBatches = m_frame.aBatches.size();
  char aLine[160];
  std::snprintf(
      aLine, sizeof aLine, "frame %d: %zu vertices, %zu indices, %zu batch%s, fnv1a64 %016llx\n",
      nFrame, m_frame.aVertices.size(), m_frame.aIndices.size(), nBatches,
      nBatches == 1 ? "" : "es", static_cast<unsigned long long>(vexSceneFrame_Hash(m_frame)));
  m_sGeometry += aLine;
}

bool vexSession::DrawFrame(int nFrame) {
  m_profile.Start();
  const double fTime = static_cast<double>(nFrame) / m_o.fFramesPerSecond;
  m_trace.MarkFrame(nFrame, fTime);
  // The output hands back a target holding the background for each frame it takes; any
  // other frame (pre-roll, a window run without output) is cleared here.
  if (!m_bTargetFresh) m_pDevice->ClearTarget(&m_aTarget, m_aBackground);
  m_bTargetFresh = false;
  m_pScene->Build(fTime, m_nWidth, m_nHeight, &m_frame);
  if (!m_o.sDumpGeometry.empty()) NoteGeometry(nFrame);
  m_pDevice->BeginFrame(&m_aTarget);
  m_pDevice->SetGeometry(m_frame);
  m_pEffect->SetGlobalTime(static_cast<float>(fTime));
  m_profile.End(vexRunPart::kScene);
  const int nUpdatesBefore = m_pWatch->Updates();
  for (const vexBatch& batch : m_frame.aBatches) {
    const int nBatchUpdates = m_pWatch->Updates();
    const LONG nPrepared = m_pEffect->PrepareForRender();
    const double fPrepare = m_profile.Take();
    m_pWatch->NoteBound();
    if (nPrepared == 0) {
      m_pEffect->Draw(batch.nStart, batch.nNumVertices, batch.nStartIndex, batch.nNumIndices);
      m_profile.End(vexRunPart::kRaster);
    } else if (!m_bWarnedPrepare) {
      Say("warning: PrepareForRender returned " + Hex(nPrepared) + " in frame " +
          std::to_string(nFrame) + "; such batches are not drawn");
      m_bWarnedPrepare = true;
    }
    m_pEffect->RestoreAfterRender();
    m_pWatch->Check();
    const double fRestore = m_profile.Take();
    m_profile.Add(m_pWatch->Updates() != nBatchUpdates ? vexRunPart::kUpdates : vexRunPart::kEffect,
                  fPrepare);
    m_profile.Add(vexRunPart::kEffect, fRestore);
  }
  // A device that draws elsewhere hands the picture back here, which is part of its drawing.
  m_pDevice->EndFrame();
  m_profile.End(vexRunPart::kRaster);
  m_bShowFps = vexHostEngine_ShowFps();
  ++m_nHostFrames;
  return m_pWatch->Updates() != nUpdatesBefore;
}

// Frames before the effect's first image update show only the texture as Create left it;
// they are run but not shown, for at most ten seconds of host time.
int vexSession::PrerollFrames() const {
  return static_cast<int>(std::min(1000.0, std::ceil(10.0 * m_o.fFramesPerSecond)));
}

bool vexSession::IsPreroll() const {
  return m_nShown == 0 && m_pWatch->Updates() == 0 && m_pWatch->SawTexture() &&
         m_nPreroll < PrerollFrames();
}

void vexSession::Deliver(int nShown) {
  m_profile.Start();
  if (m_pOutput && !m_bReaderGone) {
    // The frame goes to the output and m_aTarget is another buffer now: the device must
    // not be left pointing into one a worker is encoding.
    try {
      m_pOutput->Frame(&m_aTarget, nShown);
    } catch (const std::exception&) {
      // A stream whose reader went away (vexhost -o - | head -c 100) has had all it wanted:
      // the run stops as on a stop signal, without a word.
      if (m_output.sPath != "-" || !vexTraceFile::StandardOutputGone()) throw;
      m_bReaderGone = true;
      m_pOutput.reset();
    }
    m_bTargetFresh = true;
    m_profile.End(vexRunPart::kOutput);
  }
}

bool vexSession::NextFrame() {
  const bool bUpdated = DrawFrame(m_nHostFrames + 1);
  if (bUpdated) m_nLastUpdateFrame = m_nHostFrames;
  if (IsPreroll()) {
    m_trace.EndFrame("pre-roll");
    ++m_nPreroll;
    return false;
  }
  if (m_nShown == 0) CheckChosenSize();
  if (m_nPeriod > 0 && LoopEnds()) {
    m_trace.EndFrame("the first of the next loop");
    m_bLoopEnded = true;
    return false;
  }
  m_trace.EndFrame(nullptr);
  ++m_nShown;
  m_nUpdatesShown = m_pWatch->Updates();
  m_cadence.Frame(bUpdated);
  return true;
}

int vexSession::FramesToShow() const {
  if (m_nPeriod > 0) return std::numeric_limits<int>::max();
  return m_o.nFrames;
}

void vexSession::RunBatch() {
  // A loop's length shows once it is done; one update a frame is the likely one.
  vexProgress progress(m_nPeriod > 0 ? static_cast<int>(m_nPeriod) : m_o.nFrames, !m_o.bQuiet);
  while (m_nShown < FramesToShow() && !m_bLoopEnded) {
    if (g_nStopSignal != 0 || ReaderGone()) break;
    if (!NextFrame()) continue;
    Deliver(m_nShown);
    progress.Step(m_nShown);
  }
  progress.End();
}

void vexSession::Reload(const std::string& sWhy, bool bFileWins) {
  std::string sText;
  std::string sError;
  std::string sFileText;
  std::string sNote;
  if (bFileWins && !m_aLive.empty()) {
    Say((sWhy == "R pressed" ? "R pressed" : "file changed") +
        std::string(": dropping the viewer's changes (") + DescribeLive() + ")");
    m_aLive.clear();
  }
  if (!vexParamsFile_Read(m_sParams, &sFileText, &sError, &sNote)) {
    m_sReloadFailure = sError;
    Say("reload (" + sWhy + ") failed, keeping the running effect: " + sError);
    return;
  }
  if (!sNote.empty() && !m_o.bQuiet) Say("warning: " + m_sParams + ": " + sNote);
  m_sFileText = sFileText;
  try {
    sText = ComposeText();
  } catch (const vexHostFailure& failure) {
    m_sReloadFailure = failure.what();
    Say("reload (" + sWhy + ") failed, keeping the running effect: " + m_sReloadFailure);
    return;
  }
  vexEffectPtr pNew = CreateEffect(sText, &sError);
  if (!pNew) {
    m_sReloadFailure = sError;
    Say("reload (" + sWhy + ") failed, keeping the running effect: " + sError);
    return;
  }
  // The new effect takes up the picture where the old one is: as many image updates as the
  // old one made, or, for a module whose texture repeats, as many past its last whole period
  // (never 0 once one was made: the texture as Create leaves it is no picture of the loop).
  const int nOld = m_pWatch->Updates() - m_nEffectBase;
  const int nPeriod = static_cast<int>(
      std::min<unsigned>(m_module.AnimationPeriod(), std::numeric_limits<int>::max()));
  const int nTarget = nPeriod > 0 && nOld > 0 ? (nOld - 1) % nPeriod + 1 : nOld;
  m_pWatch->Forget();
  int nReached = 0;
  const int nLast = Replay(pNew.get(), nTarget, &nReached);
  m_nEffectBase = m_pWatch->Updates() - nReached;
  m_nPhaseFrame = nLast;
  const bool bShowFps = vexHostEngine_ShowFps();
  // The old effect goes, and with it the frame-rate display it switches off; the new one
  // asked for it already.
  m_pEffect = std::move(pNew);
  vexHostEngine_SetShowFps(bShowFps);
  m_sText = sText;
  m_sReloadFailure.clear();
  ++m_nReloads;
  if (m_bDescribed && !m_o.bQuiet) {
    for (const std::string& sWarning : vexParamText_Warnings(m_sText, m_aInfos)) {
      Say("warning: " + m_sParams + ": " + sWarning);
    }
  }
  std::string sPhase;
  if (nLast > 0) {
    sPhase = ", replayed " + std::to_string(nLast) + " frame" + (nLast == 1 ? "" : "s") +
             " to image update " + std::to_string(nReached);
    if (nReached < nTarget)
      sPhase += " of " + std::to_string(nTarget) + " (as far as it gets by now)";
  }
  Say("reloaded (" + sWhy + ")" + sPhase);
}

int vexSession::Replay(vexaBaseEffect* pEffect, int nTarget, int* pReached) {
  int nFrame = 0;
  *pReached = 0;
  vexSceneFrame frame;
  while (*pReached < nTarget && nFrame < m_nHostFrames) {
    ++nFrame;
    const double fTime = static_cast<double>(nFrame) / m_o.fFramesPerSecond;
    char aMark[64];
    std::snprintf(aMark, sizeof aMark, "frame %d t=%g replayed", nFrame, fTime);
    m_trace.Mark(aMark);
    // The same batches as the frame had, each prepared and restored, none drawn.
    m_pScene->Build(fTime, m_nWidth, m_nHeight, &frame);
    pEffect->SetGlobalTime(static_cast<float>(fTime));
    for (std::size_t n = 0; n < frame.aBatches.size(); ++n) {
      pEffect->PrepareForRender();
      m_pWatch->NoteBound();
      pEffect->RestoreAfterRender();
      *pReached += m_pWatch->Check(false);
    }
  }
  return nFrame;
}

void vexSession::Redraw(int nFrame) {
  const double fTime = static_cast<double>(nFrame) / m_o.fFramesPerSecond;
  m_trace.Mark("frame " + std::to_string(nFrame) + " redrawn");
  if (!m_bTargetFresh) m_pDevice->ClearTarget(&m_aTarget, m_aBackground);
  m_bTargetFresh = false;
  m_pScene->Build(fTime, m_nWidth, m_nHeight, &m_frame);
  m_pDevice->BeginFrame(&m_aTarget);
  m_pDevice->SetGeometry(m_frame);
  // The time the replay ended at: the effect has seen it, so it makes no update now.
  m_pEffect->SetGlobalTime(static_cast<float>(fTime));
  for (const vexBatch& batch : m_frame.aBatches) {
    const LONG nPrepared = m_pEffect->PrepareForRender();
    m_pWatch->NoteBound();
    if (nPrepared == 0) {
      m_pEffect->Draw(batch.nStart, batch.nNumVertices, batch.nStartIndex, batch.nNumIndices);
    }
    m_pEffect->RestoreAfterRender();
    m_pWatch->Check();
  }
  m_pDevice->EndFrame();
}

std::string vexSession::DescribeLive() const {
  const vexParamInfo* pPalette = vexParamInfo_FindRole(m_aInfos, "palette");
  const vexParamInfo* pSpeed = vexParamInfo_FindRole(m_aInfos, "speed");
  std::string sList;
  for (const auto& live : m_aLive) {
    if (!sList.empty()) sList += ", ";
    if (pPalette != nullptr && live.first == pPalette->sKey) {
      const std::size_t nSpace = live.second.find(' ');
      sList +=
          "palette row " + (nSpace == std::string::npos ? "1" : live.second.substr(nSpace + 1));
    } else if (pSpeed != nullptr && live.first == pSpeed->sKey) {
      sList += "speed " + live.second;
    } else {
      sList += live.first + " " + live.second;
    }
  }
  return sList;
}

void vexSession::RunFrames() {
  m_start = std::chrono::steady_clock::now();
  if (m_pViewer) {
    m_pViewer->Run();
  } else {
    RunBatch();
  }
  m_nStopSignal = g_nStopSignal;
  if (IsUnaskedStill()) {
    RemoveUnaskedStill();
    Fail(vexExitStill,
         "the effect made no image update in " + std::to_string(m_nHostFrames) +
             " frames, so every frame is the same picture; nothing written ('" + m_output.sPath +
             "' left as it was). Give --still to write it anyway, or -o FILE.png for one frame");
  }
  if (m_nPreroll > 0 && m_pWatch->Updates() == 0 && !m_o.bQuiet) {
    Say("warning: the effect made no image update in " + std::to_string(m_nPreroll) + " frames (" +
        Seconds(m_nPreroll / m_o.fFramesPerSecond) +
        " of host time); its texture stays as Create left it");
  }
  // Frames may still be encoding; the time counts them, as the output is part of the run.
  m_profile.Start();
  try {
    if (m_pOutput) m_pOutput->Finish();
  } catch (const std::exception&) {
    if (m_output.sPath != "-" || !vexTraceFile::StandardOutputGone()) throw;
    m_bReaderGone = true;
    m_pOutput.reset();
  }
  m_profile.End(vexRunPart::kFinish);
  if (!m_o.sDumpGeometry.empty())
    vexOutputFile_WriteWhole(m_o.sDumpGeometry, m_sGeometry.data(), m_sGeometry.size());
  m_fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void vexSession::ShutDown() {
  // A host's order, still traced: the effect, then its device, then its code.
  m_trace.MarkShutDown();
  m_pEffect.reset();
  m_pDevice.reset();
  std::string sError;
  if (!m_module.Unload(&sError)) Say("warning: cannot unload the module: " + sError);
  if (!m_trace.Close(&sError)) Fail(vexExitFailed, sError);
  m_pViewer.reset();
}

std::string vexSession::Summary() const {
  std::string sLine;
  if (m_nStopSignal != 0) {
    sLine = std::string("vexhost: stopped by ") + StopSignalName(m_nStopSignal) + " after " +
            std::to_string(m_nShown) + " frame" + (m_nShown == 1 ? "" : "s") + "\n";
  }
  char aText[128];
  std::snprintf(aText, sizeof aText, "vexhost: %d frame%s (%.2f s at %g fps)", m_nShown,
                m_nShown == 1 ? "" : "s", m_nShown / m_o.fFramesPerSecond, m_o.fFramesPerSecond);
  sLine += aText;
  // A loop's last drawn frame began the next period and was not shown; neither is its update.
  const int nUpdates = m_nUpdatesShown;
  if (m_nPreroll > 0) {
    sLine += " after " + std::to_string(m_nPreroll) +
             (nUpdates > 0 ? " unshown until the first image update"
                           : " unshown waiting for an image update");
  }
  sLine += ", " + std::to_string(nUpdates) + " image update" + (nUpdates == 1 ? "" : "s");
  const std::string sCadence = m_cadence.Describe();
  if (!sCadence.empty()) sLine += " (" + sCadence + ")";
  if (m_nPeriod > 0 && m_bLoopEnded) {
    sLine += ", one loop of " + std::to_string(m_nPeriod) + " updates";
  }
  if (m_nReloads > 0) sLine += ", " + std::to_string(m_nReloads) + " reloads";
  sLine += ", " + Seconds(m_fSeconds);
  if (m_bShowFps) {
    std::snprintf(aText, sizeof aText, ", %.1f fps",
                  m_fSeconds > 0.0 ? m_nShown / m_fSeconds : 0.0);
    sLine += aText;
  }
  if (m_pOutput) {
    sLine += " -> " + m_pOutput->Describe();
    const std::string sDetail = m_pOutput->Detail();
    if (!sDetail.empty()) sLine += " (" + sDetail + ")";
  }
  if (m_o.bBench) sLine += "\n" + m_profile.Report(m_fSeconds);
  return sLine;
}

int vexHost_Run(const vexHostOptions& options) {
  int nCode = vexExitDone;
  std::string sSummary;
  // Before the session, so that its outputs are finished or removed before the handlers go.
  const StopSignals signals;
  try {
    vexSession session(options);
    try {
      session.SetUp();
      session.RunFrames();
    } catch (...) {
      // The session's effect, device and module still go in a host's order.
      try {
        session.ShutDown();
      } catch (const std::exception&) {
        // The first failure is the one to report.
      }
      throw;
    }
    session.ShutDown();
    if (!options.bQuiet || session.Interrupted()) sSummary = session.Summary();
    if (session.Interrupted()) nCode = vexExitInterrupted;
  } catch (const vexHostFailure& failure) {
    Say(failure.what());
    nCode = failure.Code();
  } catch (const std::exception& error) {
    Say(error.what());
    nCode = vexExitFailed;
  }
  if (!sSummary.empty()) std::fprintf(stderr, "%s\n", sSummary.c_str());

  const std::string sReport = vexHostEngine_LeakReport();
  if (!sReport.empty()) {
    std::fputs(sReport.c_str(), stderr);
    if (sReport.back() != '\n') std::fputc('\n', stderr);
  }
  if (vexHostEngine_OpenFiles() > 0) {
    Say("warning: the module left " + std::to_string(vexHostEngine_OpenFiles()) + " file(s) open");
  }
  if (nCode == vexExitDone && options.bStrict && vexHostEngine_LiveBlocks() > 0) {
    Say("--strict: " + std::to_string(vexHostEngine_LiveBlocks()) +
        " block(s) still held at shutdown");
    nCode = vexExitLeaks;
  }
  return nCode;
}
