// The Direct3D 9 back end's vertex batch and untextured primitives, run on
// the layer: when pending vertices go out (draw calls counted by the front
// end's counter), what an appender writes, and the pixels a shape covers,
// read back from the render target through a system-memory copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "AsyncJobTestSupport.h"
#include "D3D9/MdGraphicsD3D9.h"
#include "D3D9/MdGraphicsD3D9Draw.h"
#include "D3D9/MdGraphicsD3D9State.h"
#include "D3D9/MdGraphicsD3D9Wrap.h"
#include "D3D9RunSupport.h"
#include "MdASyncLoad.h"
#include "MdBaseImage.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsShapeGeometry.h"
#include "MdGraphicsState.h"
#include "MdSystem.h"
#include "MdThreadWin.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

using d3d9_run::ReadTarget;
using d3d9_run::Readback;

const std::uint32_t kWhite = 0xFFFFFF;

class D3D9DrawTest : public d3d9_run::D3D9RunTest {
 protected:
  void Start() {
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_EQ(IsDirect3DDevice9Created(), 1);
    DrawSettingsInfo& d = DrawSettings;
    d.drawArea = DrawArea{0, 0, 640, 480};
    d.transform2D = 0;
    d.cullMode = 0;
    d.z2D = 0.0f;
    SetBlend(0, 255);
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
  }
  // Blend mode and parameter with a white draw bright, as the front end
  // pushes them.
  static void SetBlend(int mode, int param) {
    DrawSettings.blendMode = mode;
    DrawSettings.blendParam = param;
    DrawSettings.alphaAlways = 0;
    DrawSettings.drawBright = 0xFFFFFF;
    DrawSettings.stateChanged = 1;
    ApplyDrawColorStateD3D9();
  }
  // Black target, nothing pending.
  static void ClearTarget() {
    FlushVertexBatchD3D9(0);
    IDirect3DSurface9* target = D3D9State.renderTargetSurface[0];
    if (target == nullptr) target = D3D9Start.BackBuffer;
    Direct3DDevice9ColorFill(target, nullptr, D3DCOLOR_ARGB(255, 0, 0, 0));
  }
  static const VertexNoTex2DD3D9* Pending() {
    return reinterpret_cast<const VertexNoTex2DD3D9*>(VertexBatchD3D9.Buffers[0]);
  }
  static int Calls() { return GraphicsSystem.drawCallCount; }
};

// ---- the batch --------------------------------------------------------------------

// 3,225 untextured vertices fill the buffer: a box (6) that would reach it
// draws the pending ones first and starts the batch again.
TEST_F(D3D9DrawTest, ABoxThatWouldReachTheCapacityDrawsThePendingVerticesFirst) {
  Start();
  struct Case {
    int pending;
    int draws;
    int countAfter;
  };
  const Case cases[] = {{3219, 1, 6}, {3218, 0, 3224}, {0, 0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pending);
    // A first box settles the preparation; then the batch holds `pending`.
    ASSERT_EQ(DrawFillBoxD3D9(0, 0, 1, 1, kWhite), 0);
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    VertexBatchD3D9Info& b = VertexBatchD3D9;
    b.VertexCount = c.pending;
    b.WritePos = b.Buffers[0] + static_cast<std::size_t>(c.pending) * 20;
    const int before = Calls();
    ASSERT_EQ(DrawFillBoxD3D9(10, 10, 20, 20, kWhite), 0);
    EXPECT_EQ(Calls(), before + c.draws);
    EXPECT_EQ(b.VertexCount, c.countAfter);
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    EXPECT_EQ(b.VertexCount, 0);
  }
}

// Boxes share one draw call; a line (another primitive type) sends them
// out first; quadrangles and circles draw the batch, then themselves.
TEST_F(D3D9DrawTest, DrawCallsFollowThePrimitiveTypeOfThePendingVertices) {
  Start();
  struct Case {
    const char* what;
    void (*draw)();
    int calls;  // including the closing flush
  };
  const Case cases[] = {
      {"two boxes", [] { DrawFillBoxD3D9(0, 0, 5, 5, kWhite), DrawFillBoxD3D9(10, 0, 15, 5, kWhite); }, 1},
      {"two boxes, a line", [] {
         DrawFillBoxD3D9(0, 0, 5, 5, kWhite), DrawFillBoxD3D9(10, 0, 15, 5, kWhite);
         DrawLineD3D9(0, 10, 20, 10, kWhite);
       }, 2},
      {"a box, an outline", [] { DrawFillBoxD3D9(0, 0, 5, 5, kWhite), DrawBoxFrameD3D9(10, 10, 20, 20, kWhite); }, 1},
      {"a box, a quadrangle", [] {
         DrawFillBoxD3D9(0, 0, 5, 5, kWhite);
         DrawQuadrangleD3D9(10, 10, 20, 10, 20, 20, 10, 20, kWhite, 1);
       }, 2},
      {"nothing", [] {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    const int before = Calls();
    c.draw();
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    EXPECT_EQ(Calls(), before + c.calls);
  }
}

// Under the skip flag or after the library's end request a flush draws
// nothing, and still empties the batch; so does a switch.
TEST_F(D3D9DrawTest, AFlushThatMayNotDrawStillEmptiesTheBatch) {
  Start();
  struct Case {
    const char* what;
    bool skip, end;
  };
  const Case cases[] = {{"skip flag", true, false}, {"end request", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(DrawFillBoxD3D9(0, 0, 5, 5, kWhite), 0);
    ASSERT_EQ(VertexBatchD3D9.VertexCount, 6);
    VertexBatchD3D9.SkipFlag = c.skip ? 1 : 0;
    if (c.end) SetLibraryEndRequest();
    const int before = Calls();
    EXPECT_EQ(FlushVertexBatchD3D9(0), 0);
    EXPECT_EQ(Calls(), before);
    EXPECT_EQ(VertexBatchD3D9.VertexCount, 0);
    EXPECT_EQ(VertexBatchD3D9.WritePos, VertexBatchD3D9.Buffers[0]);
    // A switch to lines under the same condition drops the box too.
    ASSERT_EQ(DrawFillBoxD3D9(0, 0, 5, 5, kWhite), 0);
    ASSERT_EQ(DrawLineD3D9(0, 10, 20, 10, kWhite), 0);
    EXPECT_EQ(Calls(), before);
    EXPECT_EQ(VertexBatchD3D9.VertexCount, 2);
    VertexBatchD3D9.SkipFlag = 0;
    ClearLibraryEndRequest();
    EXPECT_EQ(FlushVertexBatchD3D9(0), 0);
    EXPECT_EQ(Calls(), before + 1);
  }
}

// The base state leaves one point at (0, 0), depth 0, and a white draw
// colour; the first flush draws it.
TEST_F(D3D9DrawTest, TheBaseStateLeavesOnePointAtTheOriginForTheFirstFlush) {
  Start();
  DrawColorWordD3D9 = 0;
  ASSERT_EQ(InitDeviceStatesD3D9(), 0);
  const VertexBatchD3D9Info& b = VertexBatchD3D9;
  EXPECT_EQ(DrawColorWordD3D9, 0xFFFFFFFFu);
  EXPECT_EQ(b.VertexCount, 1);
  EXPECT_EQ(b.PrimitiveType, static_cast<int>(D3DPT_POINTLIST));
  EXPECT_EQ(b.DimensionKind, 0);
  EXPECT_EQ(b.TextureKind, 0);
  EXPECT_EQ(Pending()[0].x, 0.0f);
  EXPECT_EQ(Pending()[0].y, 0.0f);
  EXPECT_EQ(Pending()[0].z, 0.0f);
  // Every slot of the 2-D buffers is preset: z 0, rhw 1; the blend-textured
  // one also holds a white specular colour.
  const int strides[3] = {20, 28, 40};
  for (int t = 0; t < 3; ++t) {
    const int last = 65536 / strides[t] - 1;
    for (int slot : {1, last}) {
      float z = -1.0f, rhw = 0.0f;
      const unsigned char* v = b.Buffers[t] + static_cast<std::size_t>(slot) * strides[t];
      std::memcpy(&z, v + 8, 4);
      std::memcpy(&rhw, v + 12, 4);
      EXPECT_EQ(z, 0.0f) << "buffer " << t << " slot " << slot;
      EXPECT_EQ(rhw, 1.0f) << "buffer " << t << " slot " << slot;
    }
  }
  std::uint32_t specular = 0;
  std::memcpy(&specular, b.Buffers[2] + 1637 * 40 + 20, 4);
  EXPECT_EQ(specular, 0xFFFFFFFFu);
  const int before = Calls();
  EXPECT_EQ(FlushVertexBatchD3D9(0), 0);
  EXPECT_EQ(Calls(), before + 1);
}

DWORD MainId() { return GetCallingThreadId(); }

struct WorkerFlush {
  int result = -2;
  int onMain = -1;
  DWORD worker = 0;
};

void FlushOnWorker(AsyncLoadJob* job) {
  WorkerFlush* call = AsyncJobTest::ContextOf<WorkerFlush>(job);
  call->worker = GetCallingThreadId();
  call->onMain = IsMainThread();
  call->result = FlushVertexBatchD3D9(1);
}

// A loading worker's flush is made by the main thread, which draws.
TEST_F(D3D9DrawTest, ALoadingWorkersFlushIsMadeOnTheMainThread) {
  Start();
  // The library's start has set up the loading system; workers are started
  // here when it has none running.
  ASSERT_EQ(AsyncLoadData.Initialized, 1);
  ASSERT_EQ(AsyncLoadData.MainThreadId, MainId());
  if (AsyncLoadData.ThreadsStarted == 0) {
    ASSERT_EQ(StartAsyncLoadThreads(2), 0);
  }
  ASSERT_EQ(DrawFillBoxD3D9(0, 0, 5, 5, kWhite), 0);
  const int before = Calls();
  WorkerFlush call;
  ASSERT_GE(QueueAsyncLoadJob(AsyncJobTest::MakeJob(FlushOnWorker, &call)), 0);
  while (GetAsyncLoadJobCount() > 0) {
    ServeMainThreadRequests();
    SleepMilliseconds(1);
  }
  EXPECT_NE(call.worker, MainId());
  EXPECT_EQ(call.onMain, 0);
  EXPECT_EQ(call.result, 0);
  EXPECT_EQ(Calls(), before + 1);
  EXPECT_EQ(VertexBatchD3D9.VertexCount, 0);
}

// ---- what the appenders write -----------------------------------------------------

// An axis-parallel line stops a tenth short of its second end; equal ends
// draw nothing.
TEST_F(D3D9DrawTest, LineEndsAndTheEmptyLine) {
  Start();
  struct Case {
    int x1, y1, x2, y2;
    float endX, endY;
  };
  const Case cases[] = {
      {10, 10, 10, 20, 10.0f, 19.9f}, {10, 20, 10, 10, 10.0f, 10.1f},
      {10, 10, 20, 10, 19.9f, 10.0f}, {20, 10, 10, 10, 10.1f, 10.0f},
      {0, 0, 5, 7, 5.0f, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    ASSERT_EQ(DrawLineD3D9(c.x1, c.y1, c.x2, c.y2, kWhite), 0);
    ASSERT_EQ(VertexBatchD3D9.VertexCount, 2);
    EXPECT_EQ(VertexBatchD3D9.PrimitiveType, static_cast<int>(D3DPT_LINELIST));
    EXPECT_FLOAT_EQ(Pending()[0].x, static_cast<float>(c.x1));
    EXPECT_FLOAT_EQ(Pending()[0].y, static_cast<float>(c.y1));
    EXPECT_FLOAT_EQ(Pending()[1].x, c.endX);
    EXPECT_FLOAT_EQ(Pending()[1].y, c.endY);
  }
  ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
  const int before = Calls();
  EXPECT_EQ(DrawLineD3D9(7, 7, 7, 7, kWhite), 0);
  EXPECT_EQ(VertexBatchD3D9.VertexCount, 0);
  ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
  EXPECT_EQ(Calls(), before);
}

// The winding of a filled triangle follows the cull mode: c is
// (x2-x1)(y3-y1) - (x3-x1)(y2-y1); mode 1 keeps it for c > 0, mode 2 for
// c < 0, otherwise p2 and p3 change places.
TEST_F(D3D9DrawTest, FilledTriangleWindingFollowsTheCullMode) {
  Start();
  struct Case {
    int cull;
    int p[3][2];
    int out[3][2];
  };
  const Case cases[] = {
      // c = 0*0 - 10*10 = -100
      {1, {{0, 0}, {0, 10}, {10, 0}}, {{0, 0}, {10, 0}, {0, 10}}},
      {2, {{0, 0}, {0, 10}, {10, 0}}, {{0, 0}, {0, 10}, {10, 0}}},
      {0, {{0, 0}, {0, 10}, {10, 0}}, {{0, 0}, {0, 10}, {10, 0}}},
      // c = 10*10 - 0*0 = 100
      {1, {{0, 0}, {10, 0}, {0, 10}}, {{0, 0}, {10, 0}, {0, 10}}},
      {2, {{0, 0}, {10, 0}, {0, 10}}, {{0, 0}, {0, 10}, {10, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cull " << c.cull << " p2 " << c.p[1][0] << "," << c.p[1][1]);
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    DrawSettings.cullMode = c.cull;
    ASSERT_EQ(DrawTriangleD3D9(c.p[0][0], c.p[0][1], c.p[1][0], c.p[1][1], c.p[2][0], c.p[2][1], kWhite, 1), 0);
    ASSERT_EQ(VertexBatchD3D9.VertexCount, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Pending()[i].x, static_cast<float>(c.out[i][0])) << i;
      EXPECT_EQ(Pending()[i].y, static_cast<float>(c.out[i][1])) << i;
    }
  }
  DrawSettings.cullMode = 0;
}

// The colour: each of red, green and blue is draw byte x colour byte / 255
// (truncated), the alpha is the blend parameter in a blend mode.
TEST_F(D3D9DrawTest, PrimitiveColourIsScaledByTheDrawColour) {
  Start();
  DrawSettings.blendMode = 1;
  DrawSettings.blendParam = 100;
  DrawSettings.drawBright = 0x80FF40;  // red 128, green 255, blue 64
  ApplyDrawColorStateD3D9();
  EXPECT_EQ(DrawColorWordD3D9, 0x6480FF40u);
  ASSERT_EQ(DrawFillBoxD3D9(0, 0, 4, 4, MakeScreenColorCode(200, 10, 255)), 0);
  // 128*200/255 = 100, 255*10/255 = 10, 64*255/255 = 64
  EXPECT_EQ(Pending()[0].color, 0x64640A40u);
  EXPECT_EQ(Pending()[3].color, 0x64640A40u);
  SetBlend(0, 255);
  DrawSettings.alphaAlways = 1;
  DrawSettings.blendParam = 7;
  ApplyDrawColorStateD3D9();
  EXPECT_EQ(DrawColorWordD3D9 >> 24, 7u);
  SetBlend(0, 255);
  EXPECT_EQ(DrawColorWordD3D9, 0xFFFFFFFFu);
}

// ---- pixels -------------------------------------------------------------------------

// A translucent outline (alpha 128 white over black: 128 in each channel)
// blends each border pixel exactly once (twice would give 192). Its edge
// columns are x1 and x2 - 1 and its edge rows y1 and y2 - 1, the smaller
// one left (top) on each axis.
TEST_F(D3D9DrawTest, ATranslucentBoxOutlineBlendsEachBorderPixelOnce) {
  Start();
  struct Case {
    int x1, y1, x2, y2;
    int left, top, right, bottom;  // inclusive edges
  };
  const Case cases[] = {
      {10, 10, 20, 20, 10, 10, 19, 19},
      {20, 10, 10, 20, 9, 10, 20, 19},   // columns 20 and 9
      {10, 20, 20, 10, 10, 9, 19, 20},   // rows 20 and 9
      {20, 20, 10, 10, 9, 9, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    ClearTarget();
    SetBlend(1, 128);
    ASSERT_EQ(DrawBoxFrameD3D9(c.x1, c.y1, c.x2, c.y2, kWhite), 0);
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    const Readback r = ReadTarget();
    ASSERT_GE(r.width, 30);
    for (int y = 5; y < 25; ++y) {
      for (int x = 5; x < 25; ++x) {
        const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        const bool border = inside && (x == c.left || x == c.right || y == c.top || y == c.bottom);
        const int red = r.Red(x, y);
        if (border) {
          EXPECT_NEAR(red, 128, 1) << x << "," << y;
        } else {
          EXPECT_EQ(red, 0) << x << "," << y;
        }
      }
    }
  }
  SetBlend(0, 255);
}

// A filled box covers columns x1..x2-1 and rows y1..y2-1 whatever the
// order of its corners; the part outside the draw area is cut off.
TEST_F(D3D9DrawTest, AFilledBoxCoversItsSortedRectangleInsideTheDrawArea) {
  Start();
  struct Case {
    int x1, y1, x2, y2;
    DrawArea area;
    int left, top, right, bottom;  // expected, exclusive right and bottom
  };
  const Case cases[] = {
      {10, 12, 20, 18, {0, 0, 640, 480}, 10, 12, 20, 18},
      {20, 18, 10, 12, {0, 0, 640, 480}, 10, 12, 20, 18},
      {20, 12, 10, 18, {0, 0, 640, 480}, 10, 12, 20, 18},
      {5, 5, 25, 25, {12, 8, 16, 30}, 12, 8, 16, 25},
      {5, 5, 25, 25, {12, 8, 12, 30}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    ClearTarget();
    DrawSettings.drawArea = c.area;
    const int before = Calls();
    ASSERT_EQ(DrawFillBoxD3D9(c.x1, c.y1, c.x2, c.y2, kWhite), 0);
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    EXPECT_EQ(Calls(), before + (c.right > c.left ? 1 : 0));
    DrawSettings.drawArea = DrawArea{0, 0, 640, 480};
    const Readback r = ReadTarget();
    ASSERT_GE(r.width, 30);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 30; ++x) {
        const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        EXPECT_EQ(r.At(x, y), in ? kWhite : 0u) << x << "," << y;
      }
    }
  }
}

// A translucent filled circle blends each pixel once; its rows are
// symmetric spans about the centre column, the middle row the whole
// diameter and the top row (y - 10) seven pixels wide.
TEST_F(D3D9DrawTest, ATranslucentFilledCircleBlendsEachRowOnce) {
  Start();
  // Span ends a tenth inside the pixel edges, where every rasteriser agrees;
  // at -0.5 they lie on the edges, which the start-up calibration settles.
  D3D9Start.SpanStartOffset = D3D9Start.SpanEndOffset = -0.1f;
  ClearTarget();
  SetBlend(1, 128);
  const int cx = 50, cy = 50, r = 10;
  ASSERT_EQ(DrawCircleD3D9(cx, cy, r, kWhite, 1, 0, 0), 0);
  ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
  SetBlend(0, 255);
  const Readback image = ReadTarget();
  ASSERT_GE(image.width, 70);
  for (int y = cy - r - 2; y <= cy + r + 2; ++y) {
    int first = -1, last = -1, count = 0;
    for (int x = cx - r - 2; x <= cx + r + 2; ++x) {
      const int red = image.Red(x, y);
      ASSERT_TRUE(red == 0 || (red >= 127 && red <= 129)) << x << "," << y << " " << red;
      if (red != 0) {
        if (first < 0) first = x;
        last = x;
        ++count;
      }
    }
    SCOPED_TRACE(y);
    if (y < cy - r || y > cy + r) {
      EXPECT_EQ(count, 0);
      continue;
    }
    ASSERT_GT(count, 0);
    EXPECT_EQ(last - first + 1, count);  // one span
    EXPECT_EQ(cx - first, last - cx);    // about the centre
  }
  int middle = 0, top = 0;
  for (int x = 30; x < 70; ++x) {
    middle += image.Red(x, cy) != 0 ? 1 : 0;
    top += image.Red(x, cy - r) != 0 ? 1 : 0;
  }
  EXPECT_EQ(middle, 2 * r + 1);
  EXPECT_EQ(top, 7);
}

// Filled ovals and rings, translucent, blend each pixel once and come out
// mirror-symmetric about their centre row and column.
TEST_F(D3D9DrawTest, TranslucentOvalsAndRingsBlendEachPixelOnce) {
  Start();
  D3D9Start.SpanStartOffset = D3D9Start.SpanEndOffset = -0.1f;
  struct Case {
    const char* what;
    int (*draw)();
    int rx, ry;  // extent about (60, 60)
  };
  const Case cases[] = {
      {"oval 14 x 8", [] { return DrawOvalD3D9(60, 60, 14, 8, kWhite, 1, 0, 0); }, 14, 8},
      {"oval 6 x 15", [] { return DrawOvalD3D9(60, 60, -6, 15, kWhite, 1, 0, 0); }, 6, 15},
      {"ring 12, 4", [] { return DrawCircleThickD3D9(60, 60, 12, kWhite, 4); }, 14, 14},
      {"oval ring 16 x 9, 3", [] { return DrawOvalThickD3D9(60, 60, 16, 9, kWhite, 3); }, 18, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearTarget();
    SetBlend(1, 128);
    ASSERT_EQ(c.draw(), 0);
    ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
    SetBlend(0, 255);
    const Readback image = ReadTarget();
    ASSERT_GE(image.width, 100);
    int lit = 0;
    for (int y = 60 - c.ry - 3; y <= 60 + c.ry + 3; ++y) {
      for (int x = 60 - c.rx - 3; x <= 60 + c.rx + 3; ++x) {
        const int red = image.Red(x, y);
        ASSERT_TRUE(red == 0 || (red >= 127 && red <= 129)) << x << "," << y << " " << red;
        EXPECT_EQ(red != 0, image.Red(120 - x, y) != 0) << x << "," << y;
        EXPECT_EQ(red != 0, image.Red(x, 120 - y) != 0) << x << "," << y;
        const bool beyond = x < 60 - c.rx || x > 60 + c.rx || y < 60 - c.ry || y > 60 + c.ry;
        if (beyond) {
          EXPECT_EQ(red, 0) << x << "," << y;
        }
        lit += red != 0 ? 1 : 0;
      }
    }
    EXPECT_GT(lit, 0);
  }
}

// A ring needs a thickness above 1; an oval a radius other than 0.
TEST_F(D3D9DrawTest, RingsAndOvalsRefuseWhatTheyCannotDraw) {
  Start();
  const int before = Calls();
  EXPECT_EQ(DrawCircleThickD3D9(50, 50, 10, kWhite, 1), -1);
  EXPECT_EQ(DrawCircleThickD3D9(50, 50, 10, kWhite, 0), -1);
  EXPECT_EQ(DrawOvalThickD3D9(50, 50, 10, 6, kWhite, 1), -1);
  EXPECT_EQ(DrawOvalD3D9(50, 50, 0, 6, kWhite, 1, 0, 0), -1);
  EXPECT_EQ(DrawOvalThickD3D9(50, 50, 10, 0, kWhite, 4), -1);
  EXPECT_EQ(Calls(), before);
  // A ring of thickness 2 draws.
  EXPECT_EQ(DrawCircleThickD3D9(50, 50, 10, kWhite, 2), 0);
  EXPECT_GT(Calls(), before);
}

// Circle vertices go out 2000 to a draw call. The walk itself is the
// landed shape geometry: a counting sink gives the number of points an
// outline emits; a filled circle inside the area emits one span (two
// vertices) on each of its 2r + 1 rows.
class CountingSink final : public ShapeSink {
 public:
  void Point(int, int) override { ++points; }
  void Span(int, int, int) override { ++spans; }
  int points = 0, spans = 0;
};

TEST_F(D3D9DrawTest, CirclesOfManyVerticesGoOutInChunksOf2000) {
  Start();
  // Larger than the target: the vertices beyond it are emitted and clipped
  // by the device.
  DrawSettings.drawArea = DrawArea{0, 0, 4000, 4000};
  struct Case {
    int r, fill;
    int vertices;  // 0: counted from the walk
  };
  const Case cases[] = {{1000, 1, 2 * (2 * 1000 + 1)}, {600, 0, 0}, {300, 1, 2 * 601}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " fill " << c.fill);
    int vertices = c.vertices;
    if (vertices == 0) {
      CountingSink sink;
      WalkCircleShape(2000, 2000, c.r, 0, 0, 0, BaseImageRect{0, 0, 4000, 4000}, nullptr, sink);
      vertices = sink.points;
      ASSERT_GT(vertices, 2000);
    }
    const int before = Calls();
    ASSERT_EQ(DrawCircleD3D9(2000, 2000, c.r, kWhite, c.fill, 0, 0), 0);
    EXPECT_EQ(Calls() - before, (vertices + 1999) / 2000) << vertices << " vertices";
  }
  DrawSettings.drawArea = DrawArea{0, 0, 640, 480};
}

// After a device change the pending vertices are dropped, not drawn, and
// the viewport and scissor follow the draw area again.
TEST_F(D3D9DrawTest, ReapplyingTheDrawSettingsDropsThePendingVertices) {
  Start();
  ASSERT_EQ(DrawFillBoxD3D9(0, 0, 5, 5, kWhite), 0);
  ASSERT_EQ(VertexBatchD3D9.VertexCount, 6);
  DrawSettings.drawArea = DrawArea{10, 20, 300, 200};
  const int before = Calls();
  EXPECT_EQ(ReapplyDrawSettingsD3D9(), 0);
  EXPECT_EQ(Calls(), before);
  EXPECT_EQ(VertexBatchD3D9.VertexCount, 0);
  EXPECT_EQ(VertexBatchD3D9.WritePos, VertexBatchD3D9.Buffers[0]);
  const D3D9StateCache& s = D3D9State;
  EXPECT_EQ(s.forceApply, 0);
  EXPECT_EQ(s.drawTexture, nullptr);
  EXPECT_EQ(s.viewportD3D9.X, 10u);
  EXPECT_EQ(s.viewportD3D9.Y, 20u);
  EXPECT_EQ(s.viewportD3D9.Width, 290u);
  EXPECT_EQ(s.viewportD3D9.Height, 180u);
  EXPECT_EQ(s.scissorRect.left, 10);
  EXPECT_EQ(s.scissorRect.top, 20);
  EXPECT_EQ(s.scissorRect.right, 300);
  EXPECT_EQ(s.scissorRect.bottom, 200);
  DrawSettings.drawArea = DrawArea{0, 0, 640, 480};
  EXPECT_EQ(ReapplyDrawSettingsD3D9(), 0);
  // Drawing goes on as before.
  ASSERT_EQ(DrawFillBoxD3D9(0, 0, 5, 5, kWhite), 0);
  ASSERT_EQ(FlushVertexBatchD3D9(0), 0);
  EXPECT_EQ(Calls(), before + 1);
}

// Without a device every entry answers -1.
TEST_F(D3D9DrawTest, WithoutADeviceEveryEntryAnswersMinusOne) {
  ASSERT_EQ(IsDirect3DDevice9Created(), 0);
  EXPECT_EQ(FlushVertexBatchD3D9(0), -1);
  EXPECT_EQ(DrawFillBoxD3D9(0, 0, 5, 5, kWhite), -1);
  EXPECT_EQ(DrawBoxFrameD3D9(0, 0, 5, 5, kWhite), -1);
  EXPECT_EQ(DrawLineD3D9(0, 0, 5, 5, kWhite), -1);
  EXPECT_EQ(DrawTriangleD3D9(0, 0, 5, 5, 0, 5, kWhite, 1), -1);
  EXPECT_EQ(DrawQuadrangleD3D9(0, 0, 5, 0, 5, 5, 0, 5, kWhite, 1), -1);
  EXPECT_EQ(DrawCircleD3D9(5, 5, 3, kWhite, 1, 0, 0), -1);
  EXPECT_EQ(DrawCircleThickD3D9(5, 5, 3, kWhite, 2), -1);
  EXPECT_EQ(DrawOvalD3D9(5, 5, 3, 2, kWhite, 1, 0, 0), -1);
  EXPECT_EQ(DrawOvalThickD3D9(5, 5, 3, 2, kWhite, 2), -1);
  EXPECT_EQ(SetVertexTypeD3D9(1), -1);
  EXPECT_EQ(ReapplyDrawSettingsD3D9(), -1);
}

}  // namespace
