// The fixtures that run the library on a hardware back end leave the process
// as they found it: one whole cycle (set-up, the library started on the back
// end, tear-down) changes no byte of any hook table that either back end's
// installation or the graphics installation fills, nor the screen size asked
// for. A table left filled hands every later test of the process a back end
// it never installed, so a test's result would hang on which ran before it.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "D3D11RunSupport.h"
#include "D3D9RunSupport.h"
#include "MdGraphics.h"
#include "D3D11/MdGraphicsD3D11Batch.h"
#include "D3D11/MdGraphicsD3D11Screen.h"
#include "D3D11/MdGraphicsD3D11State.h"
#include "D3D9/MdGraphicsD3D9Shader.h"
#include "MdGraphicsScreen.h"
#include "MdGraphRestore.h"
#include "MdMask.h"
#include "MdModel.h"
#include "MdTheora.h"
#include "MdWindow.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// A table's bytes (every table here is function pointers alone, so no
// padding byte can differ between two equal copies).
struct TableBytes {
  const char* name;
  std::vector<unsigned char> bytes;
};

template <typename T>
TableBytes Bytes(const char* name, const T& table) {
  const auto* first = reinterpret_cast<const unsigned char*>(&table);
  return TableBytes{name, std::vector<unsigned char>(first, first + sizeof table)};
}

std::vector<TableBytes> EveryTable() {
  return {Bytes("GraphicsStart", GraphicsStart),
          Bytes("LibraryComponents", LibraryComponents),
          Bytes("WindowGraphics", WindowGraphics),
          Bytes("GraphicsStateServices", GraphicsStateServices),
          Bytes("SoftwareDisplay", SoftwareDisplay),
          Bytes("InputGraphics", InputGraphics),
          Bytes("Direct3D11BackEnd", Direct3D11BackEnd),
          Bytes("Direct3D9BackEnd", Direct3D9BackEnd),
          Bytes("Direct3D11Restore", Direct3D11Restore),
          Bytes("Direct3D9Restore", Direct3D9Restore),
          Bytes("Direct3D11MaskBackEnd", Direct3D11MaskBackEnd),
          Bytes("Direct3D9MaskBackEnd", Direct3D9MaskBackEnd),
          Bytes("Direct3D11ModelBackEnd", Direct3D11ModelBackEnd),
          Bytes("Direct3D9ModelBackEnd", Direct3D9ModelBackEnd),
          Bytes("D3D11Screen", D3D11Screen),
          Bytes("D3D11StateServices", D3D11StateServices),
          Bytes("D3D11BatchServices", D3D11BatchServices),
          Bytes("ShaderConstantDeviceD3D9Hooks", ShaderConstantDeviceD3D9Hooks),
          Bytes("TheoraSurfaceBackEnd", TheoraSurfaceBackEnd),
          Bytes("GraphHandleServices", GraphHandleServices),
          Bytes("WindowMedia", WindowMedia)};
}

// One fixture cycle run inside another test: its set-up, the library started
// on its back end, its tear-down.
class D3D11Cycle : public d3d11_run::D3D11RunTest {
 public:
  void TestBody() override {}
  void Run() {
    SetUp();
    if (!HasFatalFailure()) Start(true);
    TearDown();
  }
};

class D3D9Cycle : public d3d9_run::D3D9RunTest {
 public:
  void TestBody() override {}
  void Run() {
    SetUp();
    if (!HasFatalFailure()) StartWithShaders();
    TearDown();
  }
};

template <typename RunCycle>
void ExpectEverythingPutBack(const char* backEnd) {
  SCOPED_TRACE(backEnd);
  const std::vector<TableBytes> before = EveryTable();
  const int requestedWidth = GraphicsSystem.requestedWidth;
  const int requestedHeight = GraphicsSystem.requestedHeight;
  {
    RunCycle cycle;
    cycle.Run();
  }
  const std::vector<TableBytes> after = EveryTable();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(after[i].bytes == before[i].bytes) << before[i].name << " was left changed";
  }
  EXPECT_EQ(GraphicsSystem.requestedWidth, requestedWidth);
  EXPECT_EQ(GraphicsSystem.requestedHeight, requestedHeight);
  EXPECT_EQ(GraphicsApiType, 0);
}

TEST(HardwareRunSupportTest, ARunOnEitherBackEndPutsBackEveryTableItsInstallationFilled) {
  ExpectEverythingPutBack<D3D11Cycle>("Direct3D 11");
  ExpectEverythingPutBack<D3D9Cycle>("Direct3D 9");
}

}  // namespace
