// Command-line handling for vexpal. All checking happens before anything is written, so a bad
// command never leaves a half-made palette behind, and the preview file is created before the
// palette is written, so a preview path that cannot be written stops the command first.
#include "vexpalRun.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <optional>

#include "vexpalBuildRows.h"
#include "vexpalDecode.h"
#include "vexpalEncode.h"
#include "vexpalErrors.h"
#include "vexpalPresets.h"
#include "vexpalPreview.h"
#include "vexpalReadFile.h"
#include "vexpalStop.h"
#include "vexpalSuffix.h"
#include "vexpalVary.h"
#include "vexpalWriteFile.h"

#ifndef VEXPAL_VERSION
// Used only when the build does not define the macro. A build's own value has to be something a
// std::string can append, as --version does below.
#define VEXPAL_VERSION "unknown"
#endif

namespace {

constexpr int kMaxRows = 65535;  // a TGA stores its height in 16 bits

// Built from the preset table, one line per preset, so a preset added there shows up in --help
// without a change here.
std::string PresetHelp() {
  std::string s = "Use a built-in stop list instead of --stops:";
  for (const vexpalPreset& preset : vexpalPresets())
    s += std::string("\n  ") + preset.pName + ": " + preset.pDescription;
  return s;
}

// The default steps, the 16-row halves, the 256-pixel width and the 1000000 limit are typed out
// here, not taken from the code, so a change to vexpalDefaultStep or to the preview constants
// needs the same change in this text.
const char* const kFooter =
    "Rows: palette 1 is the top row. Each --stops makes one row, in the order given. With\n"
    "--rows larger than the number of lists, the lists repeat: row r uses list r mod L (L\n"
    "lists, r counted from 0), and on its k-th repetition (k = r / L) the list is varied by\n"
    "--vary with the step applied k times:\n"
    "  cycle  repeat unchanged (the default)\n"
    "  hue    turn every stop round the colour wheel by --step degrees\n"
    "         (default 360 / number of repetitions)\n"
    "  dim    scale red, green and blue by 1 - --step, at least 0\n"
    "         (default 1 / number of repetitions)\n"
    "Colours blend linearly in R, G, B and A, rounded to nearest. Stops with alpha\n"
    "(#RRGGBBAA) or --alpha make a 32-bit TGA; BMP holds no alpha.\n"
    "Preview: --preview FILE.png draws the palette file just written (without -o, the palette\n"
    "is only drawn, nothing else is written) or, given a palette\n"
    "FILE instead of --stops/--preset/-o, that file as the effect loads it. 256 pixels\n"
    "wide, palette 1 at the top, one band per palette: 16 pixel rows of its colours with\n"
    "alpha ignored and, for a 32-bit TGA, 16 more of the colours composited over a grey\n"
    "checker. Two rows, black and white, separate the bands. At most 1000000 pixels tall.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad input.\n"
    "Examples:\n"
    "  vexpal --stops \"0:#000000,96:#c02000,200:#ffc040,255:#ffffff\" --rows 4 --vary hue\n"
    "         -o flames.tga --preview flames.png\n"
    "    (rows 2 to 4: the list turned 90, 180 and 270 degrees round the colour wheel)\n"
    "  vexpal --preview fire.png examples/fire.tga";

// What the command line asked for. An empty string or list means the option was absent. The three
// bGiven-style flags are filled in after parsing, because a value alone cannot tell a typed
// default such as "--vary cycle" from no option at all.
struct Options {
  std::vector<std::string> aStops;
  std::string sPreset;
  int nRows = 0;
  std::string sVary = "cycle";
  double fStep = 0.0;
  bool bAlpha = false;
  std::string sOutput;
  std::string sPreview;
  std::string sPalette;  // an existing file to preview
  bool bRowsGiven = false;
  bool bStepGiven = false;
  bool bVaryGiven = false;
};

// Takes the alpha flag and row count from the decoded palette, the same values Write was given, so
// the reported height is that of the picture drawn.
void PrintPreview(std::ostream& out, const std::string& sPath, const vexpalPalette& palette) {
  const bool bAlpha = palette.eFormat == vexpalFormat::kTga32;
  const std::size_t nRows = palette.aRows.size();
  out << "vexpal: wrote preview '" << sPath << "' (256 x " << vexpalPreviewHeight(nRows, bAlpha)
      << ", " << nRows << (nRows == 1 ? " palette" : " palettes")
      << (bAlpha ? ", alpha over a checker)\n" : ")\n");
}

// The preview of a palette file that is already there.
int PreviewFile(const Options& options, std::ostream& out) {
  // Every option that shapes a new palette is refused rather than ignored. The given-flags matter
  // here: "--vary cycle" equals the default and would otherwise pass unnoticed.
  if (!options.aStops.empty() || !options.sPreset.empty() || !options.sOutput.empty() ||
      options.bRowsGiven || options.bVaryGiven || options.bStepGiven || options.bAlpha)
    throw vexpalInputError("'" + options.sPalette +
                           "': a palette file given to preview takes only --preview; "
                           "--stops, --preset, --rows, --vary, --step, --alpha and -o make a "
                           "new palette");
  if (options.sPreview.empty())
    throw vexpalInputError("'" + options.sPalette + "': give --preview FILE.png to draw it");
  // The names are checked before the file is read, as a bad command line comes before a bad
  // file.
  if (!vexpalHasSuffix(options.sPalette, ".bmp") && !vexpalHasSuffix(options.sPalette, ".tga"))
    throw vexpalInputError("'" + options.sPalette +
                           "': a palette file's name ends in .bmp or .tga");
  // One palette without alpha is 16 rows tall, so at this point only the .png ending can fail.
  vexpalCheckPreview(options.sPreview, 1, false);  // the name; the height once the rows are known

  const vexpalPalette palette = vexpalDecode(options.sPalette, vexpalReadFile(options.sPalette));
  const bool bAlpha = palette.eFormat == vexpalFormat::kTga32;
  vexpalCheckPreview(options.sPreview, palette.aRows.size(), bAlpha);
  // Opening empties a preview that is already there, so it waits until the palette has been read,
  // decoded and found to fit.
  vexpalPreviewFile preview(options.sPreview);
  preview.Write(palette.aRows, bAlpha);
  PrintPreview(out, options.sPreview, palette);
  return 0;
}

// Makes a new palette. It gathers the stop texts, parses them, settles row count, variation and
// format, then opens the preview, encodes in memory, writes the palette and draws the preview
// last. Input errors in the options are thrown before the first file is touched, so a new check
// belongs above the preview's creation.
int Generate(const Options& options, std::ostream& out) {
  std::vector<std::string> aTexts = options.aStops;
  if (!options.sPreset.empty()) {
    const vexpalPreset* pPreset = vexpalFindPreset(options.sPreset);
    // The error lists every known name, so the user need not turn to --help.
    if (pPreset == nullptr) {
      std::string sNames;
      for (const vexpalPreset& preset : vexpalPresets())
        sNames += (sNames.empty() ? "" : ", ") + std::string(preset.pName);
      throw vexpalInputError("--preset \"" + options.sPreset + "\": no such preset (" + sNames +
                             ")");
    }
    // The parser refuses --preset together with --stops, so the preset's text is the only entry
    // and makes a single list.
    aTexts.push_back(pPreset->pStops);
  }
  if (aTexts.empty())
    throw vexpalInputError(
        "give --stops or --preset to make a palette, or a palette FILE and --preview to draw one");
  if (options.sOutput.empty() && options.sPreview.empty())
    throw vexpalInputError(
        "nothing to write: -o FILE.bmp or -o FILE.tga for the palette, or --preview FILE.png to "
        "only draw it");

  std::vector<std::vector<vexpalStop>> aLists;
  bool bAnyAlpha = options.bAlpha;
  for (std::size_t n = 0; n < aTexts.size(); ++n) {
    try {
      aLists.push_back(vexpalParseStops(aTexts[n]));
    } catch (const vexpalInputError& e) {
      // The parser's reason names the stop but not the list it came from, so the option is put in
      // front. With several --stops the text itself tells which one failed.
      const std::string sWhich =
          options.sPreset.empty() ? "--stops \"" + aTexts[n] + "\"" : "--preset " + options.sPreset;
      throw vexpalInputError(sWhich + ": " + e.what());
    }
    // One stop with alpha in any list counts for the whole file, since all rows share one format.
    bAnyAlpha = bAnyAlpha || vexpalAnyAlpha(aLists.back());
  }

  const int nLists = static_cast<int>(aLists.size());
  const int nRows = options.bRowsGiven ? options.nRows : nLists;
  // Fewer rows than lists would leave some lists out without a word. Past this check nRows is at
  // least nLists, which is at least 1, so the division below is sound.
  if (nRows < nLists)
    throw vexpalInputError("--rows " + std::to_string(nRows) + " is fewer than the " +
                           std::to_string(nLists) + " stop lists given");
  // A typed --rows was already held to this limit by the parser, so only the default of one row
  // per list can get here; that is why the message counts lists.
  if (nRows > kMaxRows)
    throw vexpalInputError(std::to_string(nLists) + " stop lists is more than " +
                           std::to_string(kMaxRows) + " rows");

  const vexpalVary eVary = vexpalParseVary(options.sVary);
  if (options.bStepGiven && eVary == vexpalVary::kCycle)
    throw vexpalInputError("--step needs --vary hue or --vary dim");
  // The hue and dimming arithmetic has no meaning for these, and would turn them into
  // undefined conversions.
  if (options.bStepGiven && !std::isfinite(options.fStep))
    throw vexpalInputError("--step " + std::to_string(options.fStep) + " is not a finite number");
  // Rounded up, so a last, partial repetition counts too: 7 rows from 3 lists give (7 + 2) / 3 = 3
  // repetitions, and a default hue step of 360 / 3 = 120 degrees.
  const int nCycles = (nRows + nLists - 1) / nLists;
  const double fStep = options.bStepGiven ? options.fStep : vexpalDefaultStep(eVary, nCycles);

  // Without -o the palette is only drawn, from the bytes a TGA of it would hold (one with
  // alpha when a stop has some), read back the way the effect reads them.
  const vexpalFormat eFormat =
      vexpalChooseFormat(options.sOutput.empty() ? "preview.tga" : options.sOutput, bAnyAlpha);
  // Declared outside the block so that it lives through the palette write. If anything later
  // throws, its destructor removes the unfinished preview.
  std::optional<vexpalPreviewFile> preview;
  if (!options.sPreview.empty()) {
    // Must come before emplace, which empties an existing file. It also bounds the height that
    // Write narrows to 32 bits.
    vexpalCheckPreview(options.sPreview, static_cast<std::size_t>(nRows),
                       eFormat == vexpalFormat::kTga32);
    preview.emplace(options.sPreview);
  }
  // The whole file is built in memory first, so an error while building or encoding rows comes
  // before the output is opened.
  const std::vector<std::uint8_t> aBytes =
      vexpalEncode(eFormat, vexpalBuildRows(aLists, nRows, eVary, fStep));
  if (!options.sOutput.empty()) {
    vexpalWriteFile(options.sOutput, aBytes);
    out << "vexpal: wrote '" << options.sOutput << "' (" << vexpalFormatName(eFormat) << ", "
        << nRows << (nRows == 1 ? " palette, " : " palettes, ") << aBytes.size() << " bytes)\n";
  }
  // The palette is already written by now. If drawing fails, only the preview is removed; nothing
  // here undoes the palette.
  if (preview) {
    // Drawn from the bytes just written, read the way the effect reads them.
    const vexpalPalette written =
        vexpalDecode(options.sOutput.empty() ? "preview.tga" : options.sOutput, aBytes);
    preview->Write(written.aRows, written.eFormat == vexpalFormat::kTga32);
    PrintPreview(out, options.sPreview, written);
  }
  return 0;
}

}  // namespace

// Parses the arguments, picks one of the two modes and turns their exceptions into exit statuses.
// Exceptions of other types pass on to the caller.
int vexpalRun(const std::vector<std::string>& aArgs, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "vexpal: palette files for the plasma effect, each pixel row 256 colours "
      "blended between colour stops."};
  app.name("vexpal");
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("vexpal ") + VEXPAL_VERSION);

  Options options;
  // Each --stops takes exactly one value, so a word after it is not swallowed as another list, and
  // TakeAll keeps the values of repeated options in the order given.
  CLI::Option* pStops =
      app.add_option("--stops", options.aStops,
                     "One palette row as position:#RRGGBB[AA] stops, comma-separated, covering "
                     "0 and 255; repeat for more rows")
          ->type_name("STOPS")
          ->expected(1)
          ->allow_extra_args(false)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--preset", options.sPreset, PresetHelp())->type_name("NAME")->excludes(pStops);
  // The option pointers are kept because their counts are read after parsing. The empty
  // description keeps the range check from adding its own text to the help, which already states
  // the limits.
  CLI::Option* pRows = app.add_option("--rows", options.nRows,
                                      "Make N rows (palettes), 1 to 65535; default: one per list")
                           ->type_name("N")
                           ->check(CLI::Range(1, kMaxRows).description(""));
  CLI::Option* pVary = app.add_option("--vary", options.sVary,
                                      "How repeated lists change: cycle (the default), hue or dim")
                           ->type_name("MODE");
  CLI::Option* pStep = app.add_option("--step", options.fStep,
                                      "Hue turn in degrees, or dimming fraction, per "
                                      "repetition")
                           ->type_name("X");
  app.add_flag("--alpha", options.bAlpha, "Write a 32-bit TGA even when no stop has alpha");
  app.add_option("-o,--output", options.sOutput,
                 "Write the palette to FILE.bmp or FILE.tga (optional with --preview)")
      ->type_name("FILE");
  app.add_option("--preview", options.sPreview,
                 "Also draw the palettes into FILE.png (see Preview below)")
      ->type_name("FILE");
  // A name without dashes makes this positional. Its presence alone selects previewing an existing
  // file.
  app.add_option("FILE", options.sPalette,
                 "An existing FILE.bmp or FILE.tga to draw with --preview, instead of making one")
      ->type_name("");

  // CLI11 takes a vector argument list last-first, without the program name.
  std::vector<std::string> aReversed(aArgs.rbegin(), aArgs.rend());
  // The program name ends up last after the reversal: {"vexpal", "--rows", "4"} becomes {"4",
  // "--rows"}. The test is needed because pop_back on an empty vector is undefined.
  if (!aReversed.empty()) aReversed.pop_back();
  try {
    app.parse(aReversed);
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests are ParseErrors too in CLI11, so these handlers must stand before
    // the general one, or --help would be reported as a bad command line.
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "vexpal: " << e.what() << " (see --help)\n";
    // Returned directly, since CLI11's own exit would give its own error codes instead of the
    // documented 2.
    return 2;
  }
  options.bRowsGiven = pRows->count() > 0;
  options.bStepGiven = pStep->count() > 0;
  options.bVaryGiven = pVary->count() > 0;

  try {
    return options.sPalette.empty() ? Generate(options, out) : PreviewFile(options, out);
  } catch (const vexpalInputError& e) {
    // Unwinding has already destroyed any vexpalPreviewFile by this point, so an unfinished
    // preview is removed before the message is printed.
    err << "vexpal: " << e.what() << "\n";
    return 2;
  } catch (const vexpalIoError& e) {
    err << "vexpal: " << e.what() << "\n";
    return 1;
  }
}
