// The state a device draws with when it was given no source of its own: the kernel's, which the
// kernel installs as it is loaded, else whatever default a host installs, else the state
// Direct3D starts with.
#include "hxKernelStateSource.h"
#include "hxRasterTestFixture.h"

namespace {

// Every texel one colour, selected at stage 0.
class hxOneColourState final : public hxRasterStateSource {
 public:
  explicit hxOneColourState(DWORD nColor) : m_nColor(nColor) {}
  void GetRasterState(hxRasterState* pState) const override {
    *pState = hxRasterState();
    hxRasterStage& s = pState->aStages[0];
    s.nColorOp = D3DTOP_SELECTARG1;
    s.nAlphaOp = D3DTOP_SELECTARG1;
    s.texture.nLevels = 1;
    s.texture.aLevels[0] = hxRasterLevel{&m_nColor, 1, 1};
  }

 private:
  DWORD m_nColor;
};

class hxRasterDefaultSource : public hxRasterTest {
 protected:
  void TearDown() override {
    hxRasterStateSource::SetDefault(&hxKernelStateSource::Instance());
    hxRasterTest::TearDown();
  }
  // The centre pixel of a full-target quad drawn with diffuse nDiffuse.
  DWORD DrawnColour(DWORD nDiffuse) {
    UseTarget(4, 4, 0);
    EXPECT_EQ(Draw(FullTargetQuad(nDiffuse)), D3D_OK);
    return Pixel(2, 2);
  }
};

}  // namespace

TEST_F(hxRasterDefaultSource, IsTheKernelsThenTheHostsThenDirect3DsStartingState) {
  const DWORD nDiffuse = 0xFF123456u;
  const DWORD nKernelTexel = 0xFFC00000u;
  ShadeWithTexture(MakeTexture(1, 1, {nKernelTexel}), D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  EXPECT_EQ(&hxRasterStateSource::Default(),
            static_cast<const hxRasterStateSource*>(&hxKernelStateSource::Instance()))
      << "the kernel did not install its state when it was loaded";
  EXPECT_EQ(Hex(DrawnColour(nDiffuse)), Hex(nKernelTexel)) << "the kernel's texture";

  const hxOneColourState host(0xFF00A0FFu);
  hxRasterStateSource::SetDefault(&host);
  EXPECT_EQ(Hex(DrawnColour(nDiffuse)), Hex(0xFF00A0FFu)) << "the host's default";

  // Every stage off: the diffuse colour as it stands, whatever the kernel holds.
  hxRasterStateSource::SetDefault(nullptr);
  EXPECT_EQ(Hex(DrawnColour(nDiffuse)), Hex(nDiffuse)) << "Direct3D's starting state";

  // A source of the device's own still wins over any default.
  const hxOneColourState own(0xFF008000u);
  m_device.SetStateSource(&own);
  EXPECT_EQ(Hex(DrawnColour(nDiffuse)), Hex(0xFF008000u)) << "the device's own source";
  m_device.SetStateSource(nullptr);

  hxRasterStateSource::SetDefault(&hxKernelStateSource::Instance());
  EXPECT_EQ(Hex(DrawnColour(nDiffuse)), Hex(nKernelTexel)) << "the kernel's again";
}
