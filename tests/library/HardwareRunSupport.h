// What a run of the library on one of the hardware back ends needs whatever
// the back end: the hook tables its installation fills and the device
// capabilities its start writes are kept around each test and put back
// after it, the layer's offer is withdrawn, and the log can be searched.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "GraphicsRunSupport.h"
#include "MdGraphRestore.h"
#include "MdGraphics.h"
#include "PlatformPresent.h"

namespace hardware_run {

// `BackEnd` and `Restore` are the back end's own hook tables.
template <MdLib::GraphicsBackEndHooks& BackEnd, MdLib::GraphicsRestoreBackEndHooks& Restore>
class HardwareRunTest : public graphics_run::GraphicsRunTest {
 protected:
  void SetUp() override {
    GraphicsRunTest::SetUp();
    using namespace MdLib;
    savedBackEnd_ = BackEnd;
    savedStart_ = GraphicsStart;
    savedRestore_ = Restore;
    savedCaps_ = GraphicsDeviceCaps;
    savedTextureCaps_ = GraphTextureCaps;
  }
  void TearDown() override {
    GraphicsRunTest::TearDown();
    using namespace MdLib;
    Platform::SetGraphicsOptions(Platform::GraphicsOptions{});
    BackEnd = savedBackEnd_;
    GraphicsStart = savedStart_;
    Restore = savedRestore_;
    GraphicsDeviceCaps = savedCaps_;
    GraphTextureCaps = savedTextureCaps_;
    GraphicsApiType = 0;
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
  MdLib::GraphicsDeviceCapsInfo savedCaps_{};
  MdLib::TextureDeviceCaps savedTextureCaps_{};
};

}  // namespace hardware_run
