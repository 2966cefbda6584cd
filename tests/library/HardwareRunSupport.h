// What a run of the library on one of the hardware back ends needs whatever
// the back end: every hook table the installations of both back ends fill and
// the device capabilities their starts write are kept before each test and
// put back after it, the layer's offer is withdrawn, and the log can be
// searched.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "GraphicsRunSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "MdMask.h"
#include "MdModel.h"
#include "MdTheora.h"
#include "MdWindow.h"
#include "PlatformPresent.h"

namespace hardware_run {

// The process-wide tables that InstallDirect3D11 and InstallDirect3D9 fill
// beyond the graphics installation's own, and the capabilities their starts
// write. A test that leaves one filled hands the next test of the process a
// back end it never installed (the back end is chosen by GraphicsApiType, so
// a later test that sets the type reaches these tables directly).
struct SavedHardwareTables {
  MdLib::GraphicsBackEndHooks backEnd11 = MdLib::Direct3D11BackEnd;
  MdLib::GraphicsBackEndHooks backEnd9 = MdLib::Direct3D9BackEnd;
  MdLib::GraphicsRestoreBackEndHooks restore11 = MdLib::Direct3D11Restore;
  MdLib::GraphicsRestoreBackEndHooks restore9 = MdLib::Direct3D9Restore;
  MdLib::MaskBackEndHooks mask11 = MdLib::Direct3D11MaskBackEnd;
  MdLib::MaskBackEndHooks mask9 = MdLib::Direct3D9MaskBackEnd;
  MdLib::ModelBackEndHooks model11 = MdLib::Direct3D11ModelBackEnd;
  MdLib::ModelBackEndHooks model9 = MdLib::Direct3D9ModelBackEnd;
  MdLib::D3D11ScreenHooks screen11 = MdLib::D3D11Screen;
  MdLib::D3D11StateHooks state11 = MdLib::D3D11StateServices;
  MdLib::D3D11BatchHooks batch11 = MdLib::D3D11BatchServices;
  MdLib::ShaderConstantDeviceD3D9 constants9 = MdLib::ShaderConstantDeviceD3D9Hooks;
  MdLib::TheoraSurfaceHooks theoraSurface = MdLib::TheoraSurfaceBackEnd;
  MdLib::GraphHandleHooks graphHandles = MdLib::GraphHandleServices;
  MdLib::WindowMediaHooks media = MdLib::WindowMedia;
  MdLib::GraphicsDeviceCapsInfo caps = MdLib::GraphicsDeviceCaps;
  MdLib::TextureDeviceCaps textureCaps = MdLib::GraphTextureCaps;
  void Restore() const {
    using namespace MdLib;
    Direct3D11BackEnd = backEnd11;
    Direct3D9BackEnd = backEnd9;
    Direct3D11Restore = restore11;
    Direct3D9Restore = restore9;
    Direct3D11MaskBackEnd = mask11;
    Direct3D9MaskBackEnd = mask9;
    Direct3D11ModelBackEnd = model11;
    Direct3D9ModelBackEnd = model9;
    D3D11Screen = screen11;
    D3D11StateServices = state11;
    D3D11BatchServices = batch11;
    ShaderConstantDeviceD3D9Hooks = constants9;
    TheoraSurfaceBackEnd = theoraSurface;
    GraphHandleServices = graphHandles;
    WindowMedia = media;
    GraphicsDeviceCaps = caps;
    GraphTextureCaps = textureCaps;
  }
};

// The tables are kept before the graphics run installs anything and put back
// after it has put back its own, so that neither restores what the other's
// installation filled.
class HardwareRunTest : public graphics_run::GraphicsRunTest {
 protected:
  void SetUp() override {
    saved_ = SavedHardwareTables{};
    GraphicsRunTest::SetUp();
  }
  void TearDown() override {
    GraphicsRunTest::TearDown();
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    saved_.Restore();
    MdLib::GraphicsApiType = 0;
  }

  bool LogHas(const std::string& text) const { return ReadLog().find(text) != std::string::npos; }
  int LogCount(const std::string& text) const {
    const std::string log = ReadLog();
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }

 private:
  SavedHardwareTables saved_;
};

}  // namespace hardware_run
