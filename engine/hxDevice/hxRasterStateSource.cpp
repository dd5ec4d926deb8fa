// hxRasterStateSource: the default source, and the fixed state it falls back to.
#include "hxRasterStateSource.h"

namespace {

class hxStartingStateSource final : public hxRasterStateSource {
 public:
  void GetRasterState(hxRasterState* pState) const override { *pState = hxRasterState(); }
};

const hxStartingStateSource g_startingSource;
const hxRasterStateSource* g_pDefaultSource = nullptr;

}  // namespace

const hxRasterStateSource& hxRasterStateSource::Default() {
  if (g_pDefaultSource != nullptr) return *g_pDefaultSource;
  return g_startingSource;
}

void hxRasterStateSource::SetDefault(const hxRasterStateSource* pSource) {
  g_pDefaultSource = pSource;
}
