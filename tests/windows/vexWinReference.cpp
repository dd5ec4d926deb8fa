// vex_winref: runs the bundled examples on the Linux engine, frame by frame as the Windows test
// host does, and writes the hash of every texture level the module made (see vexWinCheck.h).
//   vex_winref EXAMPLES_DIR OUT_FILE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "hxFileIOControl.h"
#include "hxKernelControl.h"
#include "hxMemLeakControl.h"
#include "hxTexture.h"
#include "vexPlasmaHost.h"
#include "vexWinCheck.h"
#include "vexaBaseEffect.h"

namespace {

std::string Hex32(LONG n) {
  char aText[16];
  std::snprintf(aText, sizeof aText, "0x%08x", static_cast<unsigned>(n));
  return aText;
}

std::string ReadText(const std::string& sPath) {
  std::ifstream file(sPath, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read '" + sPath + "'");
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Deletes the effect on every way out, so that a failure still leaves the engine clean for the
// message that follows.
struct vexEffectOwner {
  vexaBaseEffect* pEffect;
  ~vexEffectOwner() { delete pEffect; }
};

// Appends the reference lines of one example to sOut.
void RunExample(const std::string& sFolder, const char* pName, std::string& sOut) {
  vextest::ResetPlasmaHost(sFolder);
  std::string sParams = ReadText(sFolder + "/" + pName + ".params");

  {
    vexEffectOwner owner{CreateEffect()};
    vexaBaseEffect* pEffect = owner.pEffect;
    if (pEffect == nullptr) throw std::runtime_error("CreateEffect returned null");
    const LONG nCreated = pEffect->Create(&sParams[0]);
    if (nCreated != 0) {
      std::string sWhy = "Create returned " + Hex32(nCreated);
      if (!hxFileIO_LastFailedName().empty()) {
        sWhy += " (last failed open: '" + hxFileIO_LastFailedName() + "', tried '" +
                hxFileIO_LastFailedPath() + "')";
      }
      throw std::runtime_error(sWhy);
    }

    for (int nFrame = 0; nFrame <= kVexWinFrames; ++nFrame) {
      const std::string sAt = "frame " + std::to_string(nFrame) + ": ";
      pEffect->SetGlobalTime(vexWinFrameTime(nFrame));
      const LONG nPrepared = pEffect->PrepareForRender();
      if (nPrepared != 0)
        throw std::runtime_error(sAt + "PrepareForRender returned " + Hex32(nPrepared));
      const hxTexture* pTexture =
          hxKernel_TextureFromHandle(hxKernel_GetRenderState().aStages[0].hTexture);
      if (pTexture == nullptr) throw std::runtime_error(sAt + "no texture bound to stage 0");
      for (UINT nLevel = 0; nLevel < pTexture->LevelCount(); ++nLevel) {
        const UINT nWidth = pTexture->LevelWidth(nLevel);
        const UINT nHeight = pTexture->LevelHeight(nLevel);
        const unsigned long long nHash = vexWinHashLevel(
            pTexture->LevelPixels(nLevel), static_cast<long>(nWidth) * 4, nWidth, nHeight);
        char aLine[160];
        std::snprintf(aLine, sizeof aLine, "%s %d %u %u %u %016llx\n", pName, nFrame, nLevel,
                      nWidth, nHeight, nHash);
        sOut += aLine;
      }
      const LONG nDrawn =
          vexWinFrameIsIndexed(nFrame) ? pEffect->Draw(0, 4, 0, 6) : pEffect->Draw(0, 6, 0, 0);
      if (nDrawn != D3D_OK) throw std::runtime_error(sAt + "Draw returned " + Hex32(nDrawn));
      pEffect->RestoreAfterRender();
    }
  }

  // The Windows host checks the same after each example; a leak here would fail it there.
  if (hxMemLeak_LiveBlockCount() != 0) {
    throw std::runtime_error("blocks left after delete:\n" + hxMemLeak_Report());
  }
  if (hxKernel_LiveTextureCount() != 0) throw std::runtime_error("textures left after delete");
  if (hxFileIO_OpenHandleCount() != 0) throw std::runtime_error("files left open after delete");
}

}  // namespace

int main(int nArgc, char** ppArgv) {
  if (nArgc != 3) {
    std::fprintf(stderr, "usage: vex_winref EXAMPLES_DIR OUT_FILE\n");
    return 2;
  }
  const std::string sFolder = ppArgv[1];
  const std::string sOutPath = ppArgv[2];

  std::string sOut;
  for (int nExample = 0; nExample < kVexWinExampleCount; ++nExample) {
    const char* pName = kVexWinExamples[nExample];
    try {
      RunExample(sFolder, pName, sOut);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vex_winref: %s (in '%s'): %s\n", pName, sFolder.c_str(), e.what());
      return 1;
    }
  }

  // Written only once every example has run, so a failed run never leaves a partial reference
  // that a later Windows run would trust.
  std::ofstream file(sOutPath, std::ios::binary | std::ios::trunc);
  file << sOut;
  file.close();
  if (!file) {
    std::fprintf(stderr, "vex_winref: cannot write '%s'\n", sOutPath.c_str());
    return 1;
  }
  return 0;
}
