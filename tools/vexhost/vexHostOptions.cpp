// The command line, with CLI11, and help text wrapped to the terminal.
#include "vexHostOptions.h"

#include <CLI/CLI.hpp>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "vexGif.h"
#include "vexHostDevice.h"
#include "vexParamsFile.h"
#include "vexPaths.h"
#include "vexScene.h"
#include "vexVideo.h"
#include "vexWindow.h"

#ifndef VEXHOST_VERSION
// Turns the command line into a vexHostOptions. CLI11 first fills it, with a few values held as
// text in locals; once parsing is done, those are converted and the options are checked against
// each other. The order matters, as --scale needs the size from --size, and the format checks need
// the parsed output target. A problem ends the parse with one line on standard error and the usage
// exit code, while -1 means the run can go ahead. The help text is laid out by a formatter that
// wraps it to the terminal's width.
#define VEXHOST_VERSION "unknown"
#endif

namespace {

// The help texts and error messages spell out 8192, so they have to change together with this.
constexpr unsigned kMaxSide = 8192;

// "WxH" with both sides 1 .. kMaxSide.
bool ParseSize(const std::string& sText, unsigned* pWidth, unsigned* pHeight) {
  const std::size_t nX = sText.find_first_of("xX");
  // Refuses text without an x, and an empty side as in "x512" or "512x".
  if (nX == std::string::npos || nX == 0 || nX + 1 == sText.size()) return false;
  unsigned aSide[2] = {0, 0};
  // Split at the first x; a second one, as in "1x2x3", lands in the right part and fails the digit
  // test.
  const std::string aPart[2] = {sText.substr(0, nX), sText.substr(nX + 1)};
  for (int i = 0; i < 2; ++i) {
    // Five digits reach 99999 at most, so the sum below cannot overflow.
    if (aPart[i].size() > 5) return false;
    for (char c : aPart[i]) {
      if (c < '0' || c > '9') return false;
      aSide[i] = aSide[i] * 10 + static_cast<unsigned>(c - '0');
    }
    if (aSide[i] < 1 || aSide[i] > kMaxSide) return false;
  }
  *pWidth = aSide[0];
  *pHeight = aSide[1];
  // The results are stored after both sides have passed, so a refused text leaves the caller's
  // values alone.
  return true;
}

// --scale: "WxH", or a factor F > 0 that multiplies both sides of the render target (rounded,
// at least 1); false when a side would leave 1 .. kMaxSide.
bool ParseScale(const std::string& sText, unsigned nWidth, unsigned nHeight, unsigned* pWidth,
                unsigned* pHeight) {
  // An x anywhere means WxH, which also keeps hexadecimal numbers such as "0x2" away from strtod.
  if (sText.find_first_of("xX") != std::string::npos) {
    return ParseSize(sText, pWidth, pHeight);
  }
  // Digits and points alone: strtod would also take signs, exponents, "inf" and "nan".
  if (sText.empty() || sText.size() > 16 ||
      sText.find_first_not_of("0123456789.") != std::string::npos) {
    return false;
  }
  char* pEnd = nullptr;
  const double fFactor = std::strtod(sText.c_str(), &pEnd);
  // "1.2.3" stops at its second point and "." converts nothing, so both leave pEnd on a character;
  // "0" fails the second test.
  if (*pEnd != '\0' || !(fFactor > 0.0)) return false;
  // For a 512x256 target, 0.5 gives 256x128, and 0.001 gives 1x1, as 0.256 rounds to 0 and is
  // raised.
  const double fWidth = std::max(1.0, std::round(nWidth * fFactor));
  const double fHeight = std::max(1.0, std::round(nHeight * fFactor));
  // Compared as doubles, before the conversion to unsigned, which is undefined for values too
  // large. With a side of 512, factor 16 just fits and 17 gives 8704.
  if (fWidth > kMaxSide || fHeight > kMaxSide) return false;
  *pWidth = static_cast<unsigned>(fWidth);
  *pHeight = static_cast<unsigned>(fHeight);
  return true;
}

// Returns the exit code so that a caller can report and leave in one statement.
int Usage(const std::string& sMessage) {
  std::fprintf(stderr, "vexhost: %s (see vexhost --help)\n", sMessage.c_str());
  return vexExitUsage;
}

// The width help is wrapped to: the terminal's, else $COLUMNS, else 80; at least 60.
std::size_t HelpWidth() {
  // 0 stands for not known yet; each source below is tried while it stays 0.
  std::size_t nWidth = 0;
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) &&
      info.srWindow.Right > info.srWindow.Left) {
    // Both edges are inclusive, so columns 0 to 79 make a width of 80.
    nWidth = static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  }
#else
  winsize size{};
  // Fails when standard output is not a terminal, as in a pipe, and then COLUMNS decides.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) nWidth = size.ws_col;
#endif
  if (nWidth == 0) {
    const char* pColumns = std::getenv("COLUMNS");
    // Text that is not a number gives 0 and so falls through to 80.
    if (pColumns != nullptr) nWidth = static_cast<std::size_t>(std::strtoul(pColumns, nullptr, 10));
  }
  if (nWidth == 0) nWidth = 80;
  // Also at most 200. The lower limit leaves 30 characters for descriptions beside the 30-wide
  // option column.
  return std::clamp<std::size_t>(nWidth, 60, 200);
}

// Words of sText in lines of at most nWidth characters, each line after the first indented
// by nIndent; line feeds in the text start new lines.
std::string Wrap(const std::string& sText, std::size_t nWidth, std::size_t nIndent,
                 std::size_t nFirstUsed = 0) {
  std::string sOut;
  // Characters on the current line, counting what the caller has already put there.
  std::size_t nUsed = nFirstUsed;
  bool bLineStart = true;
  std::istringstream paragraphs(sText);
  std::string sParagraph;
  bool bFirstParagraph = true;
  while (std::getline(paragraphs, sParagraph)) {
    // A line feed in the text breaks the line here, before the first word of the next paragraph.
    if (!bFirstParagraph) {
      sOut += '\n' + std::string(nIndent, ' ');
      nUsed = nIndent;
      bLineStart = true;
    }
    bFirstParagraph = false;
    std::istringstream words(sParagraph);
    std::string sWord;
    while (words >> sWord) {
      // The 1 is the space before the word. At width 10, "abcd efgh" uses 9, and "ij" would need
      // 12, so it moves down. A word longer than the line is not split, and as the first on its
      // line it causes no break, which would leave an empty line.
      if (!bLineStart && nUsed + 1 + sWord.size() > nWidth) {
        sOut += '\n' + std::string(nIndent, ' ');
        nUsed = nIndent;
        bLineStart = true;
      }
      if (!bLineStart) {
        sOut += ' ';
        ++nUsed;
      }
      sOut += sWord;
      nUsed += sWord.size();
      bLineStart = false;
    }
  }
  // There is no line feed at the end; the callers add their own.
  return sOut;
}

// CLI11's layout with every text wrapped to the terminal: the option and its placeholder on
// the left, the description beside it (or below it when the left part is long).
class WrappingFormatter : public CLI::Formatter {
 public:
  // The base class keeps the column where descriptions start; make_option reads it back.
  explicit WrappingFormatter(std::size_t nWidth) : m_nWidth(nWidth) { column_width(30); }

  std::string make_option(const CLI::Option* pOption, bool bPositional) const override {
    const std::string sLeft = "  " + make_option_name(pOption, bPositional) + Value(pOption);
    const std::size_t nColumn = get_column_width();
    std::string sOut = sLeft;
    std::size_t nUsed = sLeft.size();
    // At least one space must separate the two parts: 29 characters still fit in a column of 30,
    // while 30 push the description to the next line.
    if (nUsed + 1 > nColumn) {
      sOut += '\n' + std::string(nColumn, ' ');
    } else {
      sOut += std::string(nColumn - nUsed, ' ');
    }
    // Both branches end at nColumn, so that is the indent as well as the amount already used.
    sOut += Wrap(make_option_desc(pOption), m_nWidth, nColumn, nColumn);
    return sOut + '\n';
  }
  std::string make_description(const CLI::App* pApp) const override {
    return Wrap(pApp->get_description(), m_nWidth, 0) + "\n\n";
  }
  std::string make_footer(const CLI::App* pApp) const override {
    const std::string sFooter = pApp->get_footer();
    // An empty footer adds nothing, not even the blank line before it.
    return sFooter.empty() ? std::string() : "\n" + Wrap(sFooter, m_nWidth, 0) + '\n';
  }

 private:
  // The placeholder alone: the value lists and ranges are in the descriptions already, and
  // the options' dependencies are plain from them.
  static std::string Value(const CLI::Option* pOption) {
    // A flag takes no value, so it has no placeholder.
    if (pOption->get_type_size() == 0) return "";
    std::string sType = pOption->get_type_name();
    // What follows the placeholder is ":" and the validator's text; FILE[:ROW] keeps its own.
    std::size_t nColon = sType.find(':');
    // A colon right after "[" belongs to the placeholder, so the search moves on to the next one.
    while (nColon != std::string::npos && nColon > 0 && sType[nColon - 1] == '[') {
      nColon = sType.find(':', nColon + 1);
    }
    // Without a further colon nColon is npos, the largest size_t, and min keeps the whole text.
    sType.resize(std::min(sType.size(), nColon));
    return sType.empty() ? "" : " " + sType;
  }

  std::size_t m_nWidth;
};

}  // namespace

int vexHostOptions_Parse(int argc, char** argv, vexHostOptions* pOptions) {
  vexHostOptions& o = *pOptions;
  // These texts are converted after parsing, so the defaults pass through the same checks as
  // values the user gives.
  std::string sSize = "512x512";
  std::string sBackground = "checker";
  std::string sOut = "out/plasma.gif";
  std::vector<std::string> aSet;

  CLI::App app(
      std::string("Runs an effect module the way an engine does: loads it, configures it from "
                  "a parameter file, and renders its batches with ") +
          vexHostDevice_Name() + " into images, a video stream, a trace or a window.",
      "vexhost");
  app.formatter(std::make_shared<WrappingFormatter>(HelpWidth()));
  // The same options everywhere: on Windows CLI11 would take /PATH for an option.
  app.allow_windows_style_options(false);
  app.add_option("PARAMS", o.sParams,
                 "parameter text file: a regular file of at most " +
                     std::to_string(vexParamsFileMaxBytes >> 20) +
                     " MiB without NUL bytes (FIFOs and devices are refused); default: the "
                     "bundled examples/plasma.params. Relative file names inside it resolve "
                     "against its folder")
      ->type_name("FILE");
  app.add_option("-m,--module", o.sModule,
                 std::string("effect module to load; default: ") + vexPaths_DefaultModuleName() +
                     " next to vexhost, or in ../lib/vexPlasma/ when installed")
      ->type_name("FILE");
  // Kept to ask later whether -n was given, which the number cannot tell: it may equal the
  // default.
  CLI::Option* pFrames =
      app.add_option("-n,--frames", o.nFrames,
                     "frames to render (at least 1); default 150, with --window until closed")
          ->type_name("N");
  app.add_option("--fps", o.fFramesPerSecond,
                 "host frames per second: frame k (from 1) runs at time k / N; default 50")
      ->type_name("N");
  app.add_option("-s,--size", sSize, "render target size, each side 1 to 8192; default 512x512")
      ->type_name("WxH");
  // Stays text until --size is known, so the two options work in either order. Empty means not
  // given.
  std::string sScale;
  app.add_option("--scale", sScale,
                 "the output's frames at this size, WxH (sides 1 to 8192), or the render "
                 "target's times F (2, 0.5): resampled from the target, by area average where "
                 "smaller and nearest pixel where larger; every output kind, not the window")
      ->type_name("WxH|F");
  // IsMember refuses an unknown name during the parse itself.
  app.add_option("--scene", o.sScene,
                 "quad (default): one full-target quad, the texture mapped once; cube: a "
                 "spinning cube; tunnel: a flight through a tunnel (the 3-D scenes repeat the "
                 "texture and shrink it, so filtering and mip levels show)")
      ->check(CLI::IsMember(vexScene_Names()))
      ->type_name("NAME");
  app.add_option("--background", sBackground, "checker (default), black or #RRGGBB")
      ->type_name("COLOUR");
  CLI::Option* pOut = app.add_option(
      "-o,--out", sOut,
      "FILE.gif: animated GIF of all frames (default out/plasma.gif); FILE.webp: animated "
      "WebP; FILE.mp4: H.264 video (yuv420p, even sides); FILE.webm: VP9 video (yuv420p); "
      "FILE.png: the last frame; a name with %d (frame-%04d.png): one PNG per frame, "
      "numbered from 1; FILE.y4m, or - for standard output: a raw YUV4MPEG2 video stream "
      "(4:4:4). Folders are made. With --window, nothing is written unless -o is given");
  pOut->type_name("FILE");
  // -1 means not given; the range check below keeps a user from entering it.
  int nQuality = -1;
  app.add_option("--quality", nQuality,
                 "for .webp: lossy at quality N (0 to 100; 90 looks like the original), "
                 "default lossless; for .mp4 and .webm: 0 to 100, default " +
                     std::to_string(vexVideo_DefaultQuality) +
                     " (x264 CRF 51 - N/2, VP9 CRF 63 - 0.63 N)")
      ->check(CLI::Range(0, 100))
      ->type_name("N");
  // expected(1) takes one value per --set, so a PARAMS that follows is not swallowed; take_all
  // collects the values of repeated ones.
  app.add_option("--set", aSet,
                 "override a line of the parameter text (repeatable): the first line with KEY "
                 "gets VALUE, or a line is added; e.g. --set speed=50")
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->take_all();
  app.add_option("--palette", o.sPalette,
                 "use this palette file (and row, from 1; default 1) instead of the one the "
                 "parameter text names, e.g. --palette examples/fire.tga:3")
      ->type_name("FILE[:ROW]");
  app.add_option("--dump-texture", o.sDumpFolder,
                 "after every image update, the effect's texture as RGBA PNG: "
                 "DIR/update-0001.png ..., with mip levels also DIR/update-0001-mip1.png ...; "
                 "older dumps in DIR are removed first")
      ->type_name("DIR");
  app.add_option("--trace", o.sTrace,
                 "every call the module makes into the host, one line each, "
                 "name(arg, ...) = result, with # frame lines between frames; - is standard "
                 "output")
      ->type_name("FILE");
  app.add_flag("--trace-stable", o.bTraceStable,
               "in the trace, addresses as small numbered ids and source files relative to the "
               "source tree, so that two runs can be compared with diff");
  CLI::Option* pWindow = app.add_flag(
      "--window", o.bWindow,
      "show it live in a window, at the host's frame rate, until closed (or -n frames). Keys: "
      "Space pause, Right one frame (paused), [ and ] palette row, - and + speed, S screenshot, "
      "R reload, Esc or Q quit. The parameter and palette files are reloaded when they change "
      "on disk");
  // needs makes CLI11 refuse this option without --window.
  app.add_option("--window-screenshot", o.sWindowScreenshot,
                 "with --window: save what the window shows of the last frame as PNG")
      ->needs(pWindow)
      ->type_name("FILE");
  app.add_flag("--bench", o.bBench,
               "after the run, how the time split between image updates, rasterizing and "
               "writing the output");
  app.add_flag("--strict", o.bStrict,
               "exit 5 when the memory tracker still holds blocks at shutdown");
  app.add_flag("-q,--quiet", o.bQuiet, "no progress bar, no warnings and no summary");
  // Joined as adjacent literals, so VEXHOST_VERSION must be a string literal.
  app.set_version_flag("--version", "vexhost " VEXHOST_VERSION);
  std::string sFooter =
      "Exit codes: 0 done; 1 an output, trace file or window could not be made or written (also "
      "no display for --window); 2 bad command line (also a frame rate the output's format "
      "cannot hold) or unreadable parameter file (also one that "
      "is not a regular file, is larger than " +
      std::to_string(vexParamsFileMaxBytes >> 20) +
      " MiB or holds a NUL byte); 3 the module cannot be loaded, is not a regular file or has "
      "no CreateEffect; 4 Create failed (the reason follows when the module gives one); 5 "
      "leaks with --strict; 130 stopped by Ctrl-C, SIGTERM or SIGHUP (the output is "
      "finished first; a second one ends at once). Files are written under a temporary name "
      "and renamed into place when complete, so a failed run leaves an earlier output as it "
      "was.";
#ifdef _WIN32
  sFooter +=
      "\nThis is the Windows vexhost: --window, --trace and WebP, MP4 and WebM output are "
      "available on Linux only.";
#else
  if (!vexHost_HasWindow()) {
    sFooter += "\nThis vexhost was built without SDL2, so --window is not available.";
  }
  if (!vexVideo_Available()) {
    std::string sWhy = vexVideo_Unavailable();
    // The reason becomes a sentence of its own, hence the capital. The cast is needed because
    // toupper is undefined for negative char values.
    sWhy[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sWhy[0])));
    sFooter += "\n" + sWhy + ".";
  }
#endif
  app.footer(sFooter);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports help and version by throwing as well, with exit code 0; exit prints their
    // text.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    // Any other parse error gets the usage exit code in place of CLI11's own.
    return Usage(error.what());
  }

  o.bFramesGiven = pFrames->count() > 0;
  if (o.nFrames < 1) return Usage("--frames must be at least 1");
  // Written as a negated comparison so that NaN fails too. The divisions by this rate further down
  // rely on it.
  if (!(o.fFramesPerSecond > 0.0) || !std::isfinite(o.fFramesPerSecond)) {
    return Usage("--fps must be a positive finite number");
  }
  if (!ParseSize(sSize, &o.nWidth, &o.nHeight)) {
    return Usage("--size '" + sSize + "' is not WxH with sides from 1 to 8192");
  }
  if (!vexBackground_Parse(sBackground, &o.background)) {
    return Usage("--background '" + sBackground + "' is not checker, black or #RRGGBB");
  }
  // Split at the first "=", so "a=b=c" sets a to "b=c". "speed=" gives an empty value, while "=5"
  // is refused for its empty key.
  for (const std::string& sSetting : aSet) {
    const std::size_t nEquals = sSetting.find('=');
    if (nEquals == std::string::npos || nEquals == 0) {
      return Usage("--set '" + sSetting + "' is not KEY=VALUE");
    }
    o.aSettings.emplace_back(sSetting.substr(0, nEquals), sSetting.substr(nEquals + 1));
  }
  std::string sError;
  if (!vexOutputTarget_Parse(sOut, &o.output, &sError)) return Usage(sError);
  // With --window alone nothing is written, so the output checks below are skipped even though
  // sOut still holds its default.
  o.bWriteOutput = !o.bWindow || pOut->count() > 0;
  // The stream and the trace lines would mix in one output.
  if (o.bWriteOutput && o.output.sPath == "-" && o.sTrace == "-") {
    return Usage("-o - and --trace - cannot both use standard output");
  }
  const bool bVideo =
      o.output.nKind == vexOutputTarget::kMp4 || o.output.nKind == vexOutputTarget::kWebm;
  if (nQuality >= 0 && (!o.bWriteOutput || (o.output.nKind != vexOutputTarget::kWebp && !bVideo))) {
    return Usage("--quality applies to a .webp, .mp4 or .webm output only");
  }
  o.output.nQuality = nQuality;
  // A factor multiplies o.nWidth and o.nHeight, so this has to follow ParseSize.
  if (!sScale.empty() &&
      !ParseScale(sScale, o.nWidth, o.nHeight, &o.output.nScaleWidth, &o.output.nScaleHeight)) {
    return Usage("--scale '" + sScale +
                 "' is not WxH or a factor F > 0 giving sides from 1 to 8192");
  }
  if (o.bWriteOutput && bVideo && vexVideo_Available()) {
    // A scaled side of 0 means no scaling, and the file then has the render target's size.
    const unsigned nOutWidth = o.output.nScaleWidth > 0 ? o.output.nScaleWidth : o.nWidth;
    const unsigned nOutHeight = o.output.nScaleHeight > 0 ? o.output.nScaleHeight : o.nHeight;
    const std::string sProblem = vexVideoWriter::SizeProblem(
        o.output.nKind == vexOutputTarget::kMp4 ? vexVideoWriter::kH264 : vexVideoWriter::kVp9,
        nOutWidth, nOutHeight);
    if (!sProblem.empty()) return Usage(o.output.sPath + ": " + sProblem);
  }
  // At 2000 frames a second a frame lasts 0.5 ms, less than one step of the clock; exactly 1000
  // still passes.
  if (o.bWriteOutput && o.output.nKind == vexOutputTarget::kWebm && o.fFramesPerSecond > 1000.0) {
    return Usage(
        "--fps above 1000: WebM says its times in milliseconds, so frames would share "
        "them; write .mp4 or .y4m");
  }
  // What the output's format can say of time, refused here rather than after rendering. A
  // GIF or WebP made to fit otherwise would play at another speed than the run was drawn at,
  // or lose frames; the Y4M header's rate is only a label, so vexhost warns of it instead.
  if (o.bWriteOutput && o.output.nKind == vexOutputTarget::kGif &&
      std::round(100.0 / o.fFramesPerSecond) > 65535.0) {
    char aText[200];
    // Adding 5e-7, half of the last printed digit, makes %.6f round up, so the rate shown is not
    // below the limit: 0.0012342 would print as 0.001235, not 0.001234.
    std::snprintf(aText, sizeof aText,
                  "--fps %g: a GIF frame can last at most 655.35 s (65535 cs), so a GIF needs "
                  "--fps %.6f or more",
                  o.fFramesPerSecond, vexGif_SlowestFrameRate() + 5e-7);
    return Usage(aText);
  }
  if (o.bWriteOutput && o.output.nKind == vexOutputTarget::kWebp) {
    // The end of the last frame, in the milliseconds a WebP counts in 31 bits; a window run
    // without -n has no last frame, so at least the second frame's start must fit.
    const double fFrames = o.bWindow && !o.bFramesGiven ? 1.0 : static_cast<double>(o.nFrames);
    // 150 frames at 50 a second end at 3000 ms. The sum is done in doubles, since the product
    // could overflow an int before it is compared.
    if (std::round(1000.0 * fFrames / o.fFramesPerSecond) > static_cast<double>(INT_MAX)) {
      char aText[200];
      std::snprintf(aText, sizeof aText,
                    "--fps %g with %g frames: a WebP animation can last at most 2147483647 ms "
                    "(24.8 days), and these would last %.4g s",
                    o.fFramesPerSecond, fFrames, fFrames / o.fFramesPerSecond);
      return Usage(aText);
    }
  }
  // Not an exit code: it tells the caller that parsing succeeded and the options are filled in.
  return -1;
}
