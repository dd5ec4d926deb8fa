// vexSession: one run of the host, in three steps: set-up (parameters, outputs, module,
// device, effect), the frame loop (batch, or live through the viewer), and shut-down in a
// host's order. Every failure is a vexHostFailure carrying its exit code.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vexCadence.h"
#include "vexFrameOutput.h"
#include "vexHostDevice.h"
#include "vexHostOptions.h"
#include "vexImage.h"
#include "vexModule.h"
#include "vexOutputTarget.h"
#include "vexParamText.h"
#include "vexRunProfile.h"
#include "vexScene.h"
#include "vexTextureWatch.h"
#include "vexTraceFile.h"

class vexViewer;

// A failure that ends the run with an exit code; what() is the line to print.
class vexHostFailure : public std::runtime_error {
 public:
  vexHostFailure(int nCode, const std::string& sMessage)
      : std::runtime_error(sMessage), m_nCode(nCode) {}
  int Code() const { return m_nCode; }

 private:
  int m_nCode;
};

// Every message is one line, so that it reads well after a progress bar or in a log.
void vexHost_Say(const std::string& sMessage);
// True once a stop signal asked the run to end.
bool vexHost_StopAsked();

// Deletes an effect through its virtual destructor, which returns it to tracked memory.
struct vexEffectDeleter {
  void operator()(vexaBaseEffect* pEffect) const { delete pEffect; }
};
using vexEffectPtr = std::unique_ptr<vexaBaseEffect, vexEffectDeleter>;

// A change of one key made while the run goes on, applied after the command line's.
using vexLiveSetting = std::pair<std::string, std::string>;

class vexSession {
 public:
  explicit vexSession(const vexHostOptions& options);
  ~vexSession();

  void SetUp();
  void RunFrames();
  void ShutDown();
  // The closing line, and with --bench the time split after it.
  std::string Summary() const;
  bool Interrupted() const { return m_nStopSignal != 0; }

  // What the viewer steers and shows.
  const vexHostOptions& Options() const { return m_o; }
  const std::string& ParamsPath() const { return m_sParams; }
  // The text the current effect was made from, and the module's description of its keys.
  const std::string& Text() const { return m_sText; }
  const std::vector<vexParamInfo>& Infos() const { return m_aInfos; }
  // The palette file the text names, resolved as the effect resolves it; "" for none.
  std::string PaletteFile() const;
  // The viewer's changes of palette row and speed, applied after the command line's.
  const std::vector<vexLiveSetting>& Live() const { return m_aLive; }
  void SetLive(std::vector<vexLiveSetting> aLive) { m_aLive = std::move(aLive); }
  // The viewer's changes as a user reads them: "speed 62.5, palette row 3".
  std::string DescribeLive() const;
  // A new effect from the current text, run forward to the old one's phase; keeps the old one
  // when that fails and says why (ReloadFailure). bFileWins (the file changed, or R): the
  // viewer's own changes go first, so that the file's text is what the new effect is made from.
  void Reload(const std::string& sWhy, bool bFileWins = false);
  const std::string& ReloadFailure() const { return m_sReloadFailure; }
  int Reloads() const { return m_nReloads; }
  // Draws the frame the last reload's replay ended at again with the current effect, without
  // counting it: a change made while paused.
  void RedrawPhase() { Redraw(m_nPhaseFrame); }
  // Draws the next host frame; true when it is shown (counted, and in the cadence), false
  // for a frame run before the effect's first image update.
  bool NextFrame();
  // Frame k is one to show; passes it to the output.
  void Deliver(int nShown);
  bool LoopEnded() const { return m_bLoopEnded; }
  int Shown() const { return m_nShown; }
  int HostFrames() const { return m_nHostFrames; }
  int Updates() const { return m_pWatch->Updates(); }
  // The target as last drawn.
  const std::uint32_t* Picture() const { return m_aTarget.data(); }
  vexRunProfile& Profile() { return m_profile; }

 private:
  // The parameter text: the file, then --set, --palette and the viewer's own changes.
  std::string ComposeText() const;
  // A configured effect for sText, or null with the reason in *pWhy.
  vexEffectPtr CreateEffect(const std::string& sText, std::string* pWhy);
  void CheckOutputs();
  // Warnings about what the chosen output cannot hold as asked.
  void WarnAboutOutput() const;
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
  bool IsPreroll() const;
  void RunBatch();
  // Runs a new effect through the host frames so far, with their times but without drawing,
  // until it has made nTarget image updates; returns the last frame run (0 for none) and the
  // updates made in *pReached.
  int Replay(vexaBaseEffect* pEffect, int nTarget, int* pReached);
  // Draws frame nFrame again with the current effect, without counting it.
  void Redraw(int nFrame);

  const vexHostOptions& m_o;
  vexOutputTarget m_output;  // -o, with --scale resolved for the target's size
  std::string m_sParams;
  std::string m_sFileText;
  std::string m_sText;  // the text the current effect was made from
  std::vector<vexParamInfo> m_aInfos;
  bool m_bDescribed = false;
  std::vector<vexLiveSetting> m_aLive;

  std::unique_ptr<vexFrameOutput> m_pOutput;
  std::unique_ptr<vexViewer> m_pViewer;
  // Declared in the order of set-up; torn down in reverse, so the effect goes before the
  // device it draws with, and both before the module holding their code.
  vexTraceFile m_trace;
  vexModule m_module;
  std::vector<std::uint32_t> m_aBackground;
  std::vector<std::uint32_t> m_aTarget;
  std::unique_ptr<vexHostDevice> m_pDevice;
  vexEffectPtr m_pEffect;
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
  int m_nReloads = 0;
  std::string m_sReloadFailure;
  // The current effect's image updates are m_pWatch->Updates() - m_nEffectBase: those of its
  // replay, which the watch does not count, and those shown since.
  int m_nEffectBase = 0;
  int m_nPhaseFrame = 0;  // the frame the last reload's replay ended at, to redraw when paused
  std::chrono::steady_clock::time_point m_start;
  double m_fSeconds = 0.0;
  vexRunProfile m_profile;
  int m_nStopSignal = 0;
  bool m_bTargetFresh = true;  // m_aTarget holds the background and nothing drawn over it
  bool m_bReaderGone = false;  // -o -: standard output's reader closed the pipe
};
