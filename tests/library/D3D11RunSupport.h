// The library run on the Direct3D 11 back end, headless, with the layer's
// modules offered through its test seam: the hook tables the installation
// fills and the device capabilities it writes are kept around each test and
// put back after it (HardwareRunSupport.h).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "HardwareRunSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Prepare.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11Target.h"
#include "D3D11/MdGraphicsD3D11Texture.h"
#include "MdGraphicsResource.h"
#include "MdHandle.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace d3d11_run {

class D3D11RunTest : public hardware_run::HardwareRunTest {
 protected:
  void SetUp() override {
    HardwareRunTest::SetUp();
    using namespace MdLib;
    // The adapters are listed once per process; each test lists them again
    // under its own graphics profile, whatever ran before it.
    AdapterTable = AdapterTableD3D11{};
    InstallDirect3D11();
  }

  // Offers the Direct3D 11 modules to the next start, on a machine of this profile.
  static void Offer(const Platform::GraphicsProfile& profile = {}, bool forceNoGl = false) {
    Platform::GraphicsOptions options;
    options.offerDirect3D11 = Platform::Direct3DOffer::Always;
    options.offerDirect3D9 = Platform::Direct3DOffer::Never;
    options.forceNoGl = forceNoGl;
    options.profile = profile;
    Platform::SetGraphicsOptions(options);
  }

  // Starts the library at 640 x 480 x 32 on the Direct3D 11 back end, or
  // with d3d11 false on the software path. Call through
  // ASSERT_NO_FATAL_FAILURE.
  static void Start(bool d3d11) {
    if (d3d11) {
      Offer();
    } else {
      Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    }
    ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(MdLib::InitializeLibrary(), 0);
    ASSERT_EQ(MdLib::GraphicsApiType, d3d11 ? 2 : 0);
  }

  // Starts the library at 640 x 480 x 32 on the Direct3D 11 back end.
  static void Start() {
    ASSERT_EQ(MdLib::ChangeGraphMode(640, 480, 32, 0), 0);
    ASSERT_EQ(MdLib::InitializeLibrary(), 0);
    ASSERT_EQ(MdLib::GraphicsApiType, 2);
  }

  // The texture of the graph's first tile; nullptr for a graph without one.
  static MdLib::GraphTextureD3D11* Tile(int graph) {
    MdLib::GraphRecord* record = MdLib::LookupGraphRecord(graph, 0);
    if (record == nullptr || record->source == nullptr || record->source->tileCount < 1) return nullptr;
    return MdLib::GraphTextureOfTileD3D11(&record->source->tiles[0]);
  }

  // A shadow map of this size and depth with its textures made. Call it
  // through ASSERT_NO_FATAL_FAILURE.
  static void MakeShadowMap(int width, int height, int bitDepth, int* handle, MdLib::ShadowMapRecord** shadowMap) {
    using namespace MdLib;
    *handle = CreateHandle(HANDLETYPE_SHADOWMAP, 0, -1);
    ASSERT_GE(*handle, 0);
    *shadowMap = LookupShadowMapRecord(*handle, 0);
    ASSERT_NE(*shadowMap, nullptr);
    (*shadowMap)->width = width;
    (*shadowMap)->height = height;
    (*shadowMap)->bitDepth = bitDepth;
    ASSERT_EQ(CreateShadowMapTexturesD3D11(*shadowMap, 0), 0);
  }
};

// Everything a draw's set-up could touch, as bytes: the state cache, the
// draw preparation's record, the add colour and the constants' CPU copies
// with their dirty flags. Equal bytes before and after: nothing was set.
inline std::vector<unsigned char> DeviceStateBytes() {
  using namespace MdLib;
  std::vector<unsigned char> bytes;
  const auto add = [&bytes](const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + size);
  };
  add(&D3D11State, sizeof D3D11State);
  add(&D3D11DrawSettings, sizeof D3D11DrawSettings);
  add(DrawSettings.addColor, sizeof DrawSettings.addColor);
  for (ConstantBufferD3D11* b : {CommonConstantsD3D11, TransformConstantsD3D11, VertexExtraConstantsD3D11,
                                 LocalMatrixConstantsD3D11, PixelBaseConstantsD3D11}) {
    add(b->Data, static_cast<std::size_t>(b->Size));
    add(&b->Dirty, sizeof b->Dirty);
  }
  return bytes;
}

}  // namespace d3d11_run
