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
#include <utility>
#include <vector>

#include "vexGif.h"
#include "vexHostDevice.h"
#include "vexParamsFile.h"
#include "vexPaths.h"
#include "vexScene.h"
#include "vexVideo.h"
#include "vexWindow.h"

#ifndef VEXHOST_VERSION
// Turns argv into a vexHostOptions, or into a message and an exit code. vexHostOptions_Parse
// registers the options on a CLI11 app; some values bind straight to the options, while those with
// a grammar of their own land as text in Given. CheckFrames and then CheckOutput turn that text
// into settings and test options against each other, in that order, since the second relies on the
// size and frame rate the first has checked. Explain rewords CLI11's errors, and WrappingFormatter
// lays out the help. vexHostOptions_ResolveScale stands apart so that it can run again for another
// target size.
#define VEXHOST_VERSION "unknown"
#endif

namespace {

// The help and error texts spell this limit out as 8192, so a change here must be made in those
// strings too.
constexpr unsigned kMaxSide = 8192;

// "WxH" with both sides 1 .. kMaxSide.
bool ParseSize(const std::string& sText, unsigned* pWidth, unsigned* pHeight) {
  // Only the first x splits the text: in "1x2x3" the second part is "2x3", whose x then fails the
  // digit test.
  const std::size_t nX = sText.find_first_of("xX");
  if (nX == std::string::npos || nX == 0 || nX + 1 == sText.size()) return false;
  unsigned aSide[2] = {0, 0};
  const std::string aPart[2] = {sText.substr(0, nX), sText.substr(nX + 1)};
  for (int i = 0; i < 2; ++i) {
    // Five digits at most, so that the sum cannot overflow: 99999 fits an unsigned and fails the
    // range test below. Leading zeros count as digits, so 000512 is refused.
    if (aPart[i].size() > 5) return false;
    for (char c : aPart[i]) {
      if (c < '0' || c > '9') return false;
      aSide[i] = aSide[i] * 10 + static_cast<unsigned>(c - '0');
    }
    // A refusal here leaves *pWidth and *pHeight untouched, since they are written only after both
    // sides pass. ResolveScale relies on this to keep its zeros.
    if (aSide[i] < 1 || aSide[i] > kMaxSide) return false;
  }
  *pWidth = aSide[0];
  *pHeight = aSide[1];
  return true;
}

// --scale: "WxH", or a factor F > 0 that multiplies both sides of the render target (rounded,
// at least 1); false when a side would leave 1 .. kMaxSide.
bool ParseScale(const std::string& sText, unsigned nWidth, unsigned nHeight, unsigned* pWidth,
                unsigned* pHeight) {
  // An x can only mean WxH, as the factor form admits nothing but digits and points. The result
  // then does not depend on nWidth and nHeight.
  if (sText.find_first_of("xX") != std::string::npos) {
    return ParseSize(sText, pWidth, pHeight);
  }
  // This test comes before strtod, which by itself would also take 1e3, inf or -2.
  if (sText.empty() || sText.size() > 16 ||
      sText.find_first_not_of("0123456789.") != std::string::npos) {
    return false;
  }
  char* pEnd = nullptr;
  const double fFactor = std::strtod(sText.c_str(), &pEnd);
  // Catches what the character test lets through: "1.2.3" stops strtod at the second point, "."
  // converts nothing, and "0" is no usable factor.
  if (*pEnd != '\0' || !(fFactor > 0.0)) return false;
  // A factor of 0.0005 on a side of 512 gives 0.256, which rounds to 0 and is lifted to 1.
  const double fWidth = std::max(1.0, std::round(nWidth * fFactor));
  const double fHeight = std::max(1.0, std::round(nHeight * fFactor));
  // Compared while still double: a huge factor gives a side that an unsigned cannot hold, and
  // converting it would be undefined.
  if (fWidth > kMaxSide || fHeight > kMaxSide) return false;
  *pWidth = static_cast<unsigned>(fWidth);
  *pHeight = static_cast<unsigned>(fHeight);
  return true;
}

// Returns the exit code as well as printing, so that a caller can report and leave in one
// statement.
int Usage(const std::string& sMessage) {
  std::fprintf(stderr, "vexhost: %s (see vexhost --help)\n", sMessage.c_str());
  return vexExitUsage;
}

// Edits (insertions, deletions, substitutions) that turn one text into the other.
std::size_t EditDistance(const std::string& sA, const std::string& sB) {
  // One row stands in for the whole distance table: after round i, aRow[j] is the distance between
  // the first i letters of sA and the first j of sB. It starts as 0, 1, 2, ..., the insertions
  // that build each start of sB from nothing.
  std::vector<std::size_t> aRow(sB.size() + 1);
  for (std::size_t j = 0; j <= sB.size(); ++j) aRow[j] = j;
  for (std::size_t i = 1; i <= sA.size(); ++i) {
    std::size_t nDiagonal = aRow[0];
    aRow[0] = i;
    for (std::size_t j = 1; j <= sB.size(); ++j) {
      // The next column needs this value as its diagonal neighbour, so it is saved before being
      // overwritten.
      const std::size_t nAbove = aRow[j];
      // The cheapest of a deletion, an insertion and a substitution, the last costing nothing when
      // the letters agree. "tunel" becomes "tunnel" by one insertion, so their distance is 1.
      aRow[j] = std::min({aRow[j] + 1, aRow[j - 1] + 1, nDiagonal + (sA[i - 1] != sB[j - 1])});
      nDiagonal = nAbove;
    }
  }
  return aRow[sB.size()];
}

// "; did you mean X?" for the nearest of aNames, when it is near enough to be a slip of the
// keyboard: at most two edits, or a third of the word's letters for a longer word.
std::string Nearest(const std::string& sWord, const std::vector<std::string>& aNames) {
  std::string sBest;
  // One more than the largest distance accepted, so that the strict comparison below serves as
  // both limit and search for the best. A word of 4 letters starts at 3 and accepts 2 edits; one
  // of 12 starts at 5 and accepts 4. On a tie the earlier name stays.
  std::size_t nBest = std::max<std::size_t>(2, sWord.size() / 3) + 1;
  for (const std::string& sName : aNames) {
    const std::size_t nDistance = EditDistance(sWord, sName);
    if (nDistance < nBest) {
      nBest = nDistance;
      sBest = sName;
    }
  }
  return sBest.empty() ? "" : "; did you mean " + sBest + "?";
}

// The long names of every option, with their dashes.
std::vector<std::string> LongNames(const CLI::App& app) {
  std::vector<std::string> aNames;
  for (const CLI::Option* pOption : app.get_options()) {
    // CLI11 keeps long names without dashes; they are put back so that the names compare with what
    // was typed.
    for (const std::string& sName : pOption->get_lnames()) aNames.push_back("--" + sName);
  }
  return aNames;
}

// What an option's value must look like, for messages: the option's own wording where it
// has one, else its placeholder.
std::string Form(const CLI::Option* pOption) {
  // The keys are long names with their dashes, the form in which get_name gives an option that has
  // both a short and a long one.
  static const std::pair<const char*, const char*> kForms[] = {
      {"--frames", "a whole number of at least 1"},
      {"--fps", "a positive number"},
      {"--size", "WxH with sides from 1 to 8192"},
      {"--quality", "a whole number from 0 to 100"},
      {"--trace-frames", "A-B, A- or A (host frames from 1)"},
  };
  const std::string sName = pOption->get_name();
  for (const auto& form : kForms) {
    if (sName == form.first) return form.second;
  }
  const std::string sType = pOption->get_type_name();
  // CLI11 adds a validator's text after a colon, so "NAME:{quad,cube,tunnel}" yields NAME. Without
  // a colon, find returns npos and substr keeps the whole name.
  return sType.substr(0, sType.find(':'));
}

// The option a CLI11 message starts with ("--frames: ...", "--window was given ...").
const CLI::Option* OptionIn(const CLI::App& app, std::string sMessage) {
  // Two of CLI11's wordings put other text before the option's name. Both are cut away, so that
  // the name is the first word of what remains.
  const std::string sConvert = "Could not convert: ";
  if (sMessage.rfind(sConvert, 0) == 0) sMessage.erase(0, sConvert.size());
  const std::size_t nFor = sMessage.find(" is not an allowed value for ");
  // 29 is the length of the phrase searched for, so the two must change together.
  if (nFor != std::string::npos) sMessage.erase(0, nFor + 29);
  const std::size_t nEnd = sMessage.find_first_of(": ");
  const std::string sName = sMessage.substr(0, nEnd);
  for (const CLI::Option* pOption : app.get_options()) {
    // A message may give the name without its dashes, so the bare word is tried with "--" in front
    // as well.
    if (pOption->get_name() == sName || pOption->check_name(sName) ||
        pOption->check_name("--" + sName)) {
      return pOption;
    }
  }
  // Explain then passes CLI11's own message on unchanged.
  return nullptr;
}

// An option can fail before it has stored a value, and back() on an empty vector is undefined.
std::string LastValue(const CLI::Option* pOption) {
  return pOption->results().empty() ? std::string() : pOption->results().back();
}

// CLI11's own messages, said in vexhost's words: each names the option and what it takes.
std::string Explain(const CLI::App& app, const CLI::ParseError& error) {
  // The error's class or its text picks the wording, and what matches no case ends in the general
  // "needs X, got Y" line. The searches depend on CLI11's exact English, so they must be checked
  // when that library is updated.
  const std::string sWhat = error.what();
  const CLI::Option* pOption = OptionIn(app, sWhat);
  if (pOption == nullptr) return sWhat;
  const std::string sName = pOption->get_name();
  // The other option's name is the last word of the message, hence the text after the last space;
  // the excludes case below takes it the same way.
  if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
    // "--a requires --b"
    return sName + " needs " + sWhat.substr(sWhat.rfind(' ') + 1);
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    return sName + " cannot be given with " + sWhat.substr(sWhat.rfind(' ') + 1);
  }
  // This must come before the general line below, which would quote a value where the trouble is
  // how many were given. An expected maximum of 0 marks a flag.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr ||
      sWhat.find("too many inputs for a flag") != std::string::npos ||
      sWhat.find("Should be true/false") != std::string::npos) {
    if (pOption->get_expected_max() == 0)
      return sName + " is a flag and takes no value (give it alone)";
    const std::size_t nReceived = sWhat.find("At Most 1 required but received ");
    if (nReceived != std::string::npos) {
      // 32 is the length of the phrase searched for, which leaves the count at the end of the
      // message. The values themselves follow, so that the user sees which ones were taken
      // together.
      return sName + " takes one value, and was given " + sWhat.substr(nReceived + 32) + ": " +
             CLI::detail::join(pOption->results(), " ");
    }
    return sName + " needs a value: " + sName + " " + pOption->get_type_name();
  }
  const std::string sValue = LastValue(pOption);
  std::string sLine = sName + " needs " + Form(pOption) + ", got '" + sValue + "'";
  // A list's members, as CLI::IsMember names them: "... not in {quad,cube,tunnel}".
  const std::size_t nOpen = sWhat.find('{');
  const std::size_t nClose = sWhat.rfind('}');
  if (nOpen != std::string::npos && nClose != std::string::npos && nClose > nOpen) {
    std::vector<std::string> aMembers;
    std::istringstream members(sWhat.substr(nOpen + 1, nClose - nOpen - 1));
    std::string sMember;
    while (std::getline(members, sMember, ',')) {
      // Drops the blanks after a comma. For a member made of blanks alone, find_first_not_of gives
      // npos and erase empties it.
      sMember.erase(0, sMember.find_first_not_of(' '));
      aMembers.push_back(sMember);
    }
    std::string sList;
    for (const std::string& s : aMembers) sList += (sList.empty() ? "" : ", ") + s;
    // Replaces the general line: "tunel" for --scene gives "--scene needs one of quad, cube,
    // tunnel, got 'tunel'; did you mean tunnel?".
    sLine = sName + " needs one of " + sList + ", got '" + sValue + "'" + Nearest(sValue, aMembers);
  }
  return sLine;
}

// What CLI11 left over: an option it does not know, or a second file.
std::string ExplainExtra(const CLI::App& app, const std::string& sArgument,
                         const std::string& sParams) {
  // A lone "-" is not an option, so it falls through to the message about a second file.
  if (sArgument.size() > 1 && sArgument[0] == '-') {
    // The value is cut off before the name is looked up, or the letters of "=50" in --frmes=50
    // would count as edits.
    const std::string sName = sArgument.substr(0, sArgument.find('='));
    // Only words with two dashes get a suggestion, since LongNames lists no short names.
    return "unknown option " + sName +
           (sName.rfind("--", 0) == 0 ? Nearest(sName, LongNames(app)) : "");
  }
  return "extra argument '" + sArgument + "': vexhost takes one parameter file, and has '" +
         sParams + "' already";
}

// "A-B", "A-" or "A", host frames from 1; *pLast 0 for an open end.
bool ParseFrameRange(const std::string& sText, int* pFirst, int* pLast) {
  // Without a dash nDash is npos, so sFirst is the whole text and sLast its copy: "7" means 7 to
  // 7. "7-" leaves sLast empty and nLast 0, the open end. "-7" fails on its empty first part.
  const std::size_t nDash = sText.find('-');
  const std::string sFirst = sText.substr(0, nDash);
  const std::string sLast = nDash == std::string::npos ? sFirst : sText.substr(nDash + 1);
  auto Number = [](const std::string& s, int* pValue) {
    // Nine digits at most keep the number within an int, 999999999 being below 2147483647; atoi
    // has no defined result beyond that.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    *pValue = std::atoi(s.c_str());
    return *pValue >= 1;
  };
  int nLast = 0;
  // *pFirst may be written even when the range is then refused, while *pLast is written only on
  // success, so neither is to be used after false.
  if (!Number(sFirst, pFirst)) return false;
  if (!sLast.empty() && !Number(sLast, &nLast)) return false;
  if (nLast != 0 && nLast < *pFirst) return false;
  *pLast = nLast;
  return true;
}

// The width help is wrapped to: the terminal's, else $COLUMNS, else 80; at least 60.
std::size_t HelpWidth() {
  // 0 stands for "not known yet": each source below is consulted only while the width is still 0.
  std::size_t nWidth = 0;
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) &&
      info.srWindow.Right > info.srWindow.Left) {
    // Both edges are inclusive, hence the + 1: columns 0 to 79 make a width of 80.
    nWidth = static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  }
#else
  winsize size{};
  // When standard output is a pipe or a file the ioctl fails, and the width comes from COLUMNS or
  // the default.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) nWidth = size.ws_col;
#endif
  if (nWidth == 0) {
    const char* pColumns = std::getenv("COLUMNS");
    // strtoul returns 0 for text that is no number, which leads on to the default of 80.
    if (pColumns != nullptr) nWidth = static_cast<std::size_t>(std::strtoul(pColumns, nullptr, 10));
  }
  if (nWidth == 0) nWidth = 80;
  // The upper bound holds as well: a COLUMNS of 20 gives 60, and one of 500 gives 200.
  return std::clamp<std::size_t>(nWidth, 60, 200);
}

// Words of sText in lines of at most nWidth characters, each line after the first indented
// by nIndent; line feeds in the text start new lines.
std::string Wrap(const std::string& sText, std::size_t nWidth, std::size_t nIndent,
                 std::size_t nFirstUsed = 0) {
  std::string sOut;
  // nUsed counts the columns taken on the current line. A caller that has already printed
  // something on the first line passes its width as nFirstUsed, or that line would run too long.
  std::size_t nUsed = nFirstUsed;
  bool bLineStart = true;
  std::istringstream paragraphs(sText);
  std::string sParagraph;
  bool bFirstParagraph = true;
  while (std::getline(paragraphs, sParagraph)) {
    if (!bFirstParagraph) {
      sOut += '\n' + std::string(nIndent, ' ');
      nUsed = nIndent;
      bLineStart = true;
    }
    bFirstParagraph = false;
    std::istringstream words(sParagraph);
    std::string sWord;
    // Reading by >> folds runs of blanks into one, so spacing inside sText is not kept.
    while (words >> sWord) {
      // The 1 is the space before the word: at a width of 60 with 55 used, a word of 4 letters
      // fits and one of 5 moves down. A word longer than a line is put out whole at a line's
      // start, where this test is skipped, so no empty line arises before it.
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
  return sOut;
}

// CLI11's layout with every text wrapped to the terminal: the option and its placeholder on
// the left, the description beside it (or below it when the left part is long).
class WrappingFormatter : public CLI::Formatter {
 public:
  // Sets the column at which descriptions start; make_option reads it back through
  // get_column_width.
  explicit WrappingFormatter(std::size_t nWidth) : m_nWidth(nWidth) { column_width(30); }

  std::string make_option(const CLI::Option* pOption, bool bPositional) const override {
    const std::string sLeft = "  " + make_option_name(pOption, bPositional) + Value(pOption);
    const std::size_t nColumn = get_column_width();
    std::string sOut = sLeft;
    std::size_t nUsed = sLeft.size();
    // The + 1 keeps at least one space between the two parts. With the column at 30, a left part
    // of 29 characters is padded by one, while one of 30 sends the description to the next line.
    if (nUsed + 1 > nColumn) {
      sOut += '\n' + std::string(nColumn, ' ');
    } else {
      sOut += std::string(nColumn - nUsed, ' ');
    }
    // Both branches above end at nColumn, so it serves as the indent of later lines and as the
    // space already used on the first.
    sOut += Wrap(make_option_desc(pOption), m_nWidth, nColumn, nColumn);
    return sOut + '\n';
  }
  std::string make_description(const CLI::App* pApp) const override {
    return Wrap(pApp->get_description(), m_nWidth, 0) + "\n\n";
  }
  std::string make_footer(const CLI::App* pApp) const override {
    const std::string sFooter = pApp->get_footer();
    return sFooter.empty() ? std::string() : "\n" + Wrap(sFooter, m_nWidth, 0) + '\n';
  }

 private:
  // The placeholder alone: the value lists and ranges are in the descriptions already, and
  // the options' dependencies are plain from them.
  static std::string Value(const CLI::Option* pOption) {
    // A type size of 0 marks a flag, which takes no value and so shows no placeholder.
    if (pOption->get_type_size() == 0) return "";
    std::string sType = pOption->get_type_name();
    // What follows the placeholder is ":" and the validator's text; FILE[:ROW] keeps its own.
    std::size_t nColon = sType.find(':');
    // A colon right after "[" belongs to the placeholder, so the search goes on behind it. In
    // FILE[:ROW] there is no other, and nColon ends as npos.
    while (nColon != std::string::npos && nColon > 0 && sType[nColon - 1] == '[') {
      nColon = sType.find(':', nColon + 1);
    }
    // npos is the largest std::size_t, so std::min keeps the full length when no colon was found.
    sType.resize(std::min(sType.size(), nColon));
    return sType.empty() ? "" : " " + sType;
  }

  std::size_t m_nWidth;
};

// What the command line gave in a form still to be checked, and the options whose presence
// counts.
struct Given {
  // The defaults here pass through the same parsers as typed text, so they must be valid in the
  // options' own grammar. The help strings repeat them and have to be kept in step.
  std::string sSize = "512x512";
  std::string sBackground = "checker";
  std::string sOut = "out/plasma.gif";
  std::vector<std::string> aSet;
  std::string sScale;
  std::string sTraceFrames;
  // -1 means that --quality was not given, since 0 is a valid quality.
  int nQuality = -1;
  // These point to options the CLI::App owns, so they are good only while it lives. Their count()
  // tells a typed value from a default of the same text.
  CLI::Option* pFrames = nullptr;
  CLI::Option* pSize = nullptr;
  CLI::Option* pOut = nullptr;
};

// What is drawn, and how many frames of it: -n, --fps, -s, --loop, --scale, --scene,
// --background.
void AddFrameOptions(CLI::App& app, vexHostOptions& o, Given& given) {
  // Numbers, flags and the scene name are stored in o by CLI11 itself. The size, scale and
  // background stay text in given, because their forms are checked only after the whole line has
  // been parsed.
  given.pFrames =
      app.add_option("-n,--frames", o.nFrames,
                     "frames to render (at least 1); default 150, with --window until closed")
          ->type_name("N");
  app.add_option("--fps", o.fFramesPerSecond,
                 "host frames per second: frame k (from 1) runs at time k / N; default 50")
      ->type_name("N");
  given.pSize =
      app.add_option("-s,--size", given.sSize,
                     "render target size, each side 1 to 8192; default: for the quad scene the "
                     "size of the effect's texture (when the module describes it), so that "
                     "texels land on pixels one for one; otherwise 512x512")
          ->type_name("WxH");
  app.add_flag("--loop", o.bLoop,
               "render exactly one period of the effect's animation, so that the last frame "
               "flows into the first when the output plays in a loop: as many frames as it "
               "takes the effect to make the number of image updates after which its texture "
               "repeats (the module's GetAnimationPeriod; 256 for the plasma). Instead of -n; "
               "a module that does not say is rendered for -n frames, with a warning");
  app.add_option("--scale", given.sScale,
                 "the output's frames at this size, WxH (sides 1 to 8192), or the render "
                 "target's times F (2, 0.5): resampled from the target, by area average where "
                 "smaller and nearest pixel where larger; every output kind, not the window")
      ->type_name("WxH|F");
  // When this check fails, CLI11's message lists the names in braces, and Explain takes that list
  // apart for its suggestion.
  app.add_option("--scene", o.sScene,
                 "quad (default): one full-target quad, the texture mapped once; cube: a "
                 "spinning cube; tunnel: a flight through a tunnel (the 3-D scenes repeat the "
                 "texture and shrink it, so filtering and mip levels show)")
      ->check(CLI::IsMember(vexScene_Names()))
      ->type_name("NAME");
  app.add_option("--background", given.sBackground,
                 "checker (default), black or #RRGGBB (quoted in a shell: '#204060')")
      ->type_name("COLOUR");
}

// -o and --quality.
void AddOutputOptions(CLI::App& app, Given& given) {
  given.pOut = app.add_option(
      "-o,--out", given.sOut,
      "FILE.gif: animated GIF of all frames (default out/plasma.gif); FILE.webp: animated "
      "WebP; FILE.mp4: H.264 video (yuv420p, even sides); FILE.webm: VP9 video (yuv420p); "
      "FILE.png: the last frame; a name with %d (frame-%04d.png): one PNG per frame, "
      "numbered from 1; FILE.y4m, or - for standard output: a raw YUV4MPEG2 video stream "
      "(4:4:4). Folders are made. With --window, nothing is written unless -o is given");
  given.pOut->type_name("FILE");
  // The range check keeps -1 from being typed, which leaves it free to mean "not given".
  app.add_option("--quality", given.nQuality,
                 "0 to 100. For .gif: each pixel within round(0.4 (100 - N)) levels per "
                 "channel of its true colour, 100 exact to each frame's palette (default 75: "
                 "within 10); for .webp: lossy at quality N (90 looks like the original), "
                 "default lossless; for .mp4 and .webm: default " +
                     std::to_string(vexVideo_DefaultQuality) +
                     " (x264 CRF 51 - N/2, VP9 CRF 63 - 0.63 N)")
      ->check(CLI::Range(0, 100))
      ->type_name("N");
}

// --set and --palette, over the parameter file's text.
void AddParameterOptions(CLI::App& app, vexHostOptions& o, Given& given) {
  // An option bound to a vector would otherwise take the words after it too, so that in "--set
  // speed=50 my.params" the file would be read as a second setting. One value per --set is
  // allowed, and TakeAll gathers those of repeated ones in the order typed.
  app.add_option("--set", given.aSet,
                 "override a line of the parameter text (repeatable): the first line with KEY "
                 "gets VALUE, or a line is added; e.g. --set speed=50")
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--palette", o.sPalette,
                 "use this palette file (and row, from 1; default 1) instead of the one the "
                 "parameter text names, e.g. --palette examples/fire.tga:3")
      ->type_name("FILE[:ROW]");
}

// What the run shows of itself: the texture and geometry dumps and the trace.
void AddDumpOptions(CLI::App& app, vexHostOptions& o, Given& given) {
  app.add_option("--dump-texture", o.sDumpFolder,
                 "after every image update, the effect's texture as RGBA PNG: "
                 "DIR/update-0001.png ..., with mip levels also DIR/update-0001-mip1.png ...; "
                 "older dumps in DIR are removed first")
      ->type_name("DIR");
  app.add_option("--dump-geometry", o.sDumpGeometry,
                 "after the run, a line per drawn frame (pre-roll included) with the scene's "
                 "vertex, index and batch counts and a 64-bit FNV-1a hash of its exact vertex "
                 "stream: frame 1: 1968 vertices, 11280 indices, 1 batch, fnv1a64 "
                 "0123456789abcdef. The scenes compute their geometry with their own sine and "
                 "cosine, so every vexhost build, Linux or Windows, writes the same lines")
      ->type_name("FILE");
  app.add_option("--trace", o.sTrace,
                 "every call the module makes into the host, one line each numbered within its "
                 "frame, 3: name(arg, ...) = result, under a # frame line per frame (marked not "
                 "shown for frames before the first image update and for the frame after a "
                 "--loop); - is standard output")
      ->type_name("FILE");
  // needs finds --trace by its name, so that option must already have been added; the same holds
  // for --trace-frames.
  app.add_flag("--trace-stable", o.bTraceStable,
               "in the trace, addresses as small numbered ids and source files relative to the "
               "source tree, so that two runs can be compared with diff")
      ->needs("--trace");
  app.add_option("--trace-frames", given.sTraceFrames,
                 "trace only the calls of these host frames (as the # frame lines number them, "
                 "pre-roll included): A-B, A- (to the end) or A; set-up and shut-down are "
                 "always traced")
      ->needs("--trace")
      ->type_name("A-B");
}

// --window and what goes with it.
void AddWindowOptions(CLI::App& app, vexHostOptions& o) {
  // The pointer is kept for the needs calls below. Giving one of those options without --window
  // raises a RequiresError, which Explain puts into words.
  CLI::Option* pWindow = app.add_flag(
      "--window", o.bWindow,
      "show it live in a window, at the host's frame rate, until closed (or -n frames); a small "
      "target is shown enlarged, and the picture keeps its shape when the window is resized. "
      "Keys: Space pause, Right one frame (paused), [ and ] palette row (within the file's "
      "rows), - and + speed, S screenshot, W save the settings as NAME-tuned.params beside the "
      "file (or --save-to), R reload, Esc or Q quit. The parameter and palette files are "
      "reloaded when they change on disk; an edit of the parameter file, or R, drops the "
      "viewer's own changes (--set and --palette still apply). Changes and reloads keep the "
      "animation's phase, and show at once while paused");
  app.add_option("--window-screenshot", o.sWindowScreenshot,
                 "with --window: save what the window shows of the last frame as PNG")
      ->needs(pWindow)
      ->type_name("FILE");
  app.add_option("--save-to", o.sSaveTo,
                 "with --window: the file W writes the settings to, which may be the parameter "
                 "file itself")
      ->needs(pWindow)
      ->type_name("FILE");
}

// The flags of the run as a whole, and those that print and exit.
void AddRunFlags(CLI::App& app, vexHostOptions& o) {
  app.add_flag("--bench", o.bBench,
               "after the run, how the time split between image updates, rasterizing and "
               "writing the output");
  app.add_flag("--strict", o.bStrict,
               "exit 5 when the memory tracker still holds blocks at shutdown");
  app.add_flag("-q,--quiet", o.bQuiet, "no progress bar, no warnings and no summary");
  app.add_flag("--still", o.bStill,
               "write the output even when the effect never changes the picture (without it "
               "such a run writes nothing and exits 6; -o FILE.png and -n 1 ask for a still "
               "already)");
  app.add_flag("--force", o.bForce,
               "write the output even when its projected size exceeds the free space of the "
               "file system it goes to");
  app.add_flag("--list-params", o.bListParams,
               "print the parameters the module describes (key, type, default, help) and exit "
               "without rendering");
  app.add_flag("--list-examples", o.bListExamples,
               "print the bundled example parameter files, each with its first comment line, "
               "and exit");
  // The two texts are joined at compile time, so VEXHOST_VERSION must be defined as a string
  // literal, quotes included.
  app.set_version_flag("--version", "vexhost " VEXHOST_VERSION);
}

// The help's end: the exit codes, and what this build lacks.
std::string Footer() {
  // Only the size limit is computed here (16 << 20 shifted back by 20 is 16). The exit codes are
  // plain text, so a change to one of them must be repeated in this string.
  std::string sFooter =
      "Exit codes: 0 done; 1 an output, trace file or window could not be made or written (also "
      "no display for --window); 2 bad command line (also a frame rate the output's format "
      "cannot hold) or unreadable parameter file (also one that "
      "is not a regular file, is larger than " +
      std::to_string(vexParamsFileMaxBytes >> 20) +
      " MiB or holds a NUL byte); 3 the module cannot be loaded, is not a regular file or has "
      "no CreateEffect; 4 Create failed (the reason follows when the module gives one); 5 "
      "leaks with --strict; 6 the effect never changed the picture, so nothing was written "
      "(see --still); 130 stopped by Ctrl-C, SIGTERM or SIGHUP (the output is "
      "finished first; a second one ends at once). Files are written under a temporary name "
      "and renamed into place when complete, so a failed run leaves an earlier output as it "
      "was.";
#ifdef _WIN32
  // The leading line feed matters: Wrap starts a new line there, and would otherwise run the note
  // on behind the exit codes.
  sFooter +=
      "\nThis is the Windows vexhost: --window, --trace and WebP, MP4 and WebM output are "
      "available on Linux only.";
#else
  if (!vexHost_HasWindow()) {
    sFooter += "\nThis vexhost was built without SDL2, so --window is not available.";
  }
  if (!vexVideo_Available()) {
    std::string sWhy = vexVideo_Unavailable();
    // The reason is made to open a sentence. The cast to unsigned char is needed because toupper
    // is undefined for a negative char.
    sWhy[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sWhy[0])));
    sFooter += "\n" + sWhy + ".";
  }
#endif
  return sFooter;
}

// The frame options' values; "" when they are good, else the usage message.
std::string CheckFrames(const CLI::App& app, vexHostOptions& o, const Given& given) {
  // Whether an option was typed cannot be seen from its value: -s 512x512 equals the default and
  // still has to set bSizeGiven.
  o.bFramesGiven = given.pFrames->count() > 0;
  o.bSizeGiven = given.pSize->count() > 0;
  if (o.bLoop && o.bFramesGiven) {
    return "--loop renders one period of the animation, as many frames as that takes; "
           "it cannot be combined with -n";
  }
  if (o.nFrames < 1) {
    return "--frames needs a whole number of at least 1, got '" + std::to_string(o.nFrames) + "'";
  }
  // The negated comparison also catches NaN, for which > is false; isfinite then refuses infinity.
  // The message quotes the text as typed, not the converted number.
  if (!(o.fFramesPerSecond > 0.0) || !std::isfinite(o.fFramesPerSecond)) {
    return "--fps needs a positive finite number, got '" + LastValue(app.get_option("--fps")) + "'";
  }
  if (!ParseSize(given.sSize, &o.nWidth, &o.nHeight)) {
    return "--size needs WxH with sides from 1 to 8192, got '" + given.sSize + "'";
  }
  // An empty text skips the parser, so nTraceFirst and nTraceLast keep the values they came with.
  if (!given.sTraceFrames.empty() &&
      !ParseFrameRange(given.sTraceFrames, &o.nTraceFirst, &o.nTraceLast)) {
    return "--trace-frames needs A-B, A- or A with host frames from 1 (A <= B), got '" +
           given.sTraceFrames + "'";
  }
  if (!vexBackground_Parse(given.sBackground, &o.background)) {
    return "--background needs checker, black or #RRGGBB, got '" + given.sBackground + "'" +
           Nearest(given.sBackground, {"checker", "black"});
  }
  for (const std::string& sSetting : given.aSet) {
    // The first '=' splits, so KEY=a=b gives the value "a=b". KEY= is accepted with an empty
    // value, while =VALUE has no key and is refused.
    const std::size_t nEquals = sSetting.find('=');
    if (nEquals == std::string::npos || nEquals == 0) {
      return "--set needs KEY=VALUE, got '" + sSetting + "'";
    }
    o.aSettings.emplace_back(sSetting.substr(0, nEquals), sSetting.substr(nEquals + 1));
  }
  return std::string();
}

// The output against the run's other options and what its format can hold; "" when good.
std::string CheckOutput(vexHostOptions& o, const Given& given) {
  std::string sError;
  if (!vexOutputTarget_Parse(given.sOut, &o.output, &sError)) return sError;
  // sOut has a default, so it is never empty; with --window only a typed -o may cause a file to be
  // written.
  o.bWriteOutput = !o.bWindow || given.pOut->count() > 0;
  if (o.bWriteOutput && o.output.sPath == "-" && o.sTrace == "-") {
    return "-o - and --trace - cannot both use standard output";
  }
  const bool bVideo =
      o.output.nKind == vexOutputTarget::kMp4 || o.output.nKind == vexOutputTarget::kWebm;
  const bool bQualityKind =
      o.output.nKind == vexOutputTarget::kWebp || o.output.nKind == vexOutputTarget::kGif || bVideo;
  // Without a window, --quality alone is accepted, because the default output is a GIF.
  if (given.nQuality >= 0 && (!o.bWriteOutput || !bQualityKind)) {
    return "--quality needs -o FILE.gif, .webp, .mp4 or .webm, the outputs it applies to";
  }
  if (o.bStill && !o.bWriteOutput)
    return "--still needs -o (with --window, nothing is written without it)";
  if (o.bForce && !o.bWriteOutput)
    return "--force needs -o (with --window, nothing is written without it)";
  o.output.nQuality = given.nQuality;
  // ResolveScale reads sScale, bWriteOutput and the output's kind from o, so all three must be set
  // before the call below.
  o.sScale = given.sScale;
  // The size --scale gives depends on the target's, which without -s is known only once the
  // module has described its texture; the session resolves it again then.
  std::string sScaleError;
  // A failure counts only when the size is final or the scale does not depend on it. A factor of
  // 20 on the default 512x512 gives 10240 and fails here, yet on a 256x256 texture it would give
  // 5120, so without -s that error is dropped.
  if (!vexHostOptions_ResolveScale(o, o.nWidth, o.nHeight, &o.output, &sScaleError) &&
      (o.bSizeGiven || given.sScale.find_first_of("xX") != std::string::npos)) {
    return sScaleError;
  }
  // Exactly 1000 passes, as it leaves each frame a millisecond of its own.
  if (o.bWriteOutput && o.output.nKind == vexOutputTarget::kWebm && o.fFramesPerSecond > 1000.0) {
    return "--fps above 1000: WebM says its times in milliseconds, so frames would share "
           "them; write .mp4 or .y4m";
  }
  // What the output's format can say of time, refused here rather than after rendering. A
  // GIF or WebP made to fit otherwise would play at another speed than the run was drawn at,
  // or lose frames; the Y4M header's rate is only a label, so vexhost warns of it instead.
  if (o.bWriteOutput && o.output.nKind == vexOutputTarget::kGif &&
      std::round(100.0 / o.fFramesPerSecond) > 65535.0) {
    char aText[200];
    // A rate of 0.001 gives a delay of 100000 hundredths, past the limit. The 5e-7 is half a unit
    // of the sixth decimal, so that rounding to %.6f cannot print a rate below the slowest one.
    std::snprintf(aText, sizeof aText,
                  "--fps %g: a GIF frame can last at most 655.35 s (65535 cs), so a GIF needs "
                  "--fps %.6f or more",
                  o.fFramesPerSecond, vexGif_SlowestFrameRate() + 5e-7);
    return aText;
  }
  if (o.bWriteOutput && o.output.nKind == vexOutputTarget::kWebp) {
    // The end of the last frame, in the milliseconds a WebP counts in 31 bits; a window run
    // without -n has no last frame, so at least the second frame's start must fit.
    const double fFrames = o.bWindow && !o.bFramesGiven ? 1.0 : static_cast<double>(o.nFrames);
    // Worked out in double, since 1000 times the frame count could overflow an int. The usual 150
    // frames at 50 per second come to 3000 ms.
    if (std::round(1000.0 * fFrames / o.fFramesPerSecond) > static_cast<double>(INT_MAX)) {
      char aText[200];
      std::snprintf(aText, sizeof aText,
                    "--fps %g with %g frames: a WebP animation can last at most 2147483647 ms "
                    "(24.8 days), and these would last %.4g s",
                    o.fFramesPerSecond, fFrames, fFrames / o.fFramesPerSecond);
      return aText;
    }
  }
  return std::string();
}

}  // namespace

// Returns -1 when the options are good and the run may go on, otherwise the code to exit with: 0
// after --help or --version, vexExitUsage after a usage message. In the latter case *pOptions may
// be partly filled.
int vexHostOptions_Parse(int argc, char** argv, vexHostOptions* pOptions) {
  vexHostOptions& o = *pOptions;
  // CLI11 keeps references to the members of o and given, and writes through them during parse, so
  // both must stay in place until it has returned.
  Given given;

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
  AddFrameOptions(app, o, given);
  AddOutputOptions(app, given);
  AddParameterOptions(app, o, given);
  AddDumpOptions(app, o, given);
  AddWindowOptions(app, o);
  AddRunFlags(app, o);
  app.footer(Footer());

  // Every flag is given alone: CLI11 would read --window=0 as "no window".
  for (CLI::Option* pOption : app.get_options()) {
    // An expected maximum of 0 marks a flag. The loop has to follow the Add functions, or flags
    // added later would still accept a value. With the override off, --window=0 becomes an error
    // that Explain reports as a flag given a value.
    if (pOption->get_expected_max() == 0) pOption->disable_flag_override();
  }
  // Unknown options and a second file come back here, to be named with a suggestion.
  app.allow_extras(true);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports these requests as exceptions as well; exit code 0 sets them apart, and
    // app.exit prints the text asked for.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    return Usage(Explain(app, error));
  }
  // Leftovers are reported before any value is checked, and only the first of them is named.
  if (!app.remaining().empty()) return Usage(ExplainExtra(app, app.remaining().front(), o.sParams));

  std::string sProblem = CheckFrames(app, o, given);
  // Skipped after a problem in CheckFrames: it divides by the frame rate and scales the size, and
  // both must be valid by then.
  if (sProblem.empty()) sProblem = CheckOutput(o, given);
  if (!sProblem.empty()) return Usage(sProblem);
  return -1;
}

bool vexHostOptions_ResolveScale(const vexHostOptions& options, unsigned nWidth, unsigned nHeight,
                                 vexOutputTarget* pTarget, std::string* pError) {
  // Cleared first, so that a second call for another target size does not keep the result of the
  // first. 0 means no scaling, and remains when sScale is empty or refused.
  pTarget->nScaleWidth = 0;
  pTarget->nScaleHeight = 0;
  if (!options.sScale.empty() &&
      !ParseScale(options.sScale, nWidth, nHeight, &pTarget->nScaleWidth, &pTarget->nScaleHeight)) {
    *pError = "--scale '" + options.sScale +
              "' is not WxH or a factor F > 0 giving sides from 1 "
              "to 8192 (the target is " +
              std::to_string(nWidth) + "x" + std::to_string(nHeight) + ")";
    return false;
  }
  const bool bVideo =
      pTarget->nKind == vexOutputTarget::kMp4 || pTarget->nKind == vexOutputTarget::kWebm;
  // The encoder's limits on the size are asked about only when a video will be written and this
  // build can encode one; otherwise a good scale is enough for success.
  if (options.bWriteOutput && bVideo && vexVideo_Available()) {
    // A scale of 0 means the frames keep the target's size, so that is the size to test.
    const unsigned nOutWidth = pTarget->nScaleWidth > 0 ? pTarget->nScaleWidth : nWidth;
    const unsigned nOutHeight = pTarget->nScaleHeight > 0 ? pTarget->nScaleHeight : nHeight;
    const std::string sProblem = vexVideoWriter::SizeProblem(
        pTarget->nKind == vexOutputTarget::kMp4 ? vexVideoWriter::kH264 : vexVideoWriter::kVp9,
        nOutWidth, nOutHeight);
    if (!sProblem.empty()) {
      *pError = pTarget->sPath + ": " + sProblem;
      return false;
    }
  }
  return true;
}
