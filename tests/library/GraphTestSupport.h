// The graph fixture used until graphics start-up exists: the Graph handle
// type registered, a 32-bit screen, the creation settings at their start-up
// values and the software path (no back end).
#pragma once

#include <gtest/gtest.h>

#include "MdGraphics.h"
#include "MdWindow.h"

namespace graph_test {

inline int ScreenDepth32() { return 32; }

class GraphEnvironment {
 public:
  void Enter() {
    MdLib::UnregisterHandleType(MdLib::HANDLETYPE_GRAPH);
    ASSERT_EQ(MdLib::InitializeGraphHandles(), 0);
    MdLib::ResetGraphCreateSettings();
    MdLib::GraphLoadAlphaImageFlag = 0;
    MdLib::GraphicsApiType = 0;
    MdLib::GraphicsHardwareActive = 0;
    savedDepth_ = MdLib::WindowGraphics.queryScreenBitDepth;
    MdLib::WindowGraphics.queryScreenBitDepth = ScreenDepth32;
  }
  void Leave() {
    MdLib::TerminateGraphHandles();
    MdLib::WindowGraphics.queryScreenBitDepth = savedDepth_;
    MdLib::GraphicsHardwareActive = 0;
  }

 private:
  int (*savedDepth_)() = nullptr;
};

class GraphFixture : public testing::Test {
 protected:
  void SetUp() override { env_.Enter(); }
  void TearDown() override { env_.Leave(); }

 private:
  GraphEnvironment env_;
};

}  // namespace graph_test
