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
#include <gtest/gtest.h>

#include <cstring>

#include "D3D11BackEndFixture.h"

namespace {

using D3D11Test::BackEndTest;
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
    ID3D11Buffer* previous = nullptr;
    for (const Case& c : {Case{100, 16496, false}, Case{16496, 16496, true}, Case{16497, 32896, false}}) {
      SCOPED_TRACE(c.bytes);
      const int result =
          vertex ? MdLib::SetupCommonVertexBufferD3D11(c.bytes) : MdLib::SetupCommonIndexBufferD3D11(c.bytes);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(common->Capacity, c.capacity);
      ASSERT_NE(common->Buffer, nullptr);
      if (previous != nullptr) {
        EXPECT_EQ(common->Buffer == previous, c.sameBuffer);
      }
      previous = common->Buffer;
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

}  // namespace
