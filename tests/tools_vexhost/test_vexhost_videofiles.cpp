// vexhost's MP4 and WebM outputs as a player sees them, read back by ffprobe and ffmpeg and
// compared with the PNG frames of the same run; and --scale on every output kind.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vexHostFixture.h"
#include "vexOutputTemp.h"
#include "vexPng.h"
#include "vexVideo.h"
#include "vexWebp.h"

namespace {

using vexhosttest::Outcome;

constexpr double kDeadline = 120.0;

// What a shell command prints on standard output; its standard error goes to the test's.
std::string Capture(const std::string& sCommand) {
  std::string sOut;
  FILE* pPipe = popen(sCommand.c_str(), "r");
  if (pPipe == nullptr) return sOut;
  char aBuffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(aBuffer, 1, sizeof aBuffer, pPipe)) > 0) sOut.append(aBuffer, n);
  pclose(pPipe);
  return sOut;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The video stream as ffprobe reads it, every frame decoded and counted:
// "codec,profile,width,height,pix_fmt,r_frame_rate,nb_read_frames".
std::string Probe(const std::string& sPath) {
  std::string s = Capture(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,profile,width,height,pix_fmt,r_frame_rate,"
      "nb_read_frames -of csv=p=0 " +
      Quoted(sPath));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The mean PSNR over all frames of a video against a PNG sequence, both in yuv420p (the PNG
// frames converted as the writer converts them: BT.601, limited range), frame by frame in
// order, of all planes ("average:") or of one ("y:"); -1 when ffmpeg says nothing of it.
double Psnr(const std::string& sVideo, const std::string& sPngPattern,
            const std::string& sWhich = "average:") {
  const std::string sText = Capture(
      "ffmpeg -nostats -i " + Quoted(sVideo) + " -i " + Quoted(sPngPattern) +
      " -lavfi '[0:v]settb=1,setpts=N[a];[1:v]settb=1,setpts=N,scale=out_color_matrix=bt601:"
      "out_range=tv:flags=area,format=yuv420p[b];[a][b]psnr' -f null - 2>&1");
  const std::size_t nAt = sText.find(sWhich, sText.rfind("PSNR"));
  if (nAt == std::string::npos) return -1.0;
  return std::atof(sText.c_str() + nAt + sWhich.size());
}

bool HaveFfmpeg() {
  return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
         0;
}

class VexhostVideoFiles : public VexhostTest {
 protected:
  void SetUp() override {
    VexhostTest::SetUp();
    if (!vexVideo_Available()) GTEST_SKIP() << "vexhost was built without FFmpeg's libraries";
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  }

  Outcome Run(const std::vector<std::string>& aArgs) {
    const Outcome outcome = vexhosttest::RunVexhostWithin(kDeadline, aArgs);
    EXPECT_FALSE(outcome.bTimedOut) << vexhosttest::Join(aArgs);
    return outcome;
  }
};

}  // namespace

// Each video is the frames a PNG sequence of the same run holds, every one once, at the
// rate asked for as an exact fraction.
TEST_F(VexhostVideoFiles, VideosHoldEveryFrameAtTheRateAsked) {
  struct Case {
    const char* pName;
    const char* pFps;
    const char* pSize;
    int nFrames;
    const char* pProbe;
    const char* pPlanes;  // what the PSNR is of
    double fLeastPsnr;
  };
  const Case aCases[] = {
      {"a.mp4", "50", "64x48", 30, "h264,High,64,48,yuv420p,50/1,30", "average:", 36.0},
      {"b.mp4", "29.97", "96x32", 12, "h264,High,96,32,yuv420p,2997/100,12", "average:", 36.0},
      // VP9 takes odd sides. Of them the luma only: ffmpeg's own conversion of the PNG
      // frames stretches an odd side's colour planes by a fraction of a pixel, which moves
      // them further the further from the top left, so it is no reference there.
      {"c.webm", "7", "65x49", 9, "vp9,Profile 0,65,49,yuv420p,7/1,9", "y:", 36.0},
  };
  for (const Case& c : aCases) {
    const std::string sVideo = Path(c.pName);
    const std::string sFrames = Path(std::string(c.pName) + "-frames/%04d.png");
    const std::vector<std::string> aCommon = {
        "-n", std::to_string(c.nFrames), "--fps", c.pFps, "-s", c.pSize, "-q"};
    std::vector<std::string> aVideo = aCommon, aPng = aCommon;
    aVideo.insert(aVideo.end(), {"-o", sVideo});
    aPng.insert(aPng.end(), {"-o", sFrames});
    EXPECT_RUN(0, aVideo, Run(aVideo));
    EXPECT_RUN(0, aPng, Run(aPng));
    EXPECT_EQ(Probe(sVideo), c.pProbe) << c.pName;
    const double fPsnr = Psnr(sVideo, sFrames, c.pPlanes);
    EXPECT_GE(fPsnr, c.fLeastPsnr) << c.pName;
    RecordProperty(std::string("psnr_") + c.pName, std::to_string(fPsnr));
  }
  // A browser starts an MP4 from its front: the index (moov) comes before the frames (mdat).
  const std::string sMp4 = vexhosttest::ReadFile(Path("a.mp4"));
  const std::size_t nMoov = sMp4.find("moov"), nMdat = sMp4.find("mdat");
  ASSERT_NE(nMoov, std::string::npos);
  EXPECT_LT(nMoov, nMdat);
}

// --quality trades size for fidelity in both codecs; out of range or on another kind it is
// refused, H.264's 4:2:0 refuses odd sides naming the options that set them, and WebM's
// milliseconds refuse rates above 1000 fps.
TEST_F(VexhostVideoFiles, QualityAndSizesAreCheckedBeforeRendering) {
  for (const char* pName : {"q.mp4", "q.webm"}) {
    std::uintmax_t aBytes[2] = {0, 0};
    double aPsnr[2] = {0, 0};
    const char* aQuality[2] = {"30", "90"};
    for (int i = 0; i < 2; ++i) {
      const std::string sVideo = Path(std::to_string(i) + pName);
      const std::vector<std::string> aArgs = {"-n",        "8",         "-s", "64x64", "-q",
                                              "--quality", aQuality[i], "-o", sVideo};
      EXPECT_RUN(0, aArgs, Run(aArgs));
      aBytes[i] = std::filesystem::file_size(sVideo);
      const std::vector<std::string> aPng = {
          "-n", "8", "-s", "64x64", "-q", "-o", Path("q-frames/%04d.png")};
      if (i == 0) {
        EXPECT_RUN(0, aPng, Run(aPng));
      }
      aPsnr[i] = Psnr(sVideo, Path("q-frames/%04d.png"));
    }
    EXPECT_LT(aBytes[0], aBytes[1]) << pName;
    EXPECT_LT(aPsnr[0], aPsnr[1]) << pName;
  }
  struct Refused {
    std::vector<std::string> aArgs;
    const char* pMention;
  };
  const Refused aRefused[] = {
      {{"-s", "65x64", "-o", Path("odd.mp4")}, "--scale"},
      {{"-s", "64x64", "--scale", "31x32", "-o", Path("odd.mp4")}, "even"},
      {{"--quality", "101", "-o", Path("q.mp4")}, "--quality"},
      {{"--quality", "50", "-o", Path("q.y4m")}, ".mp4"},
      {{"--fps", "1001", "-o", Path("q.webm")}, "milliseconds"},
  };
  for (const Refused& r : aRefused) {
    const Outcome outcome = Run(r.aArgs);
    EXPECT_RUN(2, r.aArgs, outcome);
    EXPECT_NE(outcome.sErr.find(r.pMention), std::string::npos)
        << vexhosttest::Join(r.aArgs) << "\n"
        << outcome.sErr;
    EXPECT_FALSE(Exists(Path("odd.mp4")));
  }
}

// Ctrl-C ends the video properly: what was made plays, every frame of it. A run that fails
// (the disk fills up) leaves an earlier file of the name as it was, and no temporary file.
TEST_F(VexhostVideoFiles, AStoppedRunPlaysAndAFailedOneKeepsTheEarlierFile) {
  for (const char* pName : {"stop.mp4", "stop.webm"}) {
    const std::string sVideo = Path(pName);
    const std::string sErr = Path(std::string(pName) + ".err");
    vexhosttest::Child child(
        {vexhosttest::VexhostPath(), "-n", "1000000", "-s", "64x64", "-o", sVideo}, Path("stdout"),
        sErr, {});
    ASSERT_TRUE(child.Started());
    // Stopped once it has written something under its temporary name.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      std::uintmax_t nBytes = 0;
      for (const std::string& sTemp : vexhosttest::TemporaryOutputs(m_folder.Path())) {
        std::error_code error;
        const std::uintmax_t n = std::filesystem::file_size(sTemp, error);
        if (!error) nBytes += n;
      }
      if (nBytes > 20000 || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child.Signal(SIGINT);
    ASSERT_EQ(child.Wait(60.0), 130) << vexhosttest::ReadFile(sErr);
    const std::string sErrText = vexhosttest::ReadFile(sErr);
    const std::size_t nAt = sErrText.find(" frames, ");
    ASSERT_NE(nAt, std::string::npos) << sErrText;
    // The summary's frame count ("(12.3 kB, 57 frames, ...") is what the file holds.
    const std::size_t nStart = sErrText.rfind(' ', nAt - 1) + 1;
    const std::string sFrames = sErrText.substr(nStart, nAt - nStart);
    const std::string sProbe = Probe(sVideo);
    EXPECT_EQ(sProbe.substr(sProbe.rfind(',') + 1), sFrames) << sErrText << "\n" << sProbe;
    EXPECT_EQ(Capture("ffmpeg -v error -i " + Quoted(sVideo) + " -f null - 2>&1"), "")
        << pName << " does not decode cleanly";
    EXPECT_EQ(vexhosttest::TemporaryOutputs(m_folder.Path()), std::vector<std::string>());
  }
  for (const char* pName : {"full.mp4", "full.webm"}) {
    const std::string sVideo = Write(pName, "an earlier run's output");
    const std::vector<std::string> aArgs = {"-n", "100", "-s", "64x64", "-o", sVideo};
    const Outcome outcome = vexhosttest::RunVexhostLimited(kDeadline, 16384, aArgs);
    EXPECT_RUN(1, aArgs, outcome);
    EXPECT_NE(outcome.sErr.find(std::string(pName) + "'"), std::string::npos) << outcome.sErr;
    EXPECT_NE(outcome.sErr.find("File too large"), std::string::npos) << outcome.sErr;
    EXPECT_EQ(vexhosttest::ReadFile(sVideo), "an earlier run's output");
    EXPECT_EQ(vexhosttest::TemporaryOutputs(m_folder.Path()), std::vector<std::string>());
  }
}

// --scale sets the size of what every output kind holds, from a size or a factor, and leaves
// the rendering as it is: a halved PNG is the box average of the full one.
TEST_F(VexhostVideoFiles, ScaleSetsTheOutputsSize) {
  struct Case {
    const char* pName;
    const char* pScale;
    unsigned nWidth, nHeight;
  };
  const Case aCases[] = {
      {"s.gif", "0.5", 32, 24},    {"s.webp", "40x30", 40, 30}, {"s.y4m", "2", 128, 96},
      {"s.mp4", "0.5", 32, 24},    {"s.webm", "33x17", 33, 17}, {"s.png", "0.5", 32, 24},
      {"s-%02d.png", "3x2", 3, 2},
  };
  for (const Case& c : aCases) {
    const std::vector<std::string> aArgs = {"-n",     "3",  "-s", "64x48",      "--scale",
                                            c.pScale, "-q", "-o", Path(c.pName)};
    EXPECT_RUN(0, aArgs, Run(aArgs));
    std::string sFile = Path(c.pName);
    if (sFile.find("%02d") != std::string::npos) sFile = Path("s-03.png");
    const std::string sSize = std::to_string(c.nWidth) + "x" + std::to_string(c.nHeight);
    if (std::string(c.pName) == "s.webp") {
      const vexWebpAnimation anim = vexWebp_Read(sFile);
      EXPECT_EQ(std::to_string(anim.nWidth) + "x" + std::to_string(anim.nHeight), sSize);
      EXPECT_EQ(anim.aFrames.size(), 3u);
      continue;
    }
    std::string sProbe = Capture(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height -of csv=s=x:p=0 " +
        Quoted(sFile));
    while (!sProbe.empty() && sProbe.back() == '\n') sProbe.pop_back();
    EXPECT_EQ(sProbe, sSize) << c.pName;
  }
  const std::vector<std::string> aFull = {"-n", "3", "-s", "64x48", "-q", "-o", Path("full.png")};
  EXPECT_RUN(0, aFull, Run(aFull));
  const vexImage full = vexPng_Read(Path("full.png"));
  const vexImage half = vexPng_Read(Path("s.png"));
  ASSERT_EQ(half.nWidth, 32u);
  for (unsigned y = 0; y < 24; ++y) {
    for (unsigned x = 0; x < 32; ++x) {
      for (int nShift = 0; nShift < 24; nShift += 8) {
        unsigned nSum = 0;
        for (unsigned d = 0; d < 4; ++d) {
          nSum += full.aPixels[(2 * y + d / 2) * 64 + 2 * x + d % 2] >> nShift & 0xFF;
        }
        ASSERT_EQ(half.aPixels[y * 32 + x] >> nShift & 0xFF, (nSum + 2) / 4)
            << "pixel " << x << "," << y;
      }
    }
  }
  const std::vector<std::string> aBad = {"--scale", "0", "-o", Path("bad.png")};
  EXPECT_RUN(2, aBad, Run(aBad));
}
