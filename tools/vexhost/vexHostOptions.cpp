// The command line, with CLI11.
#include "vexHostOptions.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "vexParamsFile.h"
#include "vexScene.h"

#ifndef VEXHOST_VERSION
#define VEXHOST_VERSION "unknown"
#endif

namespace {

constexpr unsigned kMaxSide = 8192;

// "WxH" with both sides 1 .. kMaxSide.
bool ParseSize(const std::string& sText, unsigned* pWidth, unsigned* pHeight) {
  const std::size_t nX = sText.find_first_of("xX");
  if (nX == std::string::npos || nX == 0 || nX + 1 == sText.size()) return false;
  unsigned aSide[2] = {0, 0};
  const std::string aPart[2] = {sText.substr(0, nX), sText.substr(nX + 1)};
  for (int i = 0; i < 2; ++i) {
    if (aPart[i].size() > 5) return false;
    for (char c : aPart[i]) {
      if (c < '0' || c > '9') return false;
      aSide[i] = aSide[i] * 10 + static_cast<unsigned>(c - '0');
    }
    if (aSide[i] < 1 || aSide[i] > kMaxSide) return false;
  }
  *pWidth = aSide[0];
  *pHeight = aSide[1];
  return true;
}

int Usage(const std::string& sMessage) {
  std::fprintf(stderr, "vexhost: %s (see vexhost --help)\n", sMessage.c_str());
  return vexExitUsage;
}

}  // namespace

bool vexHost_HasWindow() {
#if VEX_HAVE_SDL2
  return true;
#else
  return false;
#endif
}

int vexHostOptions_Parse(int argc, char** argv, vexHostOptions* pOptions) {
  vexHostOptions& o = *pOptions;
  std::string sSize = "512x512";
  std::string sBackground = "checker";
  std::string sOut = "out/plasma.gif";

  CLI::App app(
      "Runs an effect module the way an engine does: loads it, configures it from a "
      "parameter file, and renders its batches with the reference device into "
      "images, a trace or a window.",
      "vexhost");
  app.add_option("PARAMS", o.sParams,
                 "parameter text file: a regular file of at most " +
                     std::to_string(vexParamsFileMaxBytes >> 20) +
                     " MiB without NUL bytes (FIFOs and devices are refused); default: the "
                     "bundled examples/plasma.params. Relative file names inside it resolve "
                     "against its folder");
  app.add_option("-m,--module", o.sModule,
                 "effect module to load; default: effPlasma.so next to vexhost");
  app.add_option("-n,--frames", o.nFrames, "frames to run (at least 1)")->capture_default_str();
  app.add_option("--fps", o.fFramesPerSecond,
                 "host frames per second: frame k (from 1) runs at time k / F")
      ->capture_default_str();
  app.add_option("-s,--size", sSize, "render target size WxH (each side 1 to 8192)")
      ->capture_default_str();
  app.add_option("--scene", o.sScene,
                 "quad: one full-target quad, the texture mapped once; cube: a spinning cube; "
                 "tunnel: a flight through a tunnel (the 3-D scenes repeat the texture and "
                 "shrink it, so filtering and mip levels show)")
      ->check(CLI::IsMember(vexScene_Names()))
      ->capture_default_str();
  app.add_option("--background", sBackground, "checker | black | #RRGGBB")->capture_default_str();
  CLI::Option* pOut = app.add_option(
      "-o,--out", sOut,
      ".gif: animated GIF of all frames; .png: the last frame; a name with %d (frame-%04d.png): "
      "one PNG per frame, numbered from 1. Folders are made. With --window, nothing is written "
      "unless -o is given");
  pOut->capture_default_str();
  app.add_option("--dump-texture", o.sDumpFolder,
                 "after every image update, the effect's texture as RGBA PNG: "
                 "DIR/update-0001.png ..., with mip levels also DIR/update-0001-mip1.png ...");
  app.add_option("--trace", o.sTrace,
                 "every call the module makes into the host, one line each, "
                 "name(arg, ...) = result; - is standard output");
#if VEX_HAVE_SDL2
  CLI::Option* pWindow = app.add_flag("--window", o.bWindow,
                                      "show it live in a window until closed or all frames "
                                      "are done, at the host's frame rate");
  app.add_option("--window-screenshot", o.sWindowScreenshot,
                 "with --window: save what the window shows of the last frame as PNG")
      ->needs(pWindow);
#endif
  app.add_flag("--strict", o.bStrict,
               "exit 5 when the memory tracker still holds blocks at "
               "shutdown");
  app.add_flag("-q,--quiet", o.bQuiet, "no progress bar and no summary");
  app.set_version_flag("--version", "vexhost " VEXHOST_VERSION);
  std::string sFooter =
      "Exit codes: 0 done; 1 an output, trace file or window could not be made; 2 bad command "
      "line or unreadable parameter file (also one that is not a regular file, is larger than " +
      std::to_string(vexParamsFileMaxBytes >> 20) +
      " MiB or holds a NUL byte); 3 the module cannot be loaded, is not a regular file or has "
      "no CreateEffect; 4 Create failed; 5 leaks with --strict.";
  if (!vexHost_HasWindow()) {
    sFooter += "\nThis vexhost was built without SDL2, so --window is not available.";
  }
  app.footer(sFooter);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    return Usage(error.what());
  }

  if (o.nFrames < 1) return Usage("--frames must be at least 1");
  if (!(o.fFramesPerSecond > 0.0) || !std::isfinite(o.fFramesPerSecond)) {
    return Usage("--fps must be a positive finite number");
  }
  if (!ParseSize(sSize, &o.nWidth, &o.nHeight)) {
    return Usage("--size '" + sSize + "' is not WxH with sides from 1 to 8192");
  }
  if (!vexBackground_Parse(sBackground, &o.background)) {
    return Usage("--background '" + sBackground + "' is not checker, black or #RRGGBB");
  }
  std::string sError;
  if (!vexOutputTarget_Parse(sOut, &o.output, &sError)) return Usage(sError);
  o.bWriteOutput = !o.bWindow || pOut->count() > 0;
  return -1;
}
