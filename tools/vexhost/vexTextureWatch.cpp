// Texture update detection through hxTexture's content serial.
#include "vexTextureWatch.h"

#include <algorithm>
#include <cstdio>

#include "hxKernelControl.h"
#include "hxTexture.h"
#include "vexPng.h"

// Counts texture updates and, when a dump folder is set, writes each one out as PNG files.
// NoteBound replaces the list of bound textures with those in the current stages; Check compares
// their content serials with the last ones seen and empties the list, so NoteBound has to run
// before each Check.
vexTextureWatch::vexTextureWatch(std::string sDumpFolder) : m_sFolder(std::move(sDumpFolder)) {}

void vexTextureWatch::NoteBound() {
  m_aBound.clear();
  for (const hxStageState& stage : hxKernel_GetRenderState().aStages) {
    if (stage.hTexture != nullptr &&
        std::find(m_aBound.begin(), m_aBound.end(), stage.hTexture) == m_aBound.end()) {
      m_aBound.push_back(stage.hTexture);
      m_bSawTexture = true;
    }
  }
}

void vexTextureWatch::Check() {
  for (void* hTexture : m_aBound) {
    const hxTexture* pTexture = hxKernel_TextureFromHandle(hTexture);
    // Gone already, or still being written: nothing finished to look at.
    if (pTexture == nullptr || pTexture->IsLocked(0)) continue;
    // A texture first met counts from 0, its serial at creation.
    unsigned long long& nSeen = m_aSeen[hTexture];
    // Several changes between two checks count once: a serial going from 2 to 5 is one update.
    if (pTexture->ContentSerial() == nSeen) continue;
    nSeen = pTexture->ContentSerial();
    ++m_nUpdates;
    if (!m_sFolder.empty()) Dump(hTexture);
  }
  m_aBound.clear();
}

// All levels of one update share its number: update 7 gives update-0007.png, then
// update-0007-mip1.png.
void vexTextureWatch::Dump(void* hTexture) {
  const hxTexture* pTexture = hxKernel_TextureFromHandle(hTexture);
  for (UINT nLevel = 0; nLevel < pTexture->LevelCount(); ++nLevel) {
    char aName[64];
    if (nLevel == 0) {
      std::snprintf(aName, sizeof aName, "/update-%04d.png", m_nUpdates);
    } else {
      std::snprintf(aName, sizeof aName, "/update-%04d-mip%u.png", m_nUpdates, nLevel);
    }
    vexPng_Write(m_sFolder + aName, pTexture->LevelPixels(nLevel), pTexture->LevelWidth(nLevel),
                 pTexture->LevelHeight(nLevel), true);
  }
}
