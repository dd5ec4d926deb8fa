// The host's run, in three steps: set-up (parameters, outputs, module, device, effect), the
// frame loop (batch or live in a window), and shut-down in a host's order. Every failure is
// a vexHostFailure carrying its exit code, caught once in vexHost_Run.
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
#include <memory>
#include <regex>
#include <stdexcept>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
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
#include "vexTextureWatch.h"
#include "vexTraceFile.h"
#include "vexWindow.h"
#include "vexY4m.h"

namespace {

// A failure that ends the run with an exit code; what() is the line to print.
class vexHostFailure : public std::runtime_error {
 public:
  vexHostFailure(int nCode, const std::string& sMessage)
      : std::runtime_error(sMessage), m_nCode(nCode) {}
  int Code() const { return m_nCode; }

 private:
  int m_nCode;
};

[[noreturn]] void Fail(int nCode, const std::string& sMessage) {
  throw vexHostFailure(nCode, sMessage);
}

// Every message is one line, so that it reads well after a progress bar or in a log.
void Say(const std::string& sMessage) { std::fprintf(stderr, "vexhost: %s\n", sMessage.c_str()); }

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

// Deletes an effect through its virtual destructor, which returns it to tracked memory.
struct EffectDeleter {
  void operator()(vexaBaseEffect* pEffect) const { delete pEffect; }
};
using EffectPtr = std::unique_ptr<vexaBaseEffect, EffectDeleter>;

// Frame rate over the last second or so, for the window title.
class FrameRateMeter {
 public:
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    ++m_nFrames;
    const double fSpan = std::chrono::duration<double>(now - m_since).count();
    if (fSpan < 0.5) return;
    m_fRate = m_nFrames / fSpan;
    m_nFrames = 0;
    m_since = now;
  }
  void Restart() {
    m_nFrames = 0;
    m_since = std::chrono::steady_clock::now();
  }
  double Rate() const { return m_fRate; }

 private:
  std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
  int m_nFrames = 0;
  double m_fRate = 0.0;
};

// Where the drawing thread's time goes, for --bench.
struct TimeSplit {
  double fUpdates = 0.0;     // PrepareForRender calls that made an image update
  double fEffect = 0.0;      // the effect's other calls
  double fRaster = 0.0;      // Draw: the device rasterizing
  double fScene = 0.0;       // building the scene, clearing the target
  double fOutput = 0.0;      // handing frames to the output, waiting for its workers
  double fFinish = 0.0;      // the output's last frames and closing
  double fWindow = 0.0;      // showing frames and pacing them
};

class Stopwatch {
 public:
  double Lap() {
    const auto now = std::chrono::steady_clock::now();
    const double f = std::chrono::duration<double>(now - m_last).count();
    m_last = now;
    return f;
  }

 private:
  std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// When a watched file was last changed, to notice edits while a window is open.
struct FileStamp {
  bool bExists = false;
  std::filesystem::file_time_type time{};
  std::uintmax_t nSize = 0;

  static FileStamp Of(const std::string& sPath) {
    FileStamp stamp;
    std::error_code error;
    stamp.time = std::filesystem::last_write_time(sPath, error);
    if (error) return stamp;
    stamp.nSize = std::filesystem::file_size(sPath, error);
    stamp.bExists = !error;
    return stamp;
  }
  bool operator!=(const FileStamp& other) const {
    return bExists != other.bExists || time != other.time || nSize != other.nSize;
  }
};

// The rows of a palette file as its header gives them, or 0 when it cannot tell: a BMP's
// height (bytes 22-25) or a TGA's (bytes 14-15), the type taken from the name's suffix as the
// effect's reader takes it.
int PaletteRows(const std::string& sPath) {
  if (sPath.size() < 4) return 0;
  std::string sSuffix = sPath.substr(sPath.size() - 4);
  for (char& c : sSuffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::ifstream file(sPath, std::ios::binary);
  unsigned char aHeader[26] = {};
  file.read(reinterpret_cast<char*>(aHeader), sizeof aHeader);
  const std::streamsize nRead = file.gcount();
  if (sSuffix == ".bmp" && nRead >= 26 && aHeader[0] == 'B' && aHeader[1] == 'M') {
    const std::int32_t nHeight = static_cast<std::int32_t>(
        aHeader[22] | aHeader[23] << 8 | aHeader[24] << 16 | static_cast<std::uint32_t>(aHeader[25]) << 24);
    return nHeight > 0 ? nHeight : 0;
  }
  if (sSuffix == ".tga" && nRead >= 18) return aHeader[14] | aHeader[15] << 8;
  return 0;
}

// A speed stepped by a quarter, kept to three significant digits so that it reads well.
std::string SteppedSpeed(double fSpeed, bool bFaster) {
  double fNext = bFaster ? fSpeed * 1.25 : fSpeed / 1.25;
  if (!(fNext > 0.0)) fNext = bFaster ? 1.0 : 0.0;
  char aText[32];
  std::snprintf(aText, sizeof aText, "%.3g", fNext);
  return aText;
}

class Session {
 public:
  explicit Session(const vexHostOptions& options) : m_o(options) {}

  void SetUp();
  void RunFrames();
  void ShutDown();
  // The closing line, and with --bench the time split after it.
  std::string Summary() const;
  bool Interrupted() const { return m_nStopSignal != 0; }

 private:
  // The parameter text: the file, then --set, --palette and the viewer's own changes.
  std::string ComposeText() const;
  // A configured effect for sText, or null with the reason in *pWhy.
  EffectPtr CreateEffect(const std::string& sText, std::string* pWhy);
  void CheckOutputs();
  // The target's size: -s, else for the quad scene the texture's, else 512 x 512.
  void ChooseSize();
  // --loop: the module's period, or a warning that there is none and -n frames instead.
  void ChooseLoop();
  // --loop: whether the frame just drawn begins the next period (and is not to be shown).
  bool LoopEnds();
  // With the size taken from the parameters, a warning when the texture drawn is another.
  void CheckChosenSize();
  // How many frames to show: -n, or no limit while a loop runs.
  int FramesToShow() const;
  // The most frames run without an image update before the first shown frame (and, in a loop,
  // between updates): ten seconds of host time, at most 1000 frames.
  int PrerollFrames() const;
  // The output's size as projected from the frames asked for; refuses one that would not fit.
  void CheckProjectedSize();
  // A run whose picture never changed writes no output unless a still was asked for.
  bool IsUnaskedStill() const;
  void RemoveUnaskedStill();
  // True once the reader of standard output (-o - or --trace -) has gone away.
  bool ReaderGone() const { return m_bReaderGone || m_trace.ReaderGone(); }
  void ClearOldDumps();
  // Draws frame k (time k / fps) into the target; true when an image update happened in it.
  bool DrawFrame(int nFrame);
  // --dump-geometry: the line of the frame just built.
  void NoteGeometry(int nFrame);
  // Frame k is one to show; passes it to the window and the output.
  void Deliver(int nShown);
  bool IsPreroll() const;
  // Draws the next host frame; true when it is shown (counted, and in the cadence), false
  // for a frame run before the effect's first image update.
  bool NextFrame();
  void RunBatch();
  void RunWindow();
  void HandleAction(vexWindowAction action, bool* pQuit);
  // A new effect from the current text, run forward to the old one's phase; keeps the old one
  // when that fails and says why. bFileWins (the file changed, or R): the viewer's own
  // changes go first, so that the file's text is what the new effect is made from.
  void Reload(const std::string& sWhy, bool bFileWins = false);
  // Runs a new effect through the host frames so far, with their times but without drawing,
  // until it has made nTarget image updates; returns the last frame run (0 for none) and the
  // updates made in *pReached.
  int Replay(vexaBaseEffect* pEffect, int nTarget, int* pReached);
  // Draws frame nFrame again with the current effect and shows it, without counting it: a
  // change made while paused.
  void Redraw(int nFrame);
  // A viewer change of one key: kept only when the effect takes it.
  void TryLive(const std::string& sKey, const std::string& sValue, const std::string& sWhy);
  // The viewer's changes as a user reads them: "speed 62.5, palette row 3".
  std::string DescribeLive() const;
  // Steps the palette row within the palette file's rows.
  void StepPalette(bool bNext);
  // W: the settings in use, written as a parameter file (see --save-to).
  void SaveSettings();
  void UpdateTitle(bool bForce);
  void Screenshot();
  std::string PaletteFile() const;

  const vexHostOptions& m_o;
  vexOutputTarget m_output;  // -o, with --scale resolved for the target's size
  std::string m_sParams;
  std::string m_sFileText;
  std::string m_sText;  // the text the current effect was made from
  std::vector<vexParamInfo> m_aInfos;
  bool m_bDescribed = false;
  // The viewer's changes of palette row and speed, applied after the command line's.
  std::vector<std::pair<std::string, std::string>> m_aLive;

  std::unique_ptr<vexFrameOutput> m_pOutput;
  std::unique_ptr<vexWindow> m_pWindow;
  // Declared in the order of set-up; torn down in reverse, so the effect goes before the
  // device it draws with, and both before the module holding their code.
  vexTraceFile m_trace;
  vexModule m_module;
  std::vector<std::uint32_t> m_aBackground;
  std::vector<std::uint32_t> m_aTarget;
  std::unique_ptr<vexHostDevice> m_pDevice;
  EffectPtr m_pEffect;
  std::unique_ptr<vexScene> m_pScene;
  vexSceneFrame m_frame;
  std::string m_sGeometry;  // --dump-geometry's lines so far
  std::unique_ptr<vexTextureWatch> m_pWatch;

  unsigned m_nWidth = 0;
  unsigned m_nHeight = 0;
  bool m_bSizeFromTexture = false;  // the size is the one the parameters give the texture
  // --loop: the period in image updates (0: no loop), the update count the first shown frame
  // showed, and the first frame's texture, to check that the period holds.
  unsigned m_nPeriod = 0;
  int m_nLoopFirstUpdate = -1;
  std::vector<vexImage> m_aLoopFirst;
  int m_nLastUpdateFrame = 0;  // the host frame of the latest image update
  bool m_bLoopEnded = false;
  int m_nUpdatesShown = 0;  // image updates up to the last shown frame

  int m_nHostFrames = 0;  // frames run, pre-roll included
  int m_nPreroll = 0;     // frames run before the effect's first image update, not shown
  int m_nShown = 0;
  vexCadence m_cadence;
  bool m_bWarnedPrepare = false;
  bool m_bShowFps = false;
  bool m_bPaused = false;
  int m_nReloads = 0;
  std::string m_sReloadFailure;
  // The current effect's image updates are m_pWatch->Updates() - m_nEffectBase: those of its
  // replay, which the watch does not count, and those shown since.
  int m_nEffectBase = 0;
  int m_nPhaseFrame = 0;  // the frame the last reload's replay ended at, to redraw when paused
  bool m_bRedraw = false;  // a reload while paused: show it without running a frame
  std::string m_sNote;     // the title's word on the last key ("last palette row", "saved ...")
  std::string m_sTitle;
  FrameRateMeter m_meter;
  std::chrono::steady_clock::time_point m_start;
  double m_fSeconds = 0.0;
  TimeSplit m_split;
  int m_nStopSignal = 0;
  bool m_bTargetFresh = true;  // m_aTarget holds the background and nothing drawn over it
  bool m_bReaderGone = false;  // -o -: standard output's reader closed the pipe
};

std::string Session::PaletteFile() const {
  const vexParamInfo* pInfo = vexParamInfo_FindRole(m_aInfos, "palette");
  std::string sValue;
  if (pInfo == nullptr || !vexParamText_Get(m_sText, pInfo->sKey, &sValue)) return "";
  const std::string sFile = sValue.substr(0, sValue.find(' '));
  if (sFile.empty()) return "";
  const std::filesystem::path path(sFile);
  return path.is_absolute() ? sFile : (std::filesystem::path(ParamsFolder(m_sParams)) / path).string();
}

std::string Session::ComposeText() const {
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
    if (!vexParamText_Set(&sText, pInfo->sKey, (error ? sFile : sAbsolute) + " " + sRow,
                          &sError)) {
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

EffectPtr Session::CreateEffect(const std::string& sText, std::string* pWhy) {
  EffectPtr pEffect(m_module.CreateEffect()());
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

void Session::ChooseSize() {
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

void Session::CheckChosenSize() {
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

void Session::ChooseLoop() {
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

bool Session::LoopEnds() {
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
          " frames; the loop ends unfinished after " + std::to_string(nUpdates - m_nLoopFirstUpdate) +
          " of its " + std::to_string(m_nPeriod) + " updates");
    }
    return true;
  }
  return false;
}

void Session::CheckOutputs() {
  std::string sError;
  if (m_o.bWriteOutput && !vexOutputTarget_Check(m_output, &sError)) Fail(vexExitFailed, sError);
  if (!m_o.sWindowScreenshot.empty()) {
    vexOutputTarget shot;
    shot.nKind = vexOutputTarget::kLastPng;
    shot.sPath = m_o.sWindowScreenshot;
    if (!vexOutputTarget_Check(shot, &sError)) Fail(vexExitFailed, "--window-screenshot: " + sError);
  }
  if (!m_o.sDumpFolder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(m_o.sDumpFolder, error);
    if (error) Fail(vexExitFailed, "cannot make folder '" + m_o.sDumpFolder + "': " + error.message());
    // The old dumps go first, so that the probe meets none of them (nor a link in its place).
    ClearOldDumps();
    vexOutputTarget probe;
    probe.nKind = vexOutputTarget::kLastPng;
    probe.sPath = (std::filesystem::path(m_o.sDumpFolder) / "update-0001.png").string();
    if (!vexOutputTarget_Check(probe, &sError)) Fail(vexExitFailed, "--dump-texture: " + sError);
  }
}

void Session::ClearOldDumps() {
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
  if (error) Fail(vexExitFailed, "cannot list folder '" + m_o.sDumpFolder + "': " + error.message());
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

bool Session::IsUnaskedStill() const {
  // One frame, a single PNG or --still ask for a still; a stopped run is judged by nothing.
  if (!m_pOutput || m_o.bStill || m_output.nKind == vexOutputTarget::kLastPng ||
      m_o.nFrames <= 1 || m_nStopSignal != 0 || ReaderGone() || m_nShown < m_o.nFrames) {
    return false;
  }
  // A short run may end before a slow effect's second update; one that never made any has
  // shown the texture as Create left it all along. An effect without a texture changes its
  // picture in ways the watch does not see, and is taken at its word.
  return m_pWatch->SawTexture() && m_pWatch->Updates() == 0;
}

void Session::RemoveUnaskedStill() {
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

void Session::CheckProjectedSize() {
  // A stream has no file system to fill, one PNG is one frame, and a window run without -n
  // has no end to project.
  if (!m_o.bWriteOutput || m_output.sPath == "-" ||
      m_output.nKind == vexOutputTarget::kLastPng || (m_o.bWindow && !m_o.bFramesGiven)) {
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
  const std::string sProjection =
      "-o " + m_output.sPath + ": up to " + Bytes(fTotal) + " projected (" +
      std::to_string(nFrames) + " frames of up to " + Bytes(fFrame) + " each)";
  if (!error && fTotal > static_cast<double>(space.available) && !m_o.bForce) {
    Fail(vexExitFailed, sProjection + ", but the file system of '" + folder.string() +
                            "' has " + Bytes(static_cast<double>(space.available)) +
                            " free; fewer frames (-n), a smaller --size, or --force to try anyway");
  }
  // Only a large one is worth a line.
  if (fTotal >= 1e9 && !m_o.bQuiet) Say(sProjection);
}

void Session::SetUp() {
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
      Fail(vexExitUsage, "no parameter file given and the bundled example is missing (looked "
                         "for " + sTried + ")");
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
    m_pOutput = std::make_unique<vexFrameOutput>(m_output, m_nWidth, m_nHeight,
                                                 m_o.fFramesPerSecond);
  }
  if (m_o.bWindow) {
    try {
      m_pWindow = vexWindow::Open(m_nWidth, m_nHeight);
    } catch (const std::exception& error) {
      Fail(vexExitFailed, error.what());
    }
  }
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

void Session::NoteGeometry(int nFrame) {
  const std::size_t nBatches = m_frame.aBatches.size();
  char aLine[160];
  std::snprintf(aLine, sizeof aLine, "frame %d: %zu vertices, %zu indices, %zu batch%s, fnv1a64 %016llx\n",
                nFrame, m_frame.aVertices.size(), m_frame.aIndices.size(), nBatches,
                nBatches == 1 ? "" : "es",
                static_cast<unsigned long long>(vexSceneFrame_Hash(m_frame)));
  m_sGeometry += aLine;
}

bool Session::DrawFrame(int nFrame) {
  Stopwatch clock;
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
  m_split.fScene += clock.Lap();
  const int nUpdatesBefore = m_pWatch->Updates();
  for (const vexBatch& batch : m_frame.aBatches) {
    const int nBatchUpdates = m_pWatch->Updates();
    const LONG nPrepared = m_pEffect->PrepareForRender();
    const double fPrepare = clock.Lap();
    m_pWatch->NoteBound();
    if (nPrepared == 0) {
      m_pEffect->Draw(batch.nStart, batch.nNumVertices, batch.nStartIndex, batch.nNumIndices);
      m_split.fRaster += clock.Lap();
    } else if (!m_bWarnedPrepare) {
      Say("warning: PrepareForRender returned " + Hex(nPrepared) + " in frame " +
          std::to_string(nFrame) + "; such batches are not drawn");
      m_bWarnedPrepare = true;
    }
    m_pEffect->RestoreAfterRender();
    m_pWatch->Check();
    const double fRestore = clock.Lap();
    (m_pWatch->Updates() != nBatchUpdates ? m_split.fUpdates : m_split.fEffect) += fPrepare;
    m_split.fEffect += fRestore;
  }
  // A device that draws elsewhere hands the picture back here, which is part of its drawing.
  m_pDevice->EndFrame();
  m_split.fRaster += clock.Lap();
  m_bShowFps = vexHostEngine_ShowFps();
  ++m_nHostFrames;
  return m_pWatch->Updates() != nUpdatesBefore;
}

// Frames before the effect's first image update show only the texture as Create left it;
// they are run but not shown, for at most ten seconds of host time.
int Session::PrerollFrames() const {
  return static_cast<int>(std::min(1000.0, std::ceil(10.0 * m_o.fFramesPerSecond)));
}

bool Session::IsPreroll() const {
  return m_nShown == 0 && m_pWatch->Updates() == 0 && m_pWatch->SawTexture() &&
         m_nPreroll < PrerollFrames();
}

void Session::Deliver(int nShown) {
  Stopwatch clock;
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
    m_split.fOutput += clock.Lap();
  }
}

bool Session::NextFrame() {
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

int Session::FramesToShow() const {
  if (m_nPeriod > 0) return std::numeric_limits<int>::max();
  return m_o.nFrames;
}

void Session::RunBatch() {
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

void Session::UpdateTitle(bool bForce) {
  if (!m_pWindow) return;
  std::string sTitle = "vexhost - " + std::filesystem::path(m_sParams).filename().string();
  std::string sValue;
  const vexParamInfo* pPalette = vexParamInfo_FindRole(m_aInfos, "palette");
  if (pPalette != nullptr && vexParamText_Get(m_sText, pPalette->sKey, &sValue)) {
    const std::size_t nSpace = sValue.find(' ');
    sTitle += " - " + std::filesystem::path(sValue.substr(0, nSpace)).filename().string();
    if (nSpace != std::string::npos) sTitle += " row " + sValue.substr(nSpace + 1);
  }
  const vexParamInfo* pSpeed = vexParamInfo_FindRole(m_aInfos, "speed");
  double fDefault = 0.0;
  if (pSpeed != nullptr && vexParamText_Get(m_sText, pSpeed->sKey, &sValue)) {
    sTitle += " - " + pSpeed->sKey + " " + sValue;
  } else if (pSpeed != nullptr && vexParamInfo_Default(*pSpeed, &fDefault)) {
    char aSpeed[32];
    std::snprintf(aSpeed, sizeof aSpeed, "%g", fDefault);
    sTitle += " - " + pSpeed->sKey + " " + aSpeed;
  }
  sTitle += " - frame " + std::to_string(m_nShown) + " - " +
            std::to_string(m_pWatch->Updates()) + " updates";
  char aRate[64] = "";
  if (m_meter.Rate() > 0.0 && !m_bPaused) std::snprintf(aRate, sizeof aRate, " - %.0f fps", m_meter.Rate());
  sTitle += aRate;
  if (m_bPaused) sTitle += " - paused";
  if (!m_sNote.empty()) sTitle += " - " + m_sNote;
  if (!m_sReloadFailure.empty()) sTitle += " - reload failed: " + m_sReloadFailure;
  if (bForce || sTitle != m_sTitle) {
    m_sTitle = sTitle;
    m_pWindow->SetTitle(sTitle);
  }
}

void Session::Reload(const std::string& sWhy, bool bFileWins) {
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
  EffectPtr pNew = CreateEffect(sText, &sError);
  if (!pNew) {
    m_sReloadFailure = sError;
    Say("reload (" + sWhy + ") failed, keeping the running effect: " + sError);
    return;
  }
  // The new effect takes up the picture where the old one is: as many image updates as the
  // old one made, or, for a module whose texture repeats, as many past its last whole period
  // (never 0 once one was made: the texture as Create leaves it is no picture of the loop).
  const int nOld = m_pWatch->Updates() - m_nEffectBase;
  const int nPeriod = static_cast<int>(std::min<unsigned>(m_module.AnimationPeriod(),
                                                          std::numeric_limits<int>::max()));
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
  m_bRedraw = m_bPaused;
  if (m_bDescribed && !m_o.bQuiet) {
    for (const std::string& sWarning : vexParamText_Warnings(m_sText, m_aInfos)) {
      Say("warning: " + m_sParams + ": " + sWarning);
    }
  }
  std::string sPhase;
  if (nLast > 0) {
    sPhase = ", replayed " + std::to_string(nLast) + " frame" + (nLast == 1 ? "" : "s") +
             " to image update " + std::to_string(nReached);
    if (nReached < nTarget) sPhase += " of " + std::to_string(nTarget) + " (as far as it gets by now)";
  }
  Say("reloaded (" + sWhy + ")" + sPhase);
}

int Session::Replay(vexaBaseEffect* pEffect, int nTarget, int* pReached) {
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

void Session::Redraw(int nFrame) {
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
  m_pWindow->Show(m_aTarget.data());
}

std::string Session::DescribeLive() const {
  const vexParamInfo* pPalette = vexParamInfo_FindRole(m_aInfos, "palette");
  const vexParamInfo* pSpeed = vexParamInfo_FindRole(m_aInfos, "speed");
  std::string sList;
  for (const auto& live : m_aLive) {
    if (!sList.empty()) sList += ", ";
    if (pPalette != nullptr && live.first == pPalette->sKey) {
      const std::size_t nSpace = live.second.find(' ');
      sList += "palette row " + (nSpace == std::string::npos ? "1" : live.second.substr(nSpace + 1));
    } else if (pSpeed != nullptr && live.first == pSpeed->sKey) {
      sList += "speed " + live.second;
    } else {
      sList += live.first + " " + live.second;
    }
  }
  return sList;
}

void Session::TryLive(const std::string& sKey, const std::string& sValue,
                      const std::string& sWhy) {
  const auto before = m_aLive;
  auto it = std::find_if(m_aLive.begin(), m_aLive.end(),
                         [&](const std::pair<std::string, std::string>& live) { return live.first == sKey; });
  if (it != m_aLive.end()) {
    it->second = sValue;
  } else {
    m_aLive.emplace_back(sKey, sValue);
  }
  Reload(sWhy);
  if (!m_sReloadFailure.empty()) m_aLive = before;
}

void Session::Screenshot() {
  for (int n = 1; n < 10000; ++n) {
    char aName[32];
    std::snprintf(aName, sizeof aName, "screenshot-%04d.png", n);
    std::error_code error;
    if (std::filesystem::exists(aName, error)) continue;
    try {
      m_pWindow->Screenshot(aName);
      Say(std::string("screenshot saved to ") + aName);
    } catch (const std::exception& failure) {
      Say(std::string("warning: screenshot failed: ") + failure.what());
    }
    return;
  }
  Say("warning: screenshot-0001.png .. screenshot-9999.png all exist; no screenshot taken");
}

void Session::StepPalette(bool bNext) {
  const vexParamInfo* pInfo = vexParamInfo_FindRole(m_aInfos, "palette");
  std::string sValue;
  if (pInfo == nullptr || !vexParamText_Get(m_sText, pInfo->sKey, &sValue)) {
    Say("the effect has no palette parameter to change");
    return;
  }
  const std::size_t nSpace = sValue.find(' ');
  // The row as the effect reads it, so that the step starts where the picture is.
  const int nRow =
      nSpace == std::string::npos ? 1 : vexParamLine::ToInt(sValue.c_str() + nSpace + 1);
  // The last row is the file's, when its header tells; otherwise the effect is asked by
  // trying, and a row it refuses shows as a reload failure.
  const int nRows = PaletteRows(PaletteFile());
  const int nLast = nRows > 0 ? nRows : std::numeric_limits<int>::max();
  if (bNext ? nRow >= nLast : nRow <= 1) {
    m_sNote = bNext ? "last palette row" : "first palette row";
    Say(m_sNote + " (" + std::to_string(bNext ? nLast : 1) + ")");
    return;
  }
  const int nNext = bNext ? nRow + 1 : std::min(nRow - 1, nLast);
  TryLive(pInfo->sKey, sValue.substr(0, nSpace) + " " + std::to_string(nNext),
          pInfo->sKey + " row " + std::to_string(nNext));
}

void Session::SaveSettings() {
  const std::filesystem::path original(m_sParams);
  std::filesystem::path target(m_o.sSaveTo);
  std::error_code error;
  if (m_o.sSaveTo.empty()) {
    // Beside the original, under a name of its own: the original is written only when named.
    const std::string sStem = original.stem().string() + "-tuned";
    for (int n = 1;; ++n) {
      target = original.parent_path() /
               (sStem + (n == 1 ? "" : "-" + std::to_string(n)) + original.extension().string());
      if (!std::filesystem::exists(std::filesystem::symlink_status(target, error)) || n == 9999) {
        break;
      }
    }
  }
  std::string sText = m_sText;
  // A relative palette name resolves against the parameter file's folder; one written to
  // another folder gets the name that leads from there to the same file.
  const vexParamInfo* pPalette = vexParamInfo_FindRole(m_aInfos, "palette");
  std::string sValue;
  const std::filesystem::path from = std::filesystem::absolute(original, error).parent_path();
  const std::filesystem::path to = std::filesystem::absolute(target, error).parent_path();
  if (pPalette != nullptr && vexParamText_Get(sText, pPalette->sKey, &sValue) &&
      from.lexically_normal() != to.lexically_normal()) {
    const std::size_t nSpace = sValue.find(' ');
    const std::filesystem::path file(sValue.substr(0, nSpace));
    if (!file.empty() && file.is_relative()) {
      const std::filesystem::path absolute = (from / file).lexically_normal();
      std::filesystem::path moved = absolute.lexically_relative(to.lexically_normal());
      if (moved.empty()) moved = absolute;
      std::string sError;
      const std::string sRest = nSpace == std::string::npos ? "" : sValue.substr(nSpace);
      if (!vexParamText_Set(&sText, pPalette->sKey, moved.generic_string() + sRest, &sError)) {
        Say("warning: settings not saved: " + sError);
        return;
      }
    }
  }
  try {
    // Folders are made, as for every output.
    if (!target.parent_path().empty()) std::filesystem::create_directories(target.parent_path());
    vexOutputFile_WriteWhole(target.string(), sText.data(), sText.size());
  } catch (const std::exception& failure) {
    m_sNote = "settings not saved";
    Say(std::string("warning: settings not saved: ") + failure.what());
    return;
  }
  // Written over the parameter file, the viewer's changes are the file's now: its reload
  // has none to drop.
  if (std::filesystem::equivalent(target, original, error)) m_aLive.clear();
  m_sNote = "saved " + target.filename().string();
  Say("settings saved to " + target.string());
}

void Session::HandleAction(vexWindowAction action, bool* pQuit) {
  if (action != vexWindowAction::kStep) m_sNote.clear();
  switch (action) {
    case vexWindowAction::kQuit:
      *pQuit = true;
      break;
    case vexWindowAction::kPause:
      m_bPaused = !m_bPaused;
      m_meter.Restart();
      break;
    case vexWindowAction::kStep:
      break;  // handled by the loop
    case vexWindowAction::kScreenshot:
      Screenshot();
      break;
    case vexWindowAction::kReload:
      Reload("R pressed", true);
      break;
    case vexWindowAction::kWrite:
      SaveSettings();
      break;
    case vexWindowAction::kPaletteNext:
    case vexWindowAction::kPalettePrev:
      StepPalette(action == vexWindowAction::kPaletteNext);
      break;
    case vexWindowAction::kFaster:
    case vexWindowAction::kSlower: {
      const vexParamInfo* pInfo = vexParamInfo_FindRole(m_aInfos, "speed");
      if (pInfo == nullptr) {
        Say("the effect has no speed parameter to change");
        break;
      }
      std::string sValue;
      double fSpeed = 0.0;
      if (vexParamText_Get(m_sText, pInfo->sKey, &sValue)) {
        fSpeed = vexParamLine::ToFloat(sValue.c_str());
      } else if (!vexParamInfo_Default(*pInfo, &fSpeed)) {
        Say("the parameter text sets no " + pInfo->sKey + "; use --set " + pInfo->sKey + "=N");
        break;
      }
      const std::string sNext = SteppedSpeed(fSpeed, action == vexWindowAction::kFaster);
      TryLive(pInfo->sKey, sNext, pInfo->sKey + " " + sNext);
      break;
    }
  }
}

void Session::RunWindow() {
  using Clock = std::chrono::steady_clock;
  std::vector<vexWindowAction> aActions;
  // Live, frame k is due k / fps seconds after the clock's base, which moves on a pause.
  Clock::time_point base = Clock::now();
  int nBaseFrame = 0;
  Clock::time_point nextCheck = Clock::now();
  FileStamp paramsStamp = FileStamp::Of(m_sParams);
  std::string sPaletteFile = PaletteFile();
  FileStamp paletteStamp = FileStamp::Of(sPaletteFile);
  bool bQuit = false;
  UpdateTitle(true);
  while (!bQuit && g_nStopSignal == 0 && !m_bLoopEnded) {
    Stopwatch clock;
    aActions.clear();
    m_pWindow->Poll(&aActions);
    bool bStep = false;
    for (vexWindowAction action : aActions) {
      if (action == vexWindowAction::kStep && m_bPaused) bStep = true;
      HandleAction(action, &bQuit);
    }
    if (bQuit) break;
    if (Clock::now() >= nextCheck) {
      nextCheck = Clock::now() + std::chrono::milliseconds(250);
      const FileStamp params = FileStamp::Of(m_sParams);
      const FileStamp palette = FileStamp::Of(sPaletteFile);
      if (params != paramsStamp || palette != paletteStamp) {
        const bool bParams = params != paramsStamp;
        paramsStamp = params;
        paletteStamp = palette;
        Reload(bParams ? m_sParams + " changed" : sPaletteFile + " changed", bParams);
        sPaletteFile = PaletteFile();
        paletteStamp = FileStamp::Of(sPaletteFile);
      }
    }
    if (m_bRedraw) {
      // A change while paused shows at once, at the phase the replay reached.
      m_bRedraw = false;
      if (m_bPaused && !bStep) Redraw(m_nPhaseFrame);
    }
    if (m_bPaused && !bStep) {
      UpdateTitle(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      base = Clock::now();
      nBaseFrame = m_nHostFrames;
      m_split.fWindow += clock.Lap();
      continue;
    }
    if (!NextFrame()) continue;
    clock.Lap();
    const auto due = base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                (m_nHostFrames - nBaseFrame) / m_o.fFramesPerSecond));
    while (Clock::now() < due && g_nStopSignal == 0) {
      std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(),
                                                            std::chrono::milliseconds(5)));
    }
    // A run that falls behind (a slow machine, a large target) does not try to catch up.
    if (Clock::now() - due > std::chrono::milliseconds(250)) {
      base = Clock::now();
      nBaseFrame = m_nHostFrames;
    }
    m_pWindow->Show(m_aTarget.data());
    m_meter.Tick();
    UpdateTitle(false);
    m_split.fWindow += clock.Lap();
    Deliver(m_nShown);
    if ((m_o.bFramesGiven && m_nShown >= m_o.nFrames) || m_bLoopEnded) break;
  }
  if (!m_o.sWindowScreenshot.empty() && m_nShown > 0) m_pWindow->Screenshot(m_o.sWindowScreenshot);
}

void Session::RunFrames() {
  m_start = std::chrono::steady_clock::now();
  if (m_pWindow) {
    RunWindow();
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
    Say("warning: the effect made no image update in " + std::to_string(m_nPreroll) +
        " frames (" + Seconds(m_nPreroll / m_o.fFramesPerSecond) +
        " of host time); its texture stays as Create left it");
  }
  // Frames may still be encoding; the time counts them, as the output is part of the run.
  Stopwatch clock;
  try {
    if (m_pOutput) m_pOutput->Finish();
  } catch (const std::exception&) {
    if (m_output.sPath != "-" || !vexTraceFile::StandardOutputGone()) throw;
    m_bReaderGone = true;
    m_pOutput.reset();
  }
  m_split.fFinish += clock.Lap();
  if (!m_o.sDumpGeometry.empty())
    vexOutputFile_WriteWhole(m_o.sDumpGeometry, m_sGeometry.data(), m_sGeometry.size());
  m_fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void Session::ShutDown() {
  // A host's order, still traced: the effect, then its device, then its code.
  m_trace.MarkShutDown();
  m_pEffect.reset();
  m_pDevice.reset();
  std::string sError;
  if (!m_module.Unload(&sError)) Say("warning: cannot unload the module: " + sError);
  if (!m_trace.Close(&sError)) Fail(vexExitFailed, sError);
  m_pWindow.reset();
}

std::string Session::Summary() const {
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
    std::snprintf(aText, sizeof aText, ", %.1f fps", m_fSeconds > 0.0 ? m_nShown / m_fSeconds : 0.0);
    sLine += aText;
  }
  if (m_pOutput) {
    sLine += " -> " + m_pOutput->Describe();
    const std::string sDetail = m_pOutput->Detail();
    if (!sDetail.empty()) sLine += " (" + sDetail + ")";
  }
  if (m_o.bBench) {
    const TimeSplit& s = m_split;
    struct Row {
      const char* pName;
      double fSeconds;
    };
    const Row aRows[] = {{"image updates (PrepareForRender that updated)", s.fUpdates},
                         {"rasterizing (Draw)", s.fRaster},
                         {"the effect's other calls", s.fEffect},
                         {"scene and clearing", s.fScene},
                         {"handing frames to the output", s.fOutput},
                         {"finishing the output", s.fFinish},
                         {"window and pacing", s.fWindow}};
    std::snprintf(aText, sizeof aText, "\nvexhost: --bench: %.3f s on the drawing thread:", m_fSeconds);
    sLine += aText;
    for (const Row& row : aRows) {
      if (row.fSeconds <= 0.0 && std::string(row.pName).find("window") != std::string::npos) continue;
      std::snprintf(aText, sizeof aText, "\n  %-46s %8.3f s %5.1f%%", row.pName, row.fSeconds,
                    m_fSeconds > 0.0 ? 100.0 * row.fSeconds / m_fSeconds : 0.0);
      sLine += aText;
    }
  }
  return sLine;
}

}  // namespace

int vexHost_Run(const vexHostOptions& options) {
  int nCode = vexExitDone;
  std::string sSummary;
  // Before the session, so that its outputs are finished or removed before the handlers go.
  const StopSignals signals;
  try {
    Session session(options);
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
