// vexhost's video outputs: animated WebP through libwebp, read back with its own decoder, and
// YUV4MPEG2 streams, read back by ffmpeg when it is installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "vexColourMatch.h"
#include "vexOutputTemp.h"
#include "vexTestFiles.h"
#include "vexWebp.h"
#include "vexY4m.h"

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is gone. A path that
// can't be looked up for another reason also reads as absent.
bool Exists(const std::string& sPath) {
  struct stat st;
  return lstat(sPath.c_str(), &st) == 0;
}

// A file that can't be opened gives an empty vector, not an error, so callers must check the size
// before they index into the result.
std::vector<std::uint8_t> ReadAll(const std::string& sPath) {
  std::ifstream file(sPath, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)), {});
}

// Smooth colour waves like the plasma's: what lossy coding is made for.
std::vector<std::uint32_t> Plasma(unsigned nWidth, unsigned nHeight, double fTime) {
  std::vector<std::uint32_t> aPixels(static_cast<std::size_t>(nWidth) * nHeight);
  for (unsigned y = 0; y < nHeight; ++y) {
    for (unsigned x = 0; x < nWidth; ++x) {
      // Four sines added, so v stays within -4 to 4. Dividing by 2.0 and 3.0 makes the differences
      // doubles; in unsigned arithmetic, pixels left of or above the centre would wrap round.
      const double v = std::sin(x / 23.0 + fTime) + std::sin(y / 17.0 - fTime) +
                       std::sin((x + y) / 31.0 + 2 * fTime) +
                       std::sin(std::hypot(x - nWidth / 2.0, y - nHeight / 3.0) / 13.0);
      auto Channel = [v](double fPhase) {
        // The sum runs from 0.5 to 254.5 and truncates to 0 to 254, so each channel fits its eight
        // bits and the shifted values below can't run into each other.
        return static_cast<std::uint32_t>(127.5 + 127.0 * std::sin(v * 1.6 + fPhase));
      };
      aPixels[static_cast<std::size_t>(y) * nWidth + x] =
          0xFF000000u | Channel(0.0) << 16 | Channel(2.1) << 8 | Channel(4.2);
    }
  }
  return aPixels;
}

using vextest::Channel;

std::string Message(const std::runtime_error& e) { return e.what(); }

}  // namespace

TEST(VexhostVideo, WebpLosslessRoundTripKeepsPixelsAndTimes) {
  const vextest::TempFolder folder;
  const std::string sPath = folder.Path() + "/a.webp";
  constexpr unsigned kW = 13, kH = 7;
  // Noise-like frames, so no colour can hide a mistake; frame 2 differs from frame 1 in one
  // pixel only, so the encoder sends just that corner and the decoder must compose it.
  std::vector<std::vector<std::uint32_t>> aFrames(3, std::vector<std::uint32_t>(kW * kH));
  for (std::size_t i = 0; i < kW * kH; ++i) {
    // Alpha is zero in this frame and its copy, yet the pixels are expected back opaque: the
    // writer must ignore the alpha it is given.
    aFrames[0][i] = static_cast<std::uint32_t>(i * 2654435761u) & 0x00FFFFFFu;  // alpha 0
    // The remainder is at most 0xFFFFFE, so it can't spill into the alpha byte.
    aFrames[2][i] = 0xFF000000u | static_cast<std::uint32_t>(i * 40503u + 77u) % 0xFFFFFFu;
  }
  aFrames[1] = aFrames[0];
  // Flips the top bit of red, green and blue in the bottom right pixel and leaves alpha at zero.
  aFrames[1][kW * kH - 1] ^= 0x00808080u;
  const std::vector<std::uint32_t> aGrey(kW * kH, 0xFF404040u);

  // Quality -1 asks for lossless coding, which is why the pixels can be compared exactly below.
  vexWebpWriter writer(sPath, kW, kH, -1);
  writer.AddFrame(aGrey.data(), 0);  // replaced: shown for no time
  writer.AddFrame(aFrames[0].data(), 0);
  writer.AddFrame(aFrames[1].data(), 40);
  writer.AddFrame(aFrames[1].data(), 80);  // a repeat lengthens the frame before
  writer.AddFrame(aFrames[2].data(), 130);
  EXPECT_EQ(writer.Bytes(), 0u);
  // Close takes the time at which the last frame ends. With starts at 0, 40 and 130 and the repeat
  // at 80 merged, the durations are 40, 130 - 40 = 90 and 170 - 130 = 40.
  writer.Close(170);
  EXPECT_EQ(writer.Bytes(), ReadAll(sPath).size());
  writer.Close(999);  // does nothing

  const vexWebpAnimation anim = vexWebp_Read(sPath);
  EXPECT_EQ(anim.nWidth, kW);
  EXPECT_EQ(anim.nHeight, kH);
  // In WebP a loop count of 0 means repeat for ever.
  EXPECT_EQ(anim.nLoopCount, 0);
  ASSERT_EQ(anim.aFrames.size(), 3u);
  EXPECT_EQ(anim.aTimestampsMs, (std::vector<int>{0, 40, 130}));
  EXPECT_EQ(anim.aDurationsMs, (std::vector<int>{40, 90, 40}));
  for (std::size_t f = 0; f < 3; ++f) {
    for (std::size_t i = 0; i < kW * kH; ++i) {
      ASSERT_EQ(anim.aFrames[f].aPixels[i], aFrames[f][i] | 0xFF000000u)
          << "frame " << f << " pixel " << i;
    }
  }
}

TEST(VexhostVideo, WebpLastFrameAndStillImages) {
  const vextest::TempFolder folder;
  const std::string sPath = folder.Path() + "/a.webp";
  const std::vector<std::uint32_t> aDark(5 * 3, 0xFF102030u);
  const std::vector<std::uint32_t> aLight(5 * 3, 0xFFE0D0C0u);
  {
    vexWebpWriter writer(sPath, 5, 3, -1);
    writer.AddFrame(aDark.data(), 0);
    writer.AddFrame(aLight.data(), 20);
    // The last frame starts at 20, so an end at 10 would give it -10 ms; the writer makes that 1
    // ms.
    writer.Close(10);  // before the last frame: it is still shown
    // The writer is still alive here. The file must be complete under its final name once Close
    // returns, not only after the destructor has run.
    const vexWebpAnimation anim = vexWebp_Read(sPath);
    ASSERT_EQ(anim.aFrames.size(), 2u);
    EXPECT_EQ(anim.aDurationsMs, (std::vector<int>{20, 1}));
  }
  for (const int nQuality : {-1, 80}) {
    // One picture however long it is shown: a still image.
    vexWebpWriter writer(sPath, 5, 3, nQuality);
    // The path already holds the animation from above, so this also covers replacing an existing
    // output.
    writer.AddFrame(aLight.data(), 0);
    writer.AddFrame(aLight.data(), 500);
    writer.Close(1000);
    const vexWebpAnimation anim = vexWebp_Read(sPath);
    ASSERT_EQ(anim.aFrames.size(), 1u) << nQuality;
    // Looks at the red of the bottom right pixel: exactly 0xE0 when lossless, up to 3 levels off
    // at quality 80.
    EXPECT_NEAR(Channel(anim.aFrames[0].At(4, 2), 16), 0xE0, nQuality < 0 ? 0 : 3) << nQuality;
  }
}

TEST(VexhostVideo, WebpLossyIsCloseAndSmallerThanLossless) {
  const vextest::TempFolder folder;
  constexpr unsigned kW = 201, kH = 151;
  // Slow motion, so the encoder shows much of each frame through from the one before.
  std::vector<std::vector<std::uint32_t>> aFrames;
  for (int f = 0; f < 4; ++f) aFrames.push_back(Plasma(kW, kH, f * 0.05));
  // Index 0 holds the lossless size and index 1 the lossy one, for the comparison after the loop.
  std::size_t aBytes[2] = {};
  for (const int nQuality : {-1, 90}) {
    const std::string sPath = folder.Path() + "/q" + std::to_string(nQuality) + ".webp";
    vexWebpWriter writer(sPath, kW, kH, nQuality);
    for (std::size_t f = 0; f < aFrames.size(); ++f) {
      writer.AddFrame(aFrames[f].data(), static_cast<int>(f) * 20);
    }
    writer.Close(80);
    aBytes[nQuality < 0 ? 0 : 1] = writer.Bytes();
    // Of the lossless run only the size is needed; its pixels are covered by the round trip test.
    if (nQuality < 0) continue;

    const vexWebpAnimation anim = vexWebp_Read(sPath);
    ASSERT_EQ(anim.aFrames.size(), aFrames.size());
    EXPECT_EQ(anim.aDurationsMs, (std::vector<int>{20, 20, 20, 20}));
    for (std::size_t f = 0; f < aFrames.size(); ++f) {
      // CompareColours and the loop below go through the pixels by index, so a wrong size has to
      // stop the test first.
      ASSERT_EQ(anim.aFrames[f].aPixels.size(), std::size_t{kW} * kH);
      for (std::size_t i = 0; i < kW * kH; ++i) {
        EXPECT_EQ(anim.aFrames[f].aPixels[i] >> 24, 0xFFu);
      }
      const vextest::ColourErrors errors =
          vextest::CompareColours(anim.aFrames[f].aPixels, aFrames[f]);
      // Quality 90 on smooth waves: about 2 levels off on average, nowhere near 50 (pixels
      // shown through from the last frame once took on their neighbours' colour: 60 off).
      EXPECT_LT(errors.fMean, 2.5) << "mean error, frame " << f;
      EXPECT_LE(errors.nWorst, 48) << "worst error, frame " << f;
    }
  }
  EXPECT_LT(aBytes[1] * 2, aBytes[0]) << "lossy " << aBytes[1] << " vs lossless " << aBytes[0];
}

TEST(VexhostVideo, WebpFailuresNameTheFileAndLeaveNone) {
  const vextest::TempFolder folder;
  const std::vector<std::uint32_t> aPixels(4 * 4, 0xFF000000u);

  const std::string sNoFolder = folder.Path() + "/no/such/a.webp";
  try {
    vexWebpWriter writer(sNoFolder, 4, 4, -1);
    ADD_FAILURE() << "no error for " << sNoFolder;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(Message(e).find(sNoFolder), std::string::npos) << e.what();
  }
  // One below and one above what WebP can hold: its sides go from 1 to 16383.
  for (const unsigned nSide : {0u, 16384u}) {
    const std::string sPath = folder.Path() + "/side.webp";
    EXPECT_THROW(vexWebpWriter(sPath, nSide, 4, -1), std::runtime_error) << nSide;
    EXPECT_FALSE(Exists(sPath)) << nSide;
  }

  const std::string sEmpty = folder.Path() + "/empty.webp";
  {
    vexWebpWriter writer(sEmpty, 4, 4, -1);
    EXPECT_FALSE(Exists(sEmpty)) << "the name is left alone until Close";
    EXPECT_EQ(vexhosttest::TemporaryOutputs(folder.Path()).size(), 1u)
        << "made at once under a temporary name, so a bad path fails before rendering";
    try {
      // A WebP needs at least one picture, so this Close must throw, and it must also remove the
      // temporary file.
      writer.Close(100);
      ADD_FAILURE() << "Close with no frame";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(Message(e).find(sEmpty), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Exists(sEmpty));
    EXPECT_TRUE(vexhosttest::TemporaryOutputs(folder.Path()).empty());
    // After a failed Close the writer is finished and takes no more frames.
    EXPECT_THROW(writer.AddFrame(aPixels.data(), 0), std::runtime_error);
  }

  const std::string sUnfinished = folder.Path() + "/unfinished.webp";
  {
    vexWebpWriter writer(sUnfinished, 4, 4, 50);
    writer.AddFrame(aPixels.data(), 0);
    writer.AddFrame(aPixels.data(), 10);
    // The frame at 10 repeats the picture from 0, so only its time was new. Time 5 is after the
    // start of that picture but before the last call, and must still be refused: times are checked
    // against the latest call, not the latest distinct picture.
    EXPECT_THROW(writer.AddFrame(aPixels.data(), 5), std::runtime_error) << "time going back";
  }
  EXPECT_FALSE(Exists(sUnfinished)) << "destroyed without Close";
  EXPECT_TRUE(vexhosttest::TemporaryOutputs(folder.Path()).empty());

  // Not a WebP file, and no file at all.
  const std::string sText = folder.Write("text.webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0});
  // The file starts with the right four letters but ends after eight bytes, so a reader that only
  // checked the signature would accept it.
  EXPECT_THROW(vexWebp_Read(sText), std::runtime_error);
  EXPECT_THROW(vexWebp_Read(folder.Path() + "/none.webp"), std::runtime_error);
}

TEST(VexhostVideo, Y4mHeaderAndFrames) {
  const vextest::TempFolder folder;
  const std::string sPath = folder.Path() + "/a.y4m";
  constexpr unsigned kW = 5, kH = 3;
  std::vector<std::uint32_t> aPixels(kW * kH, 0xFF000000u);
  aPixels[0] = 0x00FFFFFFu;            // white; alpha does not matter
  aPixels[kW * kH - 1] = 0xFFFF0000u;  // red, last in every plane
  vexY4mWriter writer(sPath, kW, kH, 50.0);
  writer.AddFrame(aPixels.data());
  writer.AddFrame(aPixels.data());
  writer.Close();
  writer.Close();  // does nothing
  EXPECT_THROW(writer.AddFrame(aPixels.data()), std::runtime_error);

  const std::vector<std::uint8_t> aBytes = ReadAll(sPath);
  const std::string sHeader = "YUV4MPEG2 W5 H3 F50:1 Ip A1:1 C444 XCOLORRANGE=LIMITED\n";
  // C444 keeps all three planes at full size, so a frame is 6 bytes of "FRAME\n" plus 3 * 15 = 45
  // bytes of samples, 51 in all. The assertion also guards the pointer arithmetic below.
  ASSERT_EQ(aBytes.size(), sHeader.size() + 2 * (6 + 3 * kW * kH));
  EXPECT_EQ(std::string(aBytes.begin(), aBytes.begin() + sHeader.size()), sHeader);
  for (std::size_t nFrame = 0; nFrame < 2; ++nFrame) {
    const std::size_t nAt = sHeader.size() + nFrame * (6 + 3 * kW * kH);
    EXPECT_EQ(std::string(aBytes.begin() + nAt, aBytes.begin() + nAt + 6), "FRAME\n");
    const std::uint8_t* pY = aBytes.data() + nAt + 6;
    const std::uint8_t* pCb = pY + kW * kH;
    const std::uint8_t* pCr = pCb + kW * kH;
    // Pixel 0 is white: luma at the top of the limited range, 235, and both colour planes at their
    // neutral 128.
    EXPECT_EQ(pY[0], 235);
    EXPECT_EQ(pCb[0], 128);
    EXPECT_EQ(pCr[0], 128);
    EXPECT_EQ(pY[1], 16);
    // Red gives Cr 240 and Cb 90, far enough apart that swapped colour planes would fail here.
    EXPECT_EQ(pCr[kW * kH - 1], 240) << "planes in the order Y, Cb, Cr";
    EXPECT_EQ(pCb[kW * kH - 1], 90);
  }
}

TEST(VexhostVideo, Y4mFrameRates) {
  struct Case {
    double fFps;
    std::uint32_t nNum, nDen;
  };
  // The fraction has to be recovered from a double: 0.4 becomes 2/5, and 30000.0 / 1001 comes back
  // as exactly that pair. The last two rates are beyond what an int holds, so the numerator or the
  // denominator stops at 2147483647.
  const Case aCases[] = {
      {50.0, 50, 1},
      {25.0, 25, 1},
      {29.97, 2997, 100},
      {30000.0 / 1001, 30000, 1001},
      {24000.0 / 1001, 24000, 1001},
      {1e-3, 1, 1000},
      {1e9, 1000000000, 1},
      {0.4, 2, 5},
      {1e10, 2147483647, 1},
      {1e-10, 1, 2147483647},
  };
  for (const Case& c : aCases) {
    std::uint32_t nNum = 0, nDen = 0;
    vexY4mWriter::FrameRate(c.fFps, &nNum, &nDen);
    EXPECT_EQ(nNum, c.nNum) << c.fFps;
    EXPECT_EQ(nDen, c.nDen) << c.fFps;
  }
  // A rate no small fraction hits: the nearest its continued fraction finds within int range.
  std::uint32_t nNum = 0, nDen = 0;
  vexY4mWriter::FrameRate(std::sqrt(2.0), &nNum, &nDen);
  EXPECT_LE(nNum, 2147483647u);
  EXPECT_NEAR(static_cast<double>(nNum) / nDen, std::sqrt(2.0), 1e-9);

  const vextest::TempFolder folder;
  // Zero, negative, not a number and infinity: none of them can be written as a positive fraction.
  for (const double fBad : {0.0, -25.0, std::nan(""), HUGE_VAL}) {
    EXPECT_THROW(vexY4mWriter(folder.Path() + "/bad.y4m", 4, 4, fBad), std::runtime_error) << fBad;
  }
  EXPECT_THROW(vexY4mWriter(folder.Path() + "/bad.y4m", 0, 4, 25.0), std::runtime_error);
  EXPECT_THROW(vexY4mWriter(folder.Path() + "/bad.y4m", 4, 65536, 25.0), std::runtime_error);
}

TEST(VexhostVideo, Y4mColoursAreBt601LimitedRange) {
  struct Case {
    std::uint32_t nPixel;
    int y, cb, cr;  // Y = 16 + 219 E'y, Cb = 128 + 224 (E'b - E'y) / 1.772, ...
  };
  // Worked for pure red: E'y is 0.299, so Y = 16 + 219 * 0.299 = 81.5, Cb = 128 - 224 * 0.299 /
  // 1.772 = 90.2 and Cr = 128 + 224 * 0.701 / 1.402 = 240. That row has alpha 0, which must make
  // no difference.
  const Case aCases[] = {
      {0xFF000000u, 16, 128, 128}, {0xFFFFFFFFu, 235, 128, 128}, {0x00FF0000u, 81, 90, 240},
      {0xFF00FF00u, 145, 54, 34},  {0xFF0000FFu, 41, 240, 110},  {0xFFFFFF00u, 210, 16, 146},
      {0xFF00FFFFu, 170, 166, 16}, {0xFFFF00FFu, 106, 202, 222}, {0xFF808080u, 126, 128, 128},
  };
  for (const Case& c : aCases) {
    std::uint8_t y = 0, cb = 0, cr = 0;
    vexY4mWriter::ToYCbCr(c.nPixel, &y, &cb, &cr);
    EXPECT_NEAR(y, c.y, 1) << std::hex << c.nPixel;
    EXPECT_NEAR(cb, c.cb, 1) << std::hex << c.nPixel;
    EXPECT_NEAR(cr, c.cr, 1) << std::hex << c.nPixel;
  }
  // Every grey is exactly without colour, and the ends are exact.
  for (std::uint32_t v = 0; v < 256; ++v) {
    std::uint8_t y = 0, cb = 0, cr = 0;
    // The multiplication copies v into red, green and blue: 0x80 becomes 0x808080.
    vexY4mWriter::ToYCbCr(v * 0x010101u, &y, &cb, &cr);
    ASSERT_EQ(cb, 128) << v;
    ASSERT_EQ(cr, 128) << v;
    // Half a level allows only the nearest whole number. For v = 128 the formula gives 125.93, so
    // y must be 126.
    ASSERT_NEAR(y, 16 + 219.0 * v / 255, 0.5) << v;
  }
}

TEST(VexhostVideo, Y4mToAClosedPipeThrowsEpipe) {
  const vextest::TempFolder folder;
  const std::string sFifo = folder.Path() + "/pipe";
  ASSERT_EQ(mkfifo(sFifo.c_str(), 0600), 0) << std::strerror(errno);
  // vexhost ignores SIGPIPE so that a reader going away is an error it can report.
  struct sigaction ignore = {};
  struct sigaction before = {};
  ignore.sa_handler = SIG_IGN;
  // With the default action, writing to a pipe nobody reads would kill the whole test process. The
  // old action is kept and put back at the end.
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);

  // The reader has to come first. Opened without blocking it doesn't wait for a writer, and once
  // it is there the writer's own open doesn't wait either; the other way round, this single thread
  // would hang.
  const int nReader = open(sFifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(nReader, 0) << std::strerror(errno);
  const std::vector<std::uint32_t> aPixels(8 * 8, 0xFF336699u);
  {
    vexY4mWriter writer(sFifo, 8, 8, 25.0);
    writer.AddFrame(aPixels.data());
    char aHead[10] = {};
    // The pipe doesn't block, so this read succeeds only if the stream's start has already been
    // sent when AddFrame returns. Nine bytes leave the tenth as the terminating zero.
    EXPECT_EQ(read(nReader, aHead, 9), 9);
    EXPECT_STREQ(aHead, "YUV4MPEG2");
    close(nReader);
    try {
      writer.AddFrame(aPixels.data());
      ADD_FAILURE() << "no error once the reader left";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(Message(e).find(sFifo), std::string::npos) << e.what();
      EXPECT_NE(Message(e).find(std::strerror(EPIPE)), std::string::npos) << e.what();
    }
    EXPECT_THROW(writer.Close(), std::runtime_error) << "the stream is incomplete";
  }
  sigaction(SIGPIPE, &before, nullptr);
}

TEST(VexhostVideo, Y4mToStandardOutputLeavesItOpen) {
  int aPipe[2];
  ASSERT_EQ(pipe(aPipe), 0);
  // Text still buffered for stdout would otherwise come out later, into the pipe, and mix with the
  // stream.
  std::fflush(stdout);
  const int nSaved = dup(STDOUT_FILENO);
  ASSERT_GE(nSaved, 0);
  dup2(aPipe[1], STDOUT_FILENO);
  // Leaves standard output as the only write end, so that restoring it later closes the pipe for
  // writing.
  close(aPipe[1]);
  std::string sError;
  bool bStillOpen = false;
  try {
    const std::uint32_t aPixels[2] = {0xFFFFFFFFu, 0xFF000000u};
    vexY4mWriter writer("-", 2, 1, 30.0);
    writer.AddFrame(aPixels);
    writer.Close();
  } catch (const std::runtime_error& e) {
    // Kept for later: while standard output is the pipe, a failure message from the test would go
    // into it. The checks therefore wait until the real output is back.
    sError = e.what();
  }
  // F_GETFD fails only on a descriptor that isn't open, so this tells whether Close left standard
  // output alone. It must be asked before dup2 opens that descriptor again.
  bStillOpen = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  dup2(nSaved, STDOUT_FILENO);  // also ends the pipe's last writer
  close(nSaved);
  std::string sStream(256, '\0');
  // One read is enough: the writer has finished, and the whole stream is 55 + 6 + 6 = 67 bytes,
  // well below the buffer's 256.
  const ssize_t nRead = read(aPipe[0], &sStream[0], sStream.size());
  close(aPipe[0]);
  ASSERT_EQ(sError, "");
  EXPECT_TRUE(bStillOpen);
  ASSERT_GT(nRead, 0);
  sStream.resize(static_cast<std::size_t>(nRead));
  // White and black: Y 235 and 16, no colour.
  const std::uint8_t aPlanes[] = {235, 16, 128, 128, 128, 128};
  EXPECT_EQ(sStream, "YUV4MPEG2 W2 H1 F30:1 Ip A1:1 C444 XCOLORRANGE=LIMITED\nFRAME\n" +
                         std::string(std::begin(aPlanes), std::end(aPlanes)));
}

TEST(VexhostVideo, Y4mReadsBackInFfmpeg) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1")) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  const vextest::TempFolder folder;
  const std::string sPath = folder.Path() + "/a.y4m";
  constexpr unsigned kW = 33, kH = 17, kFrames = 3;
  std::vector<std::vector<std::uint32_t>> aFrames;
  for (unsigned f = 0; f < kFrames; ++f) {
    aFrames.push_back(Plasma(kW, kH, f * 0.7));
    // Pure primaries and the ends of the range in the first row, where clipping would show.
    const std::uint32_t aPure[] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u,
                                   0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    // Moved one pixel to the right with each frame, so the first rows differ between frames. The
    // last one ends at pixel 9 of 33.
    std::copy(std::begin(aPure), std::end(aPure), aFrames.back().begin() + f);
  }
  vexY4mWriter writer(sPath, kW, kH, 30000.0 / 1001);
  for (const auto& aFrame : aFrames) writer.AddFrame(aFrame.data());
  writer.Close();

  const std::string sInfo = folder.Path() + "/info.txt";
  // Counting frames makes ffprobe decode the stream to its end instead of relying on the header.
  ASSERT_EQ(std::system(("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=width,height,nb_read_frames,r_frame_rate -of csv=p=0 '" +
                         sPath + "' > '" + sInfo + "'")
                            .c_str()),
            0);
  const std::vector<std::uint8_t> aInfo = ReadAll(sInfo);
  EXPECT_EQ(std::string(aInfo.begin(), aInfo.end()), "33,17,30000/1001,3\n");

  const std::string sRaw = folder.Path() + "/a.rgb";
  ASSERT_EQ(
      std::system(("ffmpeg -v error -i '" + sPath +
                   "' -f rawvideo -pix_fmt rgb24 -sws_flags accurate_rnd+bitexact '" + sRaw + "'")
                      .c_str()),
      0);
  const std::vector<std::uint8_t> aRgb = ReadAll(sRaw);
  ASSERT_EQ(aRgb.size(), std::size_t{kFrames} * kW * kH * 3);
  int nWorst = 0;
  for (unsigned f = 0; f < kFrames; ++f) {
    for (std::size_t i = 0; i < kW * kH; ++i) {
      const std::uint8_t* p = &aRgb[(f * kW * kH + i) * 3];
      for (int c = 0; c < 3; ++c) {
        // Byte c of an rgb24 pixel is red, green or blue, matching shifts 16, 8 and 0.
        const int d = std::abs(p[c] - Channel(aFrames[f][i], 16 - 8 * c));
        nWorst = std::max(nWorst, d);
        // Three levels leave room for rounding twice, to limited range and back: 256 luma levels
        // squeezed into 220 can't all return exactly.
        ASSERT_LE(d, 3) << "frame " << f << " pixel " << i << " channel " << c << ": got "
                        << int{p[c]} << ", wrote " << Channel(aFrames[f][i], 16 - 8 * c);
      }
    }
  }
  RecordProperty("worst_channel_error", nWorst);
}
