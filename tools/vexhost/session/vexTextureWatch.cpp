// Texture update detection through the content serials the device reports.
#include "vexTextureWatch.h"

#include <cstdio>

#include "vexHostDevice.h"
#include "vexPng.h"

vexTextureWatch::vexTextureWatch(const vexHostDevice& device, std::string sDumpFolder)
    : m_device(device), m_sFolder(std::move(sDumpFolder)) {}

void vexTextureWatch::NoteBound() {
  m_device.BoundTextures(&m_aBound);
  if (!m_aBound.empty()) {
    m_bSawTexture = true;
    m_pLastBound = m_aBound.front();
  }
}

int vexTextureWatch::Check(bool bShown) {
  int nFound = 0;
  for (void* hTexture : m_aBound) {
    // Gone already, or still being written: nothing finished to look at.
    unsigned long long nSerial = 0;
    if (!m_device.TextureSerial(hTexture, &nSerial)) continue;
    // A texture first met counts from 0, its serial at creation.
    unsigned long long& nSeen = m_aSeen[hTexture];
    if (nSerial == nSeen) continue;
    nSeen = nSerial;
    ++nFound;
    if (!bShown) continue;
    ++m_nUpdates;
    if (!m_sFolder.empty()) Dump(hTexture);
  }
  m_aBound.clear();
  return nFound;
}

void vexTextureWatch::Forget() {
  m_aSeen.clear();
  m_aBound.clear();
}

void vexTextureWatch::Dump(void* hTexture) {
  const std::vector<vexImage> aLevels = m_device.TextureLevels(hTexture);
  for (std::size_t nLevel = 0; nLevel < aLevels.size(); ++nLevel) {
    char aName[64];
    if (nLevel == 0) {
      std::snprintf(aName, sizeof aName, "/update-%04d.png", m_nUpdates);
    } else {
      std::snprintf(aName, sizeof aName, "/update-%04d-mip%u.png", m_nUpdates,
                    static_cast<unsigned>(nLevel));
    }
    const vexImage& level = aLevels[nLevel];
    // Never through a link: one made in the folder during the run is replaced, not followed.
    vexPng_Write(m_sFolder + aName, level.aPixels.data(), level.nWidth, level.nHeight, true, false);
  }
}
