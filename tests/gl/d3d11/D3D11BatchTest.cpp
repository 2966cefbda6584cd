// The Direct3D 11 vertex batch and common buffers on the layer's device:
// when queued vertices go out as one draw, when they are dropped, and how
// the common buffers grow.
//
// Numbers used below:
// - VERTEX2D (2-D, one texture) is 28 bytes, so a 64 KB batch holds
//   65536 / 28 = 2340 vertices; a quad is 6 vertices of a triangle list, a
//   line segment 2 of a line list.
// - A common buffer asked for b bytes gets ((b + 16399) / 16) x 16 bytes:
//   100 -> 16499 / 16 = 1031 -> 16496; 16497 -> 32896 / 16 = 2056 -> 32896.
// - Drawn into an 8 x 8 target, screen pixels go to clip space through the
//   inverse of the target's viewport: x' = x / 4 - 1, y' = 1 - y / 4; as a
//   row-vector matrix m00 = 1/4, m11 = -1/4, m22 = 1, m30 = -1, m31 = 1,
//   m33 = 1. A quad over x 0..4 covers the pixel centres 0.5 .. 3.5, the left
//   half; one over x 4..8 the right half.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/MdGraphicsD3D11Shader.h"
#include "D3D11BackEndFixture.h"

namespace MD_FILE_LOCAL {

using D3D11Test::BackEndTest;
using D3D11Test::Held;
using MdLib::VertexBatch;

constexpr int kTriangles = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
constexpr int kLines = D3D11_PRIMITIVE_TOPOLOGY_LINELIST;

class D3D11BatchTest : public BackEndTest {};

// Two quads of one texture share a draw; when the second six vertices come
// as a line list, the first quad goes out alone and each is its own draw.
TEST_F(D3D11BatchTest, QueuedVerticesGoOutAsOneDrawUntilTheTopologyChanges) {
  struct Case {
    const char* name;
    int secondTopology;
    int draws;
  };
  for (const Case& c : {Case{"two quads", kTriangles, 1}, Case{"then three line segments", kLines, 2}}) {
    SCOPED_TRACE(c.name);
    const int before = Draws();
    ASSERT_TRUE(AppendQuad());
    ASSERT_TRUE(AppendQuad(c.secondTopology));
    EXPECT_EQ(VertexBatch.VertexCount, c.secondTopology == kTriangles ? 12 : 6);
    EXPECT_EQ(MdLib::FlushVertexBatchD3D11(-1, 0), 0);
    EXPECT_EQ(Draws() - before, c.draws);
    EXPECT_EQ(VertexBatch.VertexCount, 0);
  }
}

// A quad that would take the batch's last free slot goes into a new batch:
// with 2334 vertices queued, 2334 + 6 = 2340 is the capacity.
TEST_F(D3D11BatchTest, AQuadThatWouldFillTheLastSlotFlushesFirst) {
  struct Case {
    int queued;
    int draws;
    int countAfter;
  };
  for (const Case& c : {Case{2328, 0, 2334}, Case{2334, 1, 6}}) {
    SCOPED_TRACE(c.queued);
    ASSERT_TRUE(AppendQuad(kTriangles, c.queued));
    const int before = Draws();
    ASSERT_TRUE(AppendQuad());
    EXPECT_EQ(Draws() - before, c.draws);
    EXPECT_EQ(VertexBatch.VertexCount, c.countAfter);
    MdLib::FlushVertexBatchD3D11(-1, 0);
  }
  // More vertices than a batch can ever hold are refused.
  EXPECT_FALSE(AppendQuad(kTriangles, 2340));
  EXPECT_EQ(VertexBatch.VertexCount, 0);
}

// Pending vertices behind an opaque blend border, or while the library
// ends, vanish without a draw; the batch takes vertices again afterwards.
TEST_F(D3D11BatchTest, HiddenOrEndingVerticesAreDroppedWithoutADraw) {
  struct Case {
    const char* name;
    int borderOpaque;
    int ending;
    int draws;
  };
  for (const Case& c : {Case{"drawn", 0, 0, 1}, Case{"opaque border", 1, 0, 0}, Case{"library ending", 0, 1, 0}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(AppendQuad());
    MdLib::D3D11State.blendBorderOpaque = c.borderOpaque;
    MdLib::LibrarySystem.endRequest = c.ending;
    const int before = Draws();
    EXPECT_EQ(MdLib::FlushVertexBatchD3D11(-1, 0), 0);
    EXPECT_EQ(Draws() - before, c.draws);
    EXPECT_EQ(VertexBatch.VertexCount, 0);
    MdLib::D3D11State.blendBorderOpaque = 0;
    MdLib::LibrarySystem.endRequest = 0;
    EXPECT_TRUE(AppendQuad());
    MdLib::FlushVertexBatchD3D11(-1, 0);
  }
}

// Without a buffer to write into, an append is refused instead of writing
// through a stale address; a flush keeps the space kind it is given.
TEST_F(D3D11BatchTest, WithoutAMappedBufferAnAppendIsRefused) {
  MdLib::ReleaseStandardVertexBufferD3D11();
  void* at = reinterpret_cast<void*>(1);
  EXPECT_EQ(MdLib::ReserveBatchVerticesD3D11(6, kTriangles, 0, &at), -1);
  EXPECT_EQ(at, nullptr);
  EXPECT_EQ(VertexBatch.VertexCount, 0);
  EXPECT_EQ(MdLib::FlushVertexBatchD3D11(1, 0), 0);
  EXPECT_EQ(VertexBatch.SpaceKind, 1);
  EXPECT_EQ(MdLib::FlushVertexBatchD3D11(-1, 0), 0);
  EXPECT_EQ(VertexBatch.SpaceKind, 1);
}

// A flush whose new mapping fails leaves the batch without a write address:
// appends are refused while mapping keeps failing, and the first append
// that can map the buffer again is taken.
TEST_F(D3D11BatchTest, AFailedMapLeavesNoWriteAddressUntilAnAppendMapsAgain) {
  ASSERT_TRUE(AppendQuad());
  const int before = Draws();
  MdLib::D3D11WrapFaultSeam.FailMaps = 2;
  EXPECT_EQ(MdLib::FlushVertexBatchD3D11(-1, 0), -1);
  EXPECT_EQ(Draws() - before, 1);   // the quad was written before and is drawn
  EXPECT_EQ(VertexBatch.MappedBase, nullptr);
  EXPECT_EQ(VertexBatch.WritePos, nullptr);
  EXPECT_FALSE(AppendQuad());
  EXPECT_EQ(VertexBatch.VertexCount, 0);
  EXPECT_TRUE(AppendQuad());
  EXPECT_EQ(VertexBatch.VertexCount, 6);
  EXPECT_NE(VertexBatch.MappedBase, nullptr);
}

// A common buffer that cannot be made skips its draw; the next draw makes it.
TEST_F(D3D11BatchTest, ACommonBufferThatCannotGrowSkipsItsDraw) {
  const unsigned char vertices[3 * 28] = {};
  const int before = Draws();
  MdLib::D3D11WrapFaultSeam.FailBufferCreates = 1;
  EXPECT_EQ(MdLib::DrawPrimitiveByCommonBufferD3D11(1, kTriangles, vertices, 3, 0), -1);
  EXPECT_EQ(Draws(), before);
  EXPECT_EQ(MdLib::CommonVertexBuffer.Buffer, nullptr);
  EXPECT_EQ(MdLib::CommonVertexBuffer.Capacity, 0);
  EXPECT_EQ(MdLib::DrawPrimitiveByCommonBufferD3D11(1, kTriangles, vertices, 3, 0), 0);
  EXPECT_EQ(Draws(), before + 1);
  EXPECT_EQ(MdLib::CommonVertexBuffer.Capacity, (3 * 28 + 16399) / 16 * 16);
}

TEST_F(D3D11BatchTest, CommonBuffersGrowWithSlackAndAreReused) {
  struct Case {
    int bytes;
    int capacity;
    bool sameBuffer;
  };
  for (auto* common : {&MdLib::CommonVertexBuffer, &MdLib::CommonIndexBuffer}) {
    const bool vertex = common == &MdLib::CommonVertexBuffer;
    SCOPED_TRACE(vertex ? "vertex" : "index");
    // Every buffer seen is held until the cases are done: a buffer made later
    // cannot take the address of one released meanwhile, so equal addresses
    // mean the same buffer.
    Held<ID3D11Buffer> seen[3];
    int count = 0;
    for (const Case& c : {Case{100, 16496, false}, Case{16496, 16496, true}, Case{16497, 32896, false}}) {
      SCOPED_TRACE(c.bytes);
      const int result =
          vertex ? MdLib::SetupCommonVertexBufferD3D11(c.bytes) : MdLib::SetupCommonIndexBufferD3D11(c.bytes);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(common->Capacity, c.capacity);
      ASSERT_NE(common->Buffer, nullptr);
      if (count > 0) {
        EXPECT_EQ(common->Buffer == seen[count - 1].get(), c.sameBuffer);
      }
      common->Buffer->AddRef();
      seen[count++].object = common->Buffer;
    }
  }
  EXPECT_EQ(MdLib::SetupCommonVertexBufferD3D11(-1), -1);
}

// A common-buffer draw counts one draw; a lit 3-D draw without its shader
// set-up draws nothing and fails.
TEST_F(D3D11BatchTest, CommonBufferDrawsCountOnceAndFailWithoutTheLitSetUp) {
  const unsigned char vertices[3 * 48] = {};
  const int before = Draws();
  EXPECT_EQ(MdLib::DrawPrimitiveByCommonBufferD3D11(1, kTriangles, vertices, 3, 1), 0);
  EXPECT_EQ(Draws() - before, 1);
  EXPECT_EQ(MdLib::D3D11State.vertexBuffer, MdLib::CommonVertexBuffer.Buffer);
  EXPECT_EQ(MdLib::DrawPrimitiveByCommonBufferD3D11(MdLib::VERTEX_TYPE_VERTEX3D, kTriangles, vertices, 3, 1), -1);
  EXPECT_EQ(MdLib::DrawPrimitiveByCommonBufferD3D11(7, kTriangles, vertices, 3, 1), -1);
  EXPECT_EQ(Draws() - before, 1);
}

// The batch on the built-in shaders: two quads of one vertex type, queued
// one after the other, are one draw, and each fills its half of the target.
class D3D11BatchDrawTest : public BackEndTest {
 protected:
  void SetUp() override {
    BackEndTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(MdLib::CreateBaseShadersD3D11(), 0);
    ASSERT_EQ(MdLib::CreateBaseInputLayoutsD3D11(), 0);
    D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_RENDER_TARGET, 0, 0};
    ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, target_.out()), S_OK);
    ASSERT_EQ(device_->CreateRenderTargetView(target_.get(), nullptr, view_.out()), S_OK);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    context_->ClearRenderTargetView(view_.get(), black);
  }

  void TearDown() override {
    MdLib::SetCachedRenderTargetD3D11(nullptr, nullptr, 0);
    MdLib::SetCachedPixelShaderD3D11(nullptr, 1);
    MdLib::ResetCachedVertexShaderD3D11(0);
    MdLib::TerminateBaseInputLayoutsD3D11();
    MdLib::ReleaseShaderObjectsD3D11();
    MdLib::TerminateShaderCodeD3D11();
    BackEndTest::TearDown();
  }

  // The 8 x 8 target bound in slot 0, screen pixels mapped onto it, and the
  // untextured pixel shader of kind 0.
  void DrawIntoTheTargetUntextured() {
    ASSERT_EQ(MdLib::SetCachedRenderTargetD3D11(target_.get(), view_.get(), 0), 0);
    ASSERT_EQ(MdLib::SetViewportRectD3D11(0.0f, 0.0f, 8.0f, 8.0f), 0);
    MdLib::Mat4F toClip{};
    toClip.m[0][0] = 0.25f;
    toClip.m[1][1] = -0.25f;
    toClip.m[2][2] = 1.0f;
    toClip.m[3][0] = -1.0f;
    toClip.m[3][1] = 1.0f;
    toClip.m[3][3] = 1.0f;
    ASSERT_EQ(MdLib::SetCachedScreenToClipMatrixD3D11(&toClip), 0);
    ASSERT_EQ(MdLib::SetCachedPixelShaderD3D11(MdLib::ShaderObjectsD3D11.UntexturedPixelShaders[0], 1), 0);
  }

  // Texel (x, y) of the target as R, G, B, A bytes.
  std::vector<unsigned char> Texel(unsigned x, unsigned y) {
    return D3D11Test::ReadTexel(device_, context_, target_.get(), x, y, 4);
  }

  D3D11Test::Held<ID3D11Texture2D> target_;
  D3D11Test::Held<ID3D11RenderTargetView> view_;
};

struct ScreenVertexNoTex {
  float x, y, z, rhw;
  unsigned char colour[4];
};
static_assert(sizeof(ScreenVertexNoTex) == 20, "VERTEX_NOTEX_2D is 20 bytes");

void PutQuad(void* at, float left, float right, const unsigned char colour[4]) {
  auto* v = static_cast<ScreenVertexNoTex*>(at);
  const float xs[6] = {left, right, left, right, right, left};
  const float ys[6] = {0.0f, 0.0f, 8.0f, 0.0f, 8.0f, 8.0f};
  for (int i = 0; i < 6; ++i) {
    v[i] = ScreenVertexNoTex{xs[i], ys[i], 0.0f, 1.0f, {colour[0], colour[1], colour[2], colour[3]}};
  }
}

TEST_F(D3D11BatchDrawTest, TwoQueuedQuadsAreOneDrawThatFillsBothHalves) {
  ASSERT_NO_FATAL_FAILURE(DrawIntoTheTargetUntextured());

  const unsigned char green[4] = {0, 255, 0, 255};
  const unsigned char white[4] = {255, 255, 255, 255};
  MdLib::VertexBatch.TextureUse = 0;
  void* at = nullptr;
  ASSERT_EQ(MdLib::ReserveBatchVerticesD3D11(6, kTriangles, 0, &at), 0);
  PutQuad(at, 0.0f, 4.0f, green);
  ASSERT_EQ(MdLib::ReserveBatchVerticesD3D11(6, kTriangles, 0, &at), 0);
  PutQuad(at, 4.0f, 8.0f, white);
  const int before = Draws();
  ASSERT_EQ(MdLib::FlushVertexBatchD3D11(-1, 0), 0);
  EXPECT_EQ(Draws() - before, 1);
  EXPECT_EQ(MdLib::D3D11State.vertexShader, MdLib::ShaderObjectsD3D11.BaseVertexShaders[0]);
  EXPECT_EQ(MdLib::D3D11State.inputLayout, MdLib::InputLayoutsD3D11.BaseInputLayouts[0]);

  struct Probe {
    unsigned x, y;
    std::vector<unsigned char> rgba;
  };
  for (const Probe& p : {Probe{0, 0, {0, 255, 0, 255}}, Probe{3, 7, {0, 255, 0, 255}},
                         Probe{4, 0, {255, 255, 255, 255}}, Probe{7, 7, {255, 255, 255, 255}}}) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(Texel(p.x, p.y), p.rgba);
  }
}

// Grid strips worked by hand. A 3 x 3 grid: pair 0 runs 3,0 4,1 5,2 and
// repeats its last (2); pair 1 repeats its first (6), then 6,3 7,4 8,5 and,
// being the last, no copy after. A 100 x 7 grid: a strip takes 200 indices,
// 201 with the copy after it (pair 0), 202 with both copies; after pairs
// 0..3 the buffer holds 201 + 3 x 202 = 807 and pair 4 would make it 1009,
// so the first draw takes 807 (ending with pair 3's last, 300 + 99) and the
// second pairs 4 and 5: 201 + 201 = 402, opening with 500, 400 and joined
// at 201 by the copy of 600.
TEST(D3D11GridMeshTest, StripsAreJoinedAndSplitAtTheBufferSize) {
  std::uint16_t indices[MdLib::GRID_MESH_INDEX_MAX];
  int row = 0;
  ASSERT_EQ(MdLib::FillGridMeshIndicesD3D11(3, 3, &row, indices), 14);
  const std::vector<std::uint16_t> small(indices, indices + 14);
  EXPECT_EQ(small, (std::vector<std::uint16_t>{3, 0, 4, 1, 5, 2, 2, 6, 6, 3, 7, 4, 8, 5}));
  EXPECT_EQ(row, 2);
  EXPECT_EQ(MdLib::FillGridMeshIndicesD3D11(3, 3, &row, indices), 0);

  row = 0;
  ASSERT_EQ(MdLib::FillGridMeshIndicesD3D11(2, 2, &row, indices), 4);
  EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 4), (std::vector<std::uint16_t>{2, 0, 3, 1}));

  row = 0;
  ASSERT_EQ(MdLib::FillGridMeshIndicesD3D11(100, 7, &row, indices), 807);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(indices[199], 99);    // pair 0's last, then its copy
  EXPECT_EQ(indices[200], 99);
  EXPECT_EQ(indices[201], 200);   // pair 1 opens with a copy of its first
  EXPECT_EQ(indices[202], 200);
  EXPECT_EQ(indices[806], 399);
  ASSERT_EQ(MdLib::FillGridMeshIndicesD3D11(100, 7, &row, indices), 402);
  EXPECT_EQ(indices[0], 500);
  EXPECT_EQ(indices[1], 400);
  EXPECT_EQ(indices[200], 499);   // pair 4's copy of its last
  EXPECT_EQ(indices[201], 600);
  EXPECT_EQ(indices[202], 600);
  EXPECT_EQ(indices[401], 599);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(MdLib::FillGridMeshIndicesD3D11(100, 7, &row, indices), 0);

  // The widest grid's one strip and its copy fill the buffer exactly.
  row = 0;
  EXPECT_EQ(MdLib::FillGridMeshIndicesD3D11(499, 3, &row, indices), 999);
  EXPECT_EQ(MdLib::FillGridMeshIndicesD3D11(499, 3, &row, indices), 998);

  struct Bad {
    const char* name;
    int columns, rows;
  };
  for (const Bad& b : {Bad{"one column", 1, 5}, Bad{"one row", 5, 1}, Bad{"a strip wider than the buffer", 500, 2},
                       Bad{"more vertices than 16-bit indices reach", 400, 200}}) {
    SCOPED_TRACE(b.name);
    row = 0;
    EXPECT_EQ(MdLib::FillGridMeshIndicesD3D11(b.columns, b.rows, &row, indices), -1);
  }
}

struct ScreenVertex {
  float x, y, z, rhw;
  unsigned char colour[4];
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28, "VERTEX2D is 28 bytes");

// White grids spread over the whole 8 x 8 target paint every texel: a 3 x 3
// grid in one draw, a 100 x 7 grid in two (its strips overflow the index
// buffer after four row pairs); a bad grid draws nothing.
TEST_F(D3D11BatchDrawTest, GridMeshesCoverTheTargetInAsManyDrawsAsTheirStripsNeed) {
  ASSERT_NO_FATAL_FAILURE(DrawIntoTheTargetUntextured());

  struct Case {
    int columns, rows;
    int draws;
  };
  for (const Case& c : {Case{3, 3, 1}, Case{100, 7, 2}}) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    context_->ClearRenderTargetView(view_.get(), black);
    std::vector<ScreenVertex> grid;
    for (int r = 0; r < c.rows; ++r) {
      for (int col = 0; col < c.columns; ++col) {
        grid.push_back(ScreenVertex{8.0f * col / (c.columns - 1), 8.0f * r / (c.rows - 1), 0.0f, 1.0f,
                                    {255, 255, 255, 255}, 0.0f, 0.0f});
      }
    }
    const int before = Draws();
    ASSERT_EQ(MdLib::DrawGridMeshD3D11(grid.data(), c.columns, c.rows), 0);
    EXPECT_EQ(Draws() - before, c.draws);
    for (unsigned y = 0; y < 8; ++y) {
      for (unsigned x = 0; x < 8; ++x) {
        ASSERT_EQ(Texel(x, y), (std::vector<unsigned char>{255, 255, 255, 255})) << x << "," << y;
      }
    }
  }

  std::vector<ScreenVertex> grid(1000);
  const int before = Draws();
  EXPECT_EQ(MdLib::DrawGridMeshD3D11(nullptr, 3, 3), -1);
  EXPECT_EQ(MdLib::DrawGridMeshD3D11(grid.data(), 1, 3), -1);
  EXPECT_EQ(MdLib::DrawGridMeshD3D11(grid.data(), 3, 1), -1);
  EXPECT_EQ(MdLib::DrawGridMeshD3D11(grid.data(), 500, 2), -1);
  EXPECT_EQ(Draws() - before, 0);
}

}  // namespace
