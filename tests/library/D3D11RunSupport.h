// The library run on the Direct3D 11 back end, headless, with the layer's
// modules offered through its test seam: the hook tables the installation
// fills and the device capabilities it writes are kept around each test and
// put back after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "GraphicsRunSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdGraphicsD3D11.h"
#include "MdGraphicsD3D11Screen.h"
#include "MdGraphicsD3D11Target.h"
#include "MdGraphicsD3D11Texture.h"
#include "MdGraphicsResource.h"
#include "MdHandle.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace d3d11_run {

class D3D11RunTest : public graphics_run::GraphicsRunTest {
 protected:
  void SetUp() override {
    GraphicsRunTest::SetUp();
    using namespace MdLib;
    savedBackEnd_ = Direct3D11BackEnd;
    savedStart_ = GraphicsStart;
    savedRestore_ = Direct3D11Restore;
    savedScreen_ = D3D11Screen;
    savedWindow_ = WindowGraphics;
    savedGraphHooks_ = GraphHandleServices;
    savedMedia_ = WindowMedia;
    savedCaps_ = GraphicsDeviceCaps;
    savedTextureCaps_ = GraphTextureCaps;
    // The adapters are listed once per process; each test lists them again
    // under its own graphics profile, whatever ran before it.
    AdapterTable = AdapterTableD3D11{};
    InstallDirect3D11();
  }
  void TearDown() override {
    GraphicsRunTest::TearDown();
    using namespace MdLib;
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    Direct3D11BackEnd = savedBackEnd_;
    GraphicsStart = savedStart_;
    Direct3D11Restore = savedRestore_;
    D3D11Screen = savedScreen_;
    WindowGraphics = savedWindow_;
    GraphHandleServices = savedGraphHooks_;
    WindowMedia = savedMedia_;
    GraphicsDeviceCaps = savedCaps_;
    GraphTextureCaps = savedTextureCaps_;
    GraphicsApiType = 0;
  }

  // Offers the Direct3D 11 modules to the next start, on a machine of this profile.
  static void Offer(const Platform::GraphicsProfile& profile = {}, bool forceNoGl = false) {
    Platform::GraphicsOptions options;
    options.offerDirect3D11 = true;
    options.forceNoGl = forceNoGl;
    options.profile = profile;
    Platform::SetGraphicsOptions(options);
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

  bool LogHas(const std::string& text) const { return ReadLog().find(text) != std::string::npos; }
  int LogCount(const std::string& text) const {
    const std::string log = ReadLog();
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }

 private:
  MdLib::GraphicsBackEndHooks savedBackEnd_{};
  MdLib::GraphicsStartHooks savedStart_{};
  MdLib::GraphicsRestoreBackEndHooks savedRestore_{};
  MdLib::D3D11ScreenHooks savedScreen_{};
  MdLib::WindowGraphicsHooks savedWindow_{};
  MdLib::GraphHandleHooks savedGraphHooks_{};
  MdLib::WindowMediaHooks savedMedia_{};
  MdLib::GraphicsDeviceCapsInfo savedCaps_{};
  MdLib::TextureDeviceCaps savedTextureCaps_{};
};

}  // namespace d3d11_run
