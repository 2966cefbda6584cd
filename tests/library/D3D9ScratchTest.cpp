/*
 * Starts the library on the Direct3D 9 back end at 640 x 480 and prints what drawing and
 * presenting produce: a red box read back from the current target, a 64 x 64 render-target graph
 * filled green and drawn onto the back buffer, and the frames a present adds. Only the mode
 * change, the start, the first box and the present are asserted.
 */
#include <gtest/gtest.h>
#include "D3D9RunSupport.h"
#include "MdGraphics.h"
#include "MdGraphicsD3D9.h"
#include "MdGraphicsD3D9State.h"
#include "MdGraphicsD3D9Screen.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsDraw.h"
#include "MdWindow.h"
#include "MdGraphicsState.h"
namespace {
using namespace MdLib;
class D3D9ScratchTest : public d3d9_run::D3D9RunTest {};
TEST_F(D3D9ScratchTest, Probe) {
  ASSERT_EQ(ChangeGraphMode(640, 480, 32, 0), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(GraphicsApiType, 1);
  printf("erase %d\n", EraseDrawTargetRect(nullptr));
  EXPECT_EQ(RenderFilledBox(10, 10, 60, 40, MakeScreenColorCode(255, 0, 0)), 0);
  printf("target0 %p sub %p back %p\n", (void*)D3D9State.renderTargetSurface[0], (void*)SubBackBufferD3D9.Surface, (void*)D3D9Start.BackBuffer);
  d3d9_run::Readback r = d3d9_run::ReadTarget();
  // 0xdead is printed when the target could not be read back.
  printf("target pixel %x\n", r.pixels.empty() ? 0xdead : r.At(30, 20));
  const int screen = MakeRenderTargetGraph(64, 64, 0);
  printf("screen graph %d\n", screen);
  printf("change %d\n", ChangeDrawTarget(screen));
  printf("box %d\n", RenderFilledBox(0, 0, 64, 64, MakeScreenColorCode(0, 255, 0)));
  printf("back %d\n", ChangeDrawTarget(DRAW_TARGET_BACK));
  printf("graph %d\n", RenderGraph(100, 100, screen, 0));
  const std::size_t before = frames_.size();
  MainWindow.active = 1;
  EXPECT_EQ(PresentBackBuffer(), 0);
  printf("frames %zu -> %zu\n", before, frames_.size());
  // (30, 20) lies inside the red box (10..60, 10..40); (120, 120) lies inside the graph drawn at
  // (100, 100), which covers 100..163.
  if (!frames_.empty()) printf("frame pixel %x %x\n", frames_.back().At(30, 20), frames_.back().At(120, 120));
}
}
