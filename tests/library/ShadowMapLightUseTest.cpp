// Which lights cast a shadow into which shadow map, as both back ends'
// shadow parameters tell the shaders: each shadow-map slot with a map holds
// one entry for each of the first three lights on the device, 1.0 when the
// light casts into that map and 0.0 when its use flag for the map is clear.
// A slot without a map, and a light past the third, change nothing: every
// entry stays 1.0. Lights take device slots in table order (all of them
// directional here), and a switched-off light takes none, so "light j" is
// the j-th light switched on.
//
// Each case is worked by hand from that rule and read back from the
// constants each back end uploads: Direct3D 11's shadow-map constant buffer
// (8 floats a slot, the entries at 2..4) and Direct3D 9's pixel registers
// from 18 (5 floats a slot, the entries at 2..4).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11RunSupport.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "D3D9/MdGraphicsD3D9Target.h"
#include "D3D9RunSupport.h"
#include "MdGraphicsResource.h"
#include "MdGraphicsState.h"
#include "MdHandle.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// One light of a case, in creation order.
struct LightSpec {
  bool on;
  std::vector<int> castsNoShadowInto;  // shadow-map slots whose use flag is clear
};

// The three entries of each of the three slots.
using Entries = std::array<std::array<float, 3>, SHADOWMAP_BINDING_NUM>;

struct LightUseCase {
  const char* name;
  std::vector<LightSpec> lights;
  std::array<bool, SHADOWMAP_BINDING_NUM> mapInSlot;
  Entries expected;
};

constexpr std::array<float, 3> kAll{1, 1, 1};

const LightUseCase kCases[] = {
    {"OneLightCastingNoShadowIntoSlotOne", {{true, {1}}}, {true, true, true}, {{kAll, {0, 1, 1}, kAll}}},
    // The second light is off for maps 1 and 2, the third for all three.
    {"LightsOffForSomeMapsOrForAll",
     {{true, {}}, {true, {1, 2}}, {true, {0, 1, 2}}},
     {true, true, true},
     {{{1, 1, 0}, {1, 0, 0}, {1, 0, 0}}}},
    // Only three entries: the fourth light's flags reach no slot.
    {"AFourthLightHasNoEntry",
     {{true, {}}, {true, {}}, {true, {}}, {true, {0, 1, 2}}},
     {true, true, true},
     {{kAll, kAll, kAll}}},
    // The first light in the table is switched off: the second is light 0
    // on the device, and only its flag for map 2 counts.
    {"ASwitchedOffLightTakesNoEntry",
     {{false, {0, 1, 2}}, {true, {2}}},
     {true, true, true},
     {{kAll, kAll, {0, 1, 1}}}},
    // Slot 0 holds no map: its entries stay 1 whatever the lights say.
    {"ASlotWithoutAMapKeepsEveryLight",
     {{true, {0}}, {true, {0, 2}}},
     {false, true, true},
     {{kAll, kAll, {1, 0, 1}}}},
};

// Runs every case: the default light is switched off so that the case's
// lights are the only ones on the device; one shadow-map handle serves every
// slot that holds a map. `upload` sends the parameters and reads the three
// slots' entries back.
void RunLightUseTable(const std::function<Entries()>& upload) {
  const int map = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ASSERT_GT(map, 0);
  LightRecord* defaultLight = LookupLightRecord(DrawTransforms.defaultLight);
  ASSERT_NE(defaultLight, nullptr);
  defaultLight->enabled = 0;
  for (const LightUseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> handles;
    for (const LightSpec& spec : c.lights) {
      const int handle = CreateDirectionalLightHandle(Vec3F{0.0f, -1.0f, 1.0f});
      ASSERT_GE(handle, 0);
      handles.push_back(handle);
      LightRecord* light = LookupLightRecord(handle);
      ASSERT_NE(light, nullptr);
      light->enabled = spec.on ? 1 : 0;
      for (int slot : spec.castsNoShadowInto) light->shadowMapUse[slot] = 0;
    }
    for (int s = 0; s < SHADOWMAP_BINDING_NUM; ++s) UserShaders.shadowMaps[s] = c.mapInSlot[s] ? map : 0;
    UserShaders.shadowMapsInUse = 1;
    DrawTransforms.lightsChanged = 1;
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    const Entries entries = upload();
    for (int s = 0; s < SHADOWMAP_BINDING_NUM; ++s) {
      EXPECT_EQ(entries[s], c.expected[s]) << "slot " << s;
    }
    for (int handle : handles) DeleteLightHandle(handle);
  }
  for (int& slot : UserShaders.shadowMaps) slot = 0;
  UserShaders.shadowMapsInUse = 0;
  defaultLight->enabled = 1;
  DrawTransforms.lightsChanged = 1;
  DestroyHandle(map);
}

class D3D11ShadowMapLightUseTest : public d3d11_run::D3D11RunTest {};

TEST_F(D3D11ShadowMapLightUseTest, EachMapsSlotTurnsOffTheLightsThatCastNoShadowIntoIt) {
  Offer();
  ASSERT_NO_FATAL_FAILURE(Start());
  RunLightUseTable([] {
    Entries entries{};
    EXPECT_EQ(UploadShadowMapParamsD3D11(), 0);
    for (int s = 0; s < SHADOWMAP_BINDING_NUM; ++s) {
      const float* units = ConstantUnitsD3D11(ShadowMapConstantsD3D11, 8 * s);
      if (units != nullptr) std::memcpy(entries[s].data(), units + 2, sizeof entries[s]);
    }
    return entries;
  });
}

class D3D9ShadowMapLightUseTest : public d3d9_run::D3D9RunTest {};

TEST_F(D3D9ShadowMapLightUseTest, EachMapsSlotTurnsOffTheLightsThatCastNoShadowIntoIt) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 1);
  RunLightUseTable([] {
    Entries entries{};
    EXPECT_EQ(UploadShadowMapParamsD3D9(), 0);
    // The pixel-shader float registers (kind 3) of the base use area.
    const std::uint8_t* values = ShaderConstantsD3D9.Areas[3][0].Values + 18 * 16;
    for (int s = 0; s < SHADOWMAP_BINDING_NUM; ++s) {
      std::memcpy(entries[s].data(), values + (5 * s + 2) * sizeof(float), sizeof entries[s]);
    }
    return entries;
  });
}

}  // namespace MD_FILE_LOCAL
