// vexTextureWatch: notices when the effect rewrites a texture it draws with, counts those
// image updates and, when asked, saves each updated texture with its mip levels as PNG.
// It sees only the host's side: the textures bound for a batch and their content serials, as
// the device tells them.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

class vexHostDevice;

class vexTextureWatch {
 public:
  // With an empty folder, updates are only counted. The device must live as long as
  // NoteBound and Check are called.
  vexTextureWatch(const vexHostDevice& device, std::string sDumpFolder);

  // After PrepareForRender: remembers the textures bound to any stage for this batch.
  void NoteBound();
  // After RestoreAfterRender: every remembered texture whose content changed since it was
  // last seen is one update (however many levels were rewritten), saved as
  // update-NNNN.png and update-NNNN-mipL.png. Throws std::runtime_error when a file cannot
  // be written. bShown false, for frames run but not shown (a replay after a reload): the
  // changes are taken in (the next shown frame does not count them again) but neither counted
  // in Updates() nor saved. Returns the updates this check found, counted or not.
  int Check(bool bShown = true);
  // The effect whose textures were watched is replaced: what was seen of them goes, so that a
  // new texture at an old one's address counts from its creation as any new one does.
  void Forget();

  int Updates() const { return m_nUpdates; }
  // The first texture bound for the latest batch that had one; null before any.
  void* LastBound() const { return m_pLastBound; }
  // True once any batch was drawn with a texture bound.
  bool SawTexture() const { return m_bSawTexture; }

 private:
  void Dump(void* hTexture);
  const vexHostDevice& m_device;
  std::string m_sFolder;
  std::vector<void*> m_aBound;
  std::unordered_map<void*, unsigned long long> m_aSeen;
  void* m_pLastBound = nullptr;
  int m_nUpdates = 0;
  bool m_bSawTexture = false;
};
