// vexhost's parts that need no module: output names, backgrounds, the quantizer and the
// image codecs, the geometry of the scenes and the reading of parameter files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vexBackground.h"
#include "vexColourMatch.h"
#include "vexGif.h"
#include "vexOutputTarget.h"
#include "vexParamsFile.h"
#include "vexPng.h"
#include "vexQuantize.h"
#include "vexScene.h"
#include "vexTestFiles.h"

// Feeds small, fixed inputs to one component per test and compares what comes back with values
// worked out by hand or recomputed in the test. Most tests walk a table of cases, and the failure
// messages carry the case so that a broken row can be told from its neighbours. ASSERT guards what
// later lines index or dereference, while EXPECT lets the remaining checks still report. The tests
// share no state: whatever touches the disk works in a TempFolder of its own and can run in any
// order.
TEST(VexhostParts, OutputNames) {
  struct Case {
    const char* pName;
    bool bOk;
    vexOutputTarget::Kind nKind;
    int nFrame;
    const char* pFile;  // for the frame
  };
  // A doubled percent sign stands for one literal percent and does not count as the frame number,
  // so "100%%.png" is a last-frame name while "100%%/f%03d.png" is a sequence. At most one number
  // is accepted, only as a PNG name, and a width of 10 is refused where 4 passes. The width is a
  // minimum: frame 12345 under %02d keeps all five digits. In refused rows the kind, frame and
  // file are fillers that the loop skips.
  const Case aCases[] = {
      {"out/plasma.gif", true, vexOutputTarget::kGif, 7, "out/plasma.gif"},
      {"A.GIF", true, vexOutputTarget::kGif, 1, "A.GIF"},
      {"last.png", true, vexOutputTarget::kLastPng, 3, "last.png"},
      {"f-%d.png", true, vexOutputTarget::kPngSequence, 12, "f-12.png"},
      {"f-%04d.png", true, vexOutputTarget::kPngSequence, 12, "f-0012.png"},
      {"f-%4d.PNG", true, vexOutputTarget::kPngSequence, 12, "f-  12.PNG"},
      {"f-%02d.png", true, vexOutputTarget::kPngSequence, 12345, "f-12345.png"},
      {"100%%/f%03d.png", true, vexOutputTarget::kPngSequence, 5, "100%/f005.png"},
      {"100%%.png", true, vexOutputTarget::kLastPng, 5, "100%.png"},
      {"%d/%d.png", false, vexOutputTarget::kGif, 0, ""},
      {"f-%s.png", false, vexOutputTarget::kGif, 0, ""},
      {"f-%n.png", false, vexOutputTarget::kGif, 0, ""},
      {"f-%10d.png", false, vexOutputTarget::kGif, 0, ""},
      {"f-%", false, vexOutputTarget::kGif, 0, ""},
      {"f-%d.gif", false, vexOutputTarget::kGif, 0, ""},
      {"f.jpg", false, vexOutputTarget::kGif, 0, ""},
      {"gif", false, vexOutputTarget::kGif, 0, ""},
  };
  for (const Case& c : aCases) {
    vexOutputTarget target;
    std::string sError;
    ASSERT_EQ(vexOutputTarget_Parse(c.pName, &target, &sError), c.bOk) << c.pName;
    if (!c.bOk) {
      // The message has to quote the name as it was given.
      EXPECT_NE(sError.find(c.pName), std::string::npos) << sError;
      continue;
    }
    EXPECT_EQ(target.nKind, c.nKind) << c.pName;
    EXPECT_EQ(vexOutputTarget_FileFor(target, c.nFrame), c.pFile) << c.pName;
  }
}

TEST(VexhostParts, Backgrounds) {
  struct Case {
    const char* pText;
    bool bOk;
    std::uint32_t nColour;  // of pixel (0, 0) and, for solids, everywhere
  };
  // Hex digits may be of either case, but the names may not: "black" parses and "Black" does not.
  // The text gives RRGGBB and the result gains an opaque alpha on top, so "#1a2B3c" becomes
  // 0xFF1A2B3C.
  const Case aCases[] = {
      {"black", true, 0xFF000000u},
      {"#FFFFFF", true, 0xFFFFFFFFu},
      {"#1a2B3c", true, 0xFF1A2B3Cu},
      {"checker", true, 0xFF9C9C9Cu},
      {"#12345", false, 0},
      {"#1234567", false, 0},
      {"123456", false, 0},
      {"#12345g", false, 0},
      {"Black", false, 0},
      {"", false, 0},
  };
  for (const Case& c : aCases) {
    vexBackground background;
    ASSERT_EQ(vexBackground_Parse(c.pText, &background), c.bOk) << c.pText;
    if (!c.bOk) continue;
    std::vector<std::uint32_t> aPixels(40 * 20);
    vexBackground_Fill(background, aPixels.data(), 40, 20);
    EXPECT_EQ(aPixels[0], c.nColour) << c.pText;
    if (background.nKind == vexBackground::kSolid) {
      for (std::uint32_t p : aPixels) ASSERT_EQ(p, c.nColour) << c.pText;
    }
  }
  // The checker alternates every 16 pixels both ways.
  vexBackground checker;
  ASSERT_TRUE(vexBackground_Parse("checker", &checker));
  // 40 x 20 is just large enough to cross a square's edge both ways: index 16 * 40 = 640 is pixel
  // (0, 16) and 656 is pixel (16, 16), which is back to the first colour after two changes.
  std::vector<std::uint32_t> aPixels(40 * 20);
  vexBackground_Fill(checker, aPixels.data(), 40, 20);
  EXPECT_EQ(aPixels[15], aPixels[0]);
  EXPECT_NE(aPixels[16], aPixels[0]);
  EXPECT_NE(aPixels[16 * 40], aPixels[0]);
  EXPECT_EQ(aPixels[16 * 40 + 16], aPixels[0]);
}

TEST(VexhostParts, QuantizeKeepsFewColoursExactlyAndApproximatesMany) {
  // The fixed seed, with a generator whose sequence the C++ standard defines, gives the same
  // pixels on every run.
  std::mt19937 random(7);
  // 256 distinct colours, each used many times: kept exactly.
  std::vector<std::uint32_t> aColours;
  for (int i = 0; i < 256; ++i) aColours.push_back(0xFF000000u | (random() & 0xFFFFFFu));
  std::vector<std::uint32_t> aPixels;
  for (int i = 0; i < 5000; ++i) aPixels.push_back(aColours[random() % 256]);
  std::vector<std::uint32_t> aPalette;
  std::vector<std::uint8_t> aIndices;
  vexQuantize(aPixels.data(), aPixels.size(), &aPalette, &aIndices);
  ASSERT_LE(aPalette.size(), 256u);
  ASSERT_EQ(aIndices.size(), aPixels.size());
  for (std::size_t i = 0; i < aPixels.size(); ++i) {
    // Palette entries carry no alpha, so the pixel's top byte is masked off before comparing.
    // Going through the index leaves the quantizer free to order its palette as it likes.
    ASSERT_EQ(aPalette[aIndices[i]], aPixels[i] & 0xFFFFFFu) << "pixel " << i;
  }

  // A smooth gradient of 4096 colours: at most 256 kept, each pixel close to its own.
  aPixels.clear();
  for (int r = 0; r < 64; ++r) {
    for (int g = 0; g < 64; ++g) {
      aPixels.push_back(0xFF000000u | static_cast<std::uint32_t>(r * 4) << 16 |
                        static_cast<std::uint32_t>(g * 4) << 8 | 0x80u);
    }
  }
  // Both output vectors still hold the first call's results. The size checks below therefore also
  // require that a call replaces their contents: 4096 indices now, after 5000 before.
  vexQuantize(aPixels.data(), aPixels.size(), &aPalette, &aIndices);
  ASSERT_LE(aPalette.size(), 256u);
  EXPECT_GE(aPalette.size(), 200u) << "median cut should use most of the palette";
  ASSERT_EQ(aIndices.size(), aPixels.size());
  std::vector<std::uint32_t> aMapped;
  // at() throws on an index beyond the palette instead of reading past its end.
  for (std::uint8_t nIndex : aIndices) aMapped.push_back(aPalette.at(nIndex));
  // 4096 colours in 256 boxes: 16 per box, about 4 x 4 steps of 4, so within 8 either way.
  EXPECT_LE(vextest::CompareColours(aMapped, aPixels).nWorst, 10) << "worst channel error";
}

TEST(VexhostParts, GifAndPngRoundTrip) {
  const vextest::TempFolder folder;
  // 13 x 7 is 91 pixels, so a frame cannot have more than 91 colours and fits a GIF palette whole.
  // That is why the frames can be compared for equality below.
  std::vector<std::vector<std::uint32_t>> aFrames(3, std::vector<std::uint32_t>(13 * 7));
  for (std::size_t f = 0; f < aFrames.size(); ++f) {
    for (std::size_t i = 0; i < aFrames[f].size(); ++i) {
      // Each channel stays below 256 and so cannot spill into its neighbour: red is at most 199,
      // green 12 * 19 = 228, blue the frame number. Pixel 14 of frame 1 has red (518 + 101) % 200
      // = 19, green 19 and blue 1, giving 0xFF131301.
      aFrames[f][i] = 0xFF000000u | static_cast<std::uint32_t>((i * 37 + f * 101) % 200) << 16 |
                      static_cast<std::uint32_t>(i % 13 * 19) << 8 | static_cast<std::uint32_t>(f);
    }
  }
  const std::string sGif = folder.Path() + "/a.gif";
  vexGifWriter writer(sGif, 13, 7, vexGif_DelayFor(30.0));
  for (const auto& aFrame : aFrames) writer.AddFrame(aFrame.data());
  // The writer stays in scope until the test ends, so the reading below cannot count on its
  // destructor and needs this explicit Close.
  writer.Close();
  const vexGifAnimation gif = vexGif_Read(sGif);
  EXPECT_EQ(gif.nWidth, 13u);
  EXPECT_EQ(gif.nHeight, 7u);
  EXPECT_EQ(gif.nLoopCount, 0);
  ASSERT_EQ(gif.aFrames.size(), 3u);
  for (std::size_t f = 0; f < 3; ++f) {
    EXPECT_EQ(gif.aDelaysCs[f], 3u);
    EXPECT_EQ(gif.aFrames[f].aPixels, aFrames[f]) << "frame " << f << " has few colours";
  }

  const std::string sPng = folder.Path() + "/a.png";
  std::vector<std::uint32_t> aRgba = aFrames[0];
  // Alpha counts up from 0 to 90 over the 91 pixels. Nearly transparent pixels must keep their
  // colour unscaled: pixel 1 is 0x01251300 and has to come back as exactly that.
  for (std::size_t i = 0; i < aRgba.size(); ++i)
    aRgba[i] = (aRgba[i] & 0xFFFFFFu) | (i % 256) << 24;
  vexPng_Write(sPng, aRgba.data(), 13, 7, true);
  EXPECT_EQ(vexPng_Read(sPng).aPixels, aRgba) << "RGBA keeps alpha";
  vexPng_Write(sPng, aRgba.data(), 13, 7, false);
  const vexImage rgb = vexPng_Read(sPng);
  for (std::size_t i = 0; i < aRgba.size(); ++i) {
    ASSERT_EQ(rgb.aPixels[i], aRgba[i] | 0xFF000000u) << "RGB reads back opaque, pixel " << i;
  }
  EXPECT_THROW(vexPng_Read(folder.Path() + "/none.png"), std::runtime_error);
  EXPECT_THROW(vexGif_Read(folder.Path() + "/none.gif"), std::runtime_error);
  // A path in a folder that does not exist is refused on construction, before a frame is added.
  EXPECT_THROW(vexGifWriter(folder.Path() + "/no/such/folder.gif", 4, 4, 2), std::runtime_error);
}

TEST(VexhostParts, GifDelays) {
  // Delays are whole centiseconds, 100 / fps rounded to nearest: 60 fps gives 1.67 and so 2, 30
  // fps gives 3.33 and so 3. The result is held between 1 and 65535, the largest 16-bit value:
  // 1000 fps would round to 0, and 1e-4 fps would need 1000000.
  const std::pair<double, unsigned> aCases[] = {{50.0, 2},   {60.0, 2},  {30.0, 3},    {100.0, 1},
                                                {1000.0, 1}, {0.5, 200}, {1e-4, 65535}};
  for (const auto& c : aCases) EXPECT_EQ(vexGif_DelayFor(c.first), c.second) << c.first << " fps";
}

TEST(VexhostParts, ScenesStayInFrontOfTheEyeAndTurnClockwise) {
  struct Size {
    unsigned w, h;
  };
  for (const std::string& sName : vexScene_Names()) {
    const auto pScene = vexScene_Make(sName);
    ASSERT_NE(pScene, nullptr) << sName;
    for (const Size size : {Size{640, 480}, Size{100, 300}}) {
      for (double fTime : {0.02, 1.3, 17.0}) {
        SCOPED_TRACE(sName + " at " + std::to_string(fTime) + " s, " + std::to_string(size.w) +
                     "x" + std::to_string(size.h));
        vexSceneFrame frame;
        pScene->Build(fTime, size.w, size.h, &frame);
        ASSERT_FALSE(frame.aBatches.empty());
        float fMaxUv = 0.0f;
        for (const hxTLVertex& v : frame.aVertices) {
          // rhw is the reciprocal of the distance from the eye, so a positive value puts the
          // vertex in front of it.
          ASSERT_GT(v.rhw, 0.0f);
          ASSERT_GE(v.z, 0.0f);
          ASSERT_LE(v.z, 1.0f);
          fMaxUv = std::max({fMaxUv, std::fabs(v.u), std::fabs(v.v)});
        }
        // The 3-D scenes repeat the texture, so wrapping and mip levels come into play.
        if (sName != "quad") {
          EXPECT_GT(fMaxUv, 1.5f);
        }
        for (const vexBatch& b : frame.aBatches) {
          std::vector<hxTLVertex> aCorners;
          if (b.nNumIndices == 0) {
            ASSERT_LE(b.nStart + b.nNumVertices, frame.aVertices.size());
            ASSERT_EQ(b.nNumVertices % 3, 0u);
            aCorners.assign(frame.aVertices.begin() + b.nStart,
                            frame.aVertices.begin() + b.nStart + b.nNumVertices);
          } else {
            ASSERT_LE(b.nStartIndex + b.nNumIndices, frame.aIndices.size());
            ASSERT_EQ(b.nNumIndices % 3, 0u);
            for (DWORD i = b.nStartIndex; i < b.nStartIndex + b.nNumIndices; ++i) {
              // Indices count from the start of aVertices, not from the batch's nStart, so the
              // bound is the end of the batch's vertex range.
              ASSERT_LT(frame.aIndices[i], b.nStart + b.nNumVertices);
              aCorners.push_back(frame.aVertices[frame.aIndices[i]]);
            }
          }
          for (std::size_t t = 0; t + 2 < aCorners.size(); t += 3) {
            const hxTLVertex& a = aCorners[t];
            const hxTLVertex& b2 = aCorners[t + 1];
            const hxTLVertex& c = aCorners[t + 2];
            // Twice the signed area, positive for clockwise corners because y grows downwards:
            // (0,0), (10,0), (0,10) gives 10 * 10 - 0 * 0 = 100. Zero is let through, so a
            // triangle seen edge-on passes.
            const float fArea = (b2.x - a.x) * (c.y - a.y) - (b2.y - a.y) * (c.x - a.x);
            ASSERT_GE(fArea, 0.0f) << "triangle " << t / 3 << " runs counter-clockwise";
          }
        }
      }
    }
  }
  // An unknown name gives a null pointer, not a default scene.
  EXPECT_EQ(vexScene_Make("sphere"), nullptr);
}

TEST(VexhostParts, QuadSpansTheTargetWithTheHalfPixelOffset) {
  vexSceneFrame frame;
  vexScene_MakeQuad()->Build(1.0, 320, 200, &frame);
  ASSERT_EQ(frame.aVertices.size(), 4u);
  ASSERT_EQ(frame.aBatches.size(), 1u);
  EXPECT_EQ(frame.aBatches[0].nNumIndices, 6u) << "the quad is drawn indexed";
  float fMinX = 1e9f, fMaxX = -1e9f, fMinY = 1e9f, fMaxY = -1e9f;
  for (const hxTLVertex& v : frame.aVertices) {
    fMinX = std::min(fMinX, v.x);
    fMaxX = std::max(fMaxX, v.x);
    fMinY = std::min(fMinY, v.y);
    fMaxY = std::max(fMaxY, v.y);
    // uv follows the position: texel i of a 320-wide texture on pixel i.
    EXPECT_FLOAT_EQ(v.u * 320.0f - 0.5f, v.x);
    EXPECT_FLOAT_EQ(v.v * 200.0f - 0.5f, v.y);
    EXPECT_EQ(v.nDiffuse, 0xFFFFFFFFu);
  }
  // With pixel centres on whole coordinates, edges at -0.5 and 319.5 enclose pixels 0 to 319.
  // Pixel i then samples u = (i + 0.5) / 320, the middle of texel i; without the offset it would
  // sample the border between two texels.
  EXPECT_EQ(fMinX, -0.5f);
  EXPECT_EQ(fMaxX, 319.5f);
  EXPECT_EQ(fMinY, -0.5f);
  EXPECT_EQ(fMaxY, 199.5f);
}

TEST(VexhostParts, CubeFacesComeBackToFront) {
  vexSceneFrame frame;
  vexScene_MakeCube()->Build(2.5, 640, 480, &frame);
  ASSERT_EQ(frame.aBatches.size(), 6u);
  float fPrevious = 1e9f;
  for (const vexBatch& b : frame.aBatches) {
    ASSERT_EQ(b.nNumIndices, 0u) << "the cube is drawn without indices";
    // The face's four corners, each once, however the triangles share them.
    std::vector<const hxTLVertex*> aCorners;
    for (DWORD i = b.nStart; i < b.nStart + b.nNumVertices; ++i) {
      const hxTLVertex& v = frame.aVertices[i];
      bool bSeen = false;
      // Exact comparison works only as long as triangles sharing a corner hold identical
      // coordinates for it. Counting a shared corner twice would pull the depth sum below towards
      // the diagonal.
      for (const hxTLVertex* p : aCorners) bSeen = bSeen || (p->x == v.x && p->y == v.y);
      if (!bSeen) aCorners.push_back(&v);
    }
    ASSERT_EQ(aCorners.size(), 4u);
    float fDepth = 0.0f;
    // 1 / rhw recovers the distance from the eye. Every face adds up four corners, so the sums
    // order the faces just as their mean distances would, and equal sums are allowed.
    for (const hxTLVertex* p : aCorners) fDepth += 1.0f / p->rhw;
    EXPECT_LE(fDepth, fPrevious) << "batch from vertex " << b.nStart;
    fPrevious = fDepth;
  }
}

TEST(VexhostParts, ParameterFilesAreRegularTextFilesUpToTheLimit) {
  const vextest::TempFolder folder;
  auto Put = [&folder](const std::string& sName, const std::string& sText) {
    return folder.Write(sName, std::vector<std::uint8_t>(sText.begin(), sText.end()));
  };
  const std::string sAtLimit(vexParamsFileMaxBytes, 'a');
  struct Case {
    std::string sPath;
    bool bOk;
    std::string sExpected;  // the text, or a part of the message
  };
  // Building the table also writes the files, since Put returns the path it wrote. The NUL cases
  // are put together from std::string pieces because a plain literal would end at the NUL. "width
  // = 16" has ten characters, so the byte after it is at offset 10.
  const Case aCases[] = {
      {Put("empty.params", ""), true, ""},
      {Put("crlf.params", "width = 16;\r\nheight = 8"), true, "width = 16;\r\nheight = 8"},
      {Put("limit.params", sAtLimit), true, sAtLimit},
      {Put("over.params", sAtLimit + "b"), false, "larger than 16 MiB"},
      {Put("nul0.params", std::string(1, '\0') + "width = 16"), false, "NUL byte at offset 0"},
      {Put("nulend.params", std::string("width = 16") + '\0'), false, "NUL byte at offset 10"},
      {folder.Path(), false, "not a regular file (a folder)"},
      {"/dev/null", false, "not a regular file (a character device)"},
      {folder.Path() + "/absent.params", false, "No such file"},
  };
  for (const Case& c : aCases) {
    // A marker that a failed read must leave in place: the output is assigned only on success.
    std::string sText = "untouched";
    std::string sError;
    const bool bOk = vexParamsFile_Read(c.sPath, &sText, &sError);
    EXPECT_EQ(bOk, c.bOk) << c.sPath << ": " << sError;
    if (c.bOk) {
      // EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch in the case at the limit prints a
      // size and not megabytes of text.
      EXPECT_TRUE(sText == c.sExpected) << c.sPath << ": " << sText.size() << " bytes";
    } else {
      EXPECT_EQ(sText, "untouched") << c.sPath;
      EXPECT_NE(sError.find("'" + c.sPath + "'"), std::string::npos) << sError;
      EXPECT_NE(sError.find(c.sExpected), std::string::npos) << sError;
      EXPECT_EQ(sError.find('\n'), std::string::npos) << sError;
    }
  }
}
