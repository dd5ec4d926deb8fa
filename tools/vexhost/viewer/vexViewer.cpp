/*
 * Runs an effect session live in a window and lets keys and file edits change it on the way. Each
 * pass of the loop takes the window's actions, looks for changed files, asks the session for a
 * frame, waits until that frame is due, shows it and then delivers it. Palette and speed steps are
 * tried as live settings through a reload and taken back if the reload fails. The pause flag, the
 * redraw flag and the title note carry the effect of a key from its handler to the loop and the
 * title.
 */
#include "vexViewer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "vexOutputFile.h"
#include "vexParamLine.h"
#include "vexParamText.h"
#include "vexSession.h"

// Counts one shown frame, and works out a new rate only once half a second has gone by: 30 frames
// in 0.5 s give 60. Until then Rate() keeps the previous value.
void vexFrameRateMeter::Tick() {
  const auto now = std::chrono::steady_clock::now();
  ++m_nFrames;
  const double fSpan = std::chrono::duration<double>(now - m_since).count();
  if (fSpan < 0.5) return;
  m_fRate = m_nFrames / fSpan;
  m_nFrames = 0;
  m_since = now;
}

// Starts a new span so that time spent paused is not averaged in. The last rate stays until the
// next span is complete.
void vexFrameRateMeter::Restart() {
  m_nFrames = 0;
  m_since = std::chrono::steady_clock::now();
}

// The suffix is compared in lower case, so ".BMP" counts as well. An unreadable or short file
// fails the byte count tests and gives 0.
int vexViewer_PaletteRows(const std::string& sPath) {
  if (sPath.size() < 4) return 0;
  std::string sSuffix = sPath.substr(sPath.size() - 4);
  for (char& c : sSuffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::ifstream file(sPath, std::ios::binary);
  unsigned char aHeader[26] = {};
  file.read(reinterpret_cast<char*>(aHeader), sizeof aHeader);
  const std::streamsize nRead = file.gcount();
  if (sSuffix == ".bmp" && nRead >= 26 && aHeader[0] == 'B' && aHeader[1] == 'M') {
    // Little-endian: bytes 00 01 00 00 make 256. The top byte is widened to unsigned first,
    // because shifting it into an int's sign bit would not be portable. A negative height, which
    // BMP uses for top-down rows, counts as unknown.
    const std::int32_t nHeight =
        static_cast<std::int32_t>(aHeader[22] | aHeader[23] << 8 | aHeader[24] << 16 |
                                  static_cast<std::uint32_t>(aHeader[25]) << 24);
    return nHeight > 0 ? nHeight : 0;
  }
  if (sSuffix == ".tga" && nRead >= 18) return aHeader[14] | aHeader[15] << 8;
  return 0;
}

// From 1, faster gives "1.25" and then "1.56" (1.5625 rounded); slower gives "0.8".
std::string vexViewer_SteppedSpeed(double fSpeed, bool bFaster) {
  double fNext = bFaster ? fSpeed * 1.25 : fSpeed / 1.25;
  // Scaling can't leave zero, so faster starts again at 1 and slower stays at 0. The negated test
  // catches NaN as well as negative speeds.
  if (!(fNext > 0.0)) fNext = bFaster ? 1.0 : 0.0;
  char aText[32];
  std::snprintf(aText, sizeof aText, "%.3g", fNext);
  return aText;
}

namespace {

void Say(const std::string& sMessage) { vexHost_Say(sMessage); }

// When a watched file was last changed, to notice edits while a window is open.
struct FileStamp {
  bool bExists = false;
  std::filesystem::file_time_type time{};
  std::uintmax_t nSize = 0;

  // The error_code overloads don't throw, so a missing file simply gives a stamp with bExists
  // false. Two stamps of a missing file are equal, and its disappearance or return counts as a
  // change.
  static FileStamp Of(const std::string& sPath) {
    FileStamp stamp;
    std::error_code error;
    stamp.time = std::filesystem::last_write_time(sPath, error);
    if (error) return stamp;
    stamp.nSize = std::filesystem::file_size(sPath, error);
    stamp.bExists = !error;
    return stamp;
  }
  // The size is compared too, so an edit too quick for the file system's clock is still noticed if
  // it alters the length.
  bool operator!=(const FileStamp& other) const {
    return bExists != other.bExists || time != other.time || nSize != other.nSize;
  }
};

}  // namespace

// The session is held by reference and must outlive the viewer; the window is owned.
vexViewer::vexViewer(vexSession& session, std::unique_ptr<vexWindow> pWindow)
    : m_session(session), m_pWindow(std::move(pWindow)) {}

void vexViewer::Run() {
  using Clock = std::chrono::steady_clock;
  const vexHostOptions& o = m_session.Options();
  vexRunProfile& profile = m_session.Profile();
  std::vector<vexWindowAction> aActions;
  // Live, frame k is due k / fps seconds after the clock's base, which moves on a pause.
  Clock::time_point base = Clock::now();
  int nBaseFrame = 0;
  Clock::time_point nextCheck = Clock::now();
  FileStamp paramsStamp = FileStamp::Of(m_session.ParamsPath());
  std::string sPaletteFile = m_session.PaletteFile();
  FileStamp paletteStamp = FileStamp::Of(sPaletteFile);
  bool bQuit = false;
  UpdateTitle(true);
  while (!bQuit && !vexHost_StopAsked() && !m_session.LoopEnded()) {
    profile.Start();
    aActions.clear();
    m_pWindow->Poll(&aActions);
    bool bStep = false;
    for (vexWindowAction action : aActions) {
      // Tested before HandleAction, so it sees the pause state as it was when this key's turn
      // came: pause then step in one poll steps, step then pause does not. Several steps in one
      // poll run a single frame.
      if (action == vexWindowAction::kStep && m_bPaused) bStep = true;
      HandleAction(action, &bQuit);
    }
    if (bQuit) break;
    if (Clock::now() >= nextCheck) {
      nextCheck = Clock::now() + std::chrono::milliseconds(250);
      const FileStamp params = FileStamp::Of(m_session.ParamsPath());
      const FileStamp palette = FileStamp::Of(sPaletteFile);
      // If both files changed, the parameter file is the reason given and its contents win over
      // the viewer's own changes.
      if (params != paramsStamp || palette != paletteStamp) {
        const bool bParams = params != paramsStamp;
        paramsStamp = params;
        paletteStamp = palette;
        Reload(bParams ? m_session.ParamsPath() + " changed" : sPaletteFile + " changed", bParams);
        // The reload may have brought in another palette name. Without a fresh path and stamp, the
        // next check would compare the wrong file.
        sPaletteFile = m_session.PaletteFile();
        paletteStamp = FileStamp::Of(sPaletteFile);
      }
    }
    if (m_bRedraw) {
      // A change while paused shows at once, at the phase the replay reached.
      m_bRedraw = false;
      // When a step is pending the redraw is skipped, since the stepped frame is about to be shown
      // anyway.
      if (m_bPaused && !bStep) {
        m_session.RedrawPhase();
        m_pWindow->Show(m_session.Picture());
      }
    }
    if (m_bPaused && !bStep) {
      UpdateTitle(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // The base moves along on each paused pass, so after a resume the next frame is due one
      // frame time later and the pause leaves no backlog.
      base = Clock::now();
      nBaseFrame = m_session.HostFrames();
      profile.End(vexRunPart::kWindow);
      continue;
    }
    // A pass without a new frame shows and delivers nothing; the loop's own conditions then decide
    // whether to go on.
    if (!m_session.NextFrame()) continue;
    profile.Start();
    // At 60 frames per second with base frame 120, host frame 150 is due 0.5 s after the base.
    // Counting from the base keeps rounding from adding up frame by frame.
    const auto due =
        base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                   (m_session.HostFrames() - nBaseFrame) / o.fFramesPerSecond));
    // Sleeps in slices of at most 5 ms so that a stop signal is noticed even at a very low frame
    // rate.
    while (Clock::now() < due && !vexHost_StopAsked()) {
      std::this_thread::sleep_for(
          std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(5)));
    }
    // A run that falls behind (a slow machine, a large target) does not try to catch up.
    if (Clock::now() - due > std::chrono::milliseconds(250)) {
      // Time and frame number move together, which makes this frame the new zero. Otherwise the
      // following frames would run unpaced until the lag was gone.
      base = Clock::now();
      nBaseFrame = m_session.HostFrames();
    }
    m_pWindow->Show(m_session.Picture());
    m_meter.Tick();
    UpdateTitle(false);
    profile.End(vexRunPart::kWindow);
    m_session.Deliver(m_session.Shown());
    if ((o.bFramesGiven && m_session.Shown() >= o.nFrames) || m_session.LoopEnded()) break;
  }
  // Screenshot throws if no frame was shown, hence the test. Unlike the S key's, a failure here is
  // not caught and leaves Run as an exception.
  if (!o.sWindowScreenshot.empty() && m_session.Shown() > 0) {
    m_pWindow->Screenshot(o.sWindowScreenshot);
  }
}

void vexViewer::HandleAction(vexWindowAction action, bool* pQuit) {
  // The note belongs to the last key, so it is cleared before the action has a chance to set its
  // own. A step leaves it standing.
  if (action != vexWindowAction::kStep) m_sNote.clear();
  switch (action) {
    case vexWindowAction::kQuit:
      *pQuit = true;
      break;
    case vexWindowAction::kPause:
      m_bPaused = !m_bPaused;
      // Restarted on both pausing and resuming.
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
    case vexWindowAction::kSlower:
      StepSpeed(action == vexWindowAction::kFaster);
      break;
  }
}

// A changed reload count is the sign that there is something new to draw. While running no flag is
// needed, as the next frame shows it.
void vexViewer::Reload(const std::string& sWhy, bool bFileWins) {
  const int nReloads = m_session.Reloads();
  m_session.Reload(sWhy, bFileWins);
  if (m_session.Reloads() != nReloads) m_bRedraw = m_bPaused;
}

void vexViewer::TryLive(const std::string& sKey, const std::string& sValue,
                        const std::string& sWhy) {
  // The old list is kept whole so that a failed reload can put it back, including the case where
  // the key was not in it.
  const std::vector<vexLiveSetting> before = m_session.Live();
  std::vector<vexLiveSetting> aLive = before;
  auto it = std::find_if(aLive.begin(), aLive.end(),
                         [&](const vexLiveSetting& live) { return live.first == sKey; });
  if (it != aLive.end()) {
    it->second = sValue;
  } else {
    aLive.emplace_back(sKey, sValue);
  }
  m_session.SetLive(std::move(aLive));
  Reload(sWhy);
  // Only the settings are restored, with no second reload, so the failure text remains for the
  // title.
  if (!m_session.ReloadFailure().empty()) m_session.SetLive(before);
}

void vexViewer::StepPalette(bool bNext) {
  const vexParamInfo* pInfo = vexParamInfo_FindRole(m_session.Infos(), "palette");
  std::string sValue;
  if (pInfo == nullptr || !vexParamText_Get(m_session.Text(), pInfo->sKey, &sValue)) {
    Say("the effect has no palette parameter to change");
    return;
  }
  // The value is a file name, then optionally a space and a row: "fire.bmp 3" is row 3, a bare
  // "fire.bmp" row 1.
  const std::size_t nSpace = sValue.find(' ');
  // The row as the effect reads it, so that the step starts where the picture is.
  const int nRow =
      nSpace == std::string::npos ? 1 : vexParamLine::ToInt(sValue.c_str() + nSpace + 1);
  // The last row is the file's, when its header tells; otherwise the effect is asked by
  // trying, and a row it refuses shows as a reload failure.
  const int nRows = vexViewer_PaletteRows(m_session.PaletteFile());
  // With an unknown row count the limit is the largest int, which also stops the step before nRow
  // + 1 could overflow.
  const int nLast = nRows > 0 ? nRows : std::numeric_limits<int>::max();
  if (bNext ? nRow >= nLast : nRow <= 1) {
    m_sNote = bNext ? "last palette row" : "first palette row";
    Say(m_sNote + " (" + std::to_string(bNext ? nLast : 1) + ")");
    return;
  }
  // Stepping back from beyond the end lands on the last row: from row 40 of a 16-row file it goes
  // to 16, not 39.
  const int nNext = bNext ? nRow + 1 : std::min(nRow - 1, nLast);
  TryLive(pInfo->sKey, sValue.substr(0, nSpace) + " " + std::to_string(nNext),
          pInfo->sKey + " row " + std::to_string(nNext));
}

void vexViewer::StepSpeed(bool bFaster) {
  const vexParamInfo* pInfo = vexParamInfo_FindRole(m_session.Infos(), "speed");
  if (pInfo == nullptr) {
    Say("the effect has no speed parameter to change");
    return;
  }
  std::string sValue;
  double fSpeed = 0.0;
  // A value in the text comes first; the module's default is asked only when the key is absent.
  // With neither there is no starting point, and nothing is changed.
  if (vexParamText_Get(m_session.Text(), pInfo->sKey, &sValue)) {
    fSpeed = vexParamLine::ToFloat(sValue.c_str());
  } else if (!vexParamInfo_Default(*pInfo, &fSpeed)) {
    Say("the parameter text sets no " + pInfo->sKey + "; use --set " + pInfo->sKey + "=N");
    return;
  }
  const std::string sNext = vexViewer_SteppedSpeed(fSpeed, bFaster);
  TryLive(pInfo->sKey, sNext, pInfo->sKey + " " + sNext);
}

void vexViewer::SaveSettings() {
  const std::string& sSaveTo = m_session.Options().sSaveTo;
  const std::filesystem::path original(m_session.ParamsPath());
  std::filesystem::path target(sSaveTo);
  std::error_code error;
  if (sSaveTo.empty()) {
    // Beside the original, under a name of its own: the original is written only when named.
    const std::string sStem = original.stem().string() + "-tuned";
    // For "fire.params" this tries "fire-tuned.params", then "fire-tuned-2.params" and so on.
    // symlink_status doesn't follow links, so even a dangling link counts as a name taken.
    for (int n = 1;; ++n) {
      target = original.parent_path() /
               (sStem + (n == 1 ? "" : "-" + std::to_string(n)) + original.extension().string());
      if (!std::filesystem::exists(std::filesystem::symlink_status(target, error)) || n == 9999) {
        break;
      }
    }
  }
  // A copy, so that the palette name rewritten below goes into the saved text and not into the
  // running session.
  std::string sText = m_session.Text();
  // A relative palette name resolves against the parameter file's folder; one written to
  // another folder gets the name that leads from there to the same file.
  const vexParamInfo* pPalette = vexParamInfo_FindRole(m_session.Infos(), "palette");
  std::string sValue;
  const std::filesystem::path from = std::filesystem::absolute(original, error).parent_path();
  const std::filesystem::path to = std::filesystem::absolute(target, error).parent_path();
  if (pPalette != nullptr && vexParamText_Get(sText, pPalette->sKey, &sValue) &&
      from.lexically_normal() != to.lexically_normal()) {
    const std::size_t nSpace = sValue.find(' ');
    const std::filesystem::path file(sValue.substr(0, nSpace));
    if (!file.empty() && file.is_relative()) {
      // With a palette "pal/fire.bmp" of /a/fx saved to /a/out, the new name is
      // "../fx/pal/fire.bmp". Where no relative path exists, as between two drives, the absolute
      // one is written.
      const std::filesystem::path absolute = (from / file).lexically_normal();
      std::filesystem::path moved = absolute.lexically_relative(to.lexically_normal());
      if (moved.empty()) moved = absolute;
      std::string sError;
      // Keeps the space and the row, so only the file name is replaced.
      const std::string sRest = nSpace == std::string::npos ? "" : sValue.substr(nSpace);
      if (!vexParamText_Set(&sText, pPalette->sKey, moved.generic_string() + sRest, &sError)) {
        Say("warning: settings not saved: " + sError);
        return;
      }
    }
  }
  // A folder that can't be made or a failed write becomes a warning, and the live run goes on.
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
  if (std::filesystem::equivalent(target, original, error)) m_session.SetLive({});
  m_sNote = "saved " + target.filename().string();
  Say("settings saved to " + target.string());
}

// Takes the lowest free number in the current folder and makes one attempt: a failure is reported
// and not retried under the next name.
void vexViewer::Screenshot() {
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

// Rebuilt on each pass but handed to the window only when the text differs from the last one;
// bForce sets the first title regardless.
void vexViewer::UpdateTitle(bool bForce) {
  std::string sTitle =
      "vexhost - " + std::filesystem::path(m_session.ParamsPath()).filename().string();
  std::string sValue;
  const vexParamInfo* pPalette = vexParamInfo_FindRole(m_session.Infos(), "palette");
  if (pPalette != nullptr && vexParamText_Get(m_session.Text(), pPalette->sKey, &sValue)) {
    const std::size_t nSpace = sValue.find(' ');
    // "pal/fire.bmp 3" appears as "fire.bmp row 3".
    sTitle += " - " + std::filesystem::path(sValue.substr(0, nSpace)).filename().string();
    if (nSpace != std::string::npos) sTitle += " row " + sValue.substr(nSpace + 1);
  }
  const vexParamInfo* pSpeed = vexParamInfo_FindRole(m_session.Infos(), "speed");
  double fDefault = 0.0;
  if (pSpeed != nullptr && vexParamText_Get(m_session.Text(), pSpeed->sKey, &sValue)) {
    sTitle += " - " + pSpeed->sKey + " " + sValue;
  } else if (pSpeed != nullptr && vexParamInfo_Default(*pSpeed, &fDefault)) {
    char aSpeed[32];
    std::snprintf(aSpeed, sizeof aSpeed, "%g", fDefault);
    sTitle += " - " + pSpeed->sKey + " " + aSpeed;
  }
  sTitle += " - frame " + std::to_string(m_session.Shown()) + " - " +
            std::to_string(m_session.Updates()) + " updates";
  char aRate[64] = "";
  // No rate is shown before the first half second has been measured, or while paused, when the old
  // one would mislead.
  if (m_meter.Rate() > 0.0 && !m_bPaused)
    std::snprintf(aRate, sizeof aRate, " - %.0f fps", m_meter.Rate());
  sTitle += aRate;
  if (m_bPaused) sTitle += " - paused";
  if (!m_sNote.empty()) sTitle += " - " + m_sNote;
  if (!m_session.ReloadFailure().empty())
    sTitle += " - reload failed: " + m_session.ReloadFailure();
  if (bForce || sTitle != m_sTitle) {
    m_sTitle = sTitle;
    m_pWindow->SetTitle(sTitle);
  }
}
