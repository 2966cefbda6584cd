// The growable byte ring buffer: growth sizes, wrapping reads, peeking, and
// a grow that cannot be made.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MdRingBuffer.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

// What a writer does: make room, then copy at the end, wrapping at the size.
void Append(RingBuffer* ring, const std::vector<unsigned char>& bytes) {
  ASSERT_EQ(GrowRingBuffer(ring, static_cast<int>(bytes.size())), 0);
  for (unsigned char b : bytes) {
    if (ring->End == ring->Size) ring->End = 0;
    ring->Data[ring->End++] = b;
    ring->Stored++;
  }
}

std::vector<unsigned char> Bytes(int first, int count) {
  std::vector<unsigned char> v(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = static_cast<unsigned char>(first + i);
  return v;
}

class RingBufferTest : public testing::Test {
 protected:
  void SetUp() override { InitializeRingBuffer(&ring_); }
  void TearDown() override { FreeRingBuffer(&ring_); }
  RingBuffer ring_;
};

TEST_F(RingBufferTest, GrowSizeFollowsStoredTimesThreeHalvesPlusRequestPlus1000) {
  ASSERT_EQ(GrowRingBuffer(&ring_, 10), 0);
  EXPECT_EQ(ring_.Size, 1010);   // 0 * 3 / 2 + 10 + 1000
  EXPECT_EQ(ring_.Start, 0);
  EXPECT_EQ(ring_.End, 0);
  EXPECT_EQ(ring_.Stored, 0);

  // Room enough: nothing changes.
  unsigned char* data = ring_.Data;
  ASSERT_EQ(GrowRingBuffer(&ring_, 1010), 0);
  EXPECT_EQ(ring_.Data, data);
  EXPECT_EQ(ring_.Size, 1010);

  Append(&ring_, Bytes(0, 1001));
  ASSERT_EQ(GrowRingBuffer(&ring_, 20), 0);
  EXPECT_EQ(ring_.Size, 1001 * 3 / 2 + 20 + 1000);   // 1001 + 20 > 1010
  EXPECT_EQ(ring_.End, 1001);
}

TEST_F(RingBufferTest, ReadingEverythingEmptiesAndPeekLeavesStateAlone) {
  Append(&ring_, Bytes(1, 6));
  unsigned char out[6] = {};
  ASSERT_EQ(ReadRingBuffer(&ring_, out, 4, 1), 0);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4), Bytes(1, 4));
  EXPECT_EQ(ring_.Start, 0);
  EXPECT_EQ(ring_.Stored, 6);

  ASSERT_EQ(ReadRingBuffer(&ring_, out, 6, 0), 0);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 6), Bytes(1, 6));
  EXPECT_EQ(ring_.Stored, 0);
  EXPECT_EQ(ring_.Start, ring_.End);
}

TEST_F(RingBufferTest, ShortReadFailsAndChangesNothing) {
  Append(&ring_, Bytes(9, 4));
  unsigned char out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ReadRingBuffer(&ring_, out, 5, 0), -1);
  EXPECT_EQ(ring_.Stored, 4);
  EXPECT_EQ(ring_.Start, 0);
  EXPECT_EQ(out[0], 0xEE);
}

TEST_F(RingBufferTest, WrappedReadsAndGrowKeepByteOrder) {
  ASSERT_EQ(GrowRingBuffer(&ring_, 10), 0);   // size 1010
  Append(&ring_, Bytes(0, 1000));
  std::vector<unsigned char> out(1000);
  ASSERT_EQ(ReadRingBuffer(&ring_, out.data(), 990, 0), 0);   // start 990, 10 stored

  // 1000 more: 1010 in the buffer, the new bytes wrapping past the end.
  Append(&ring_, Bytes(100, 1000));
  ASSERT_EQ(ring_.Size, 1010);   // 10 + 1000 fits exactly, no growth
  EXPECT_EQ(ring_.Stored, 1010);
  EXPECT_EQ(ring_.End, ring_.Start);   // full

  // A read across the wrap point.
  unsigned char wrapped[30];
  ASSERT_EQ(ReadRingBuffer(&ring_, wrapped, 30, 1), 0);
  std::vector<unsigned char> expected = Bytes(990, 10);   // 990..999 cut to a byte
  const std::vector<unsigned char> tail = Bytes(100, 20);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(std::vector<unsigned char>(wrapped, wrapped + 30), expected);

  // Growing the full, wrapped buffer puts the first stored byte at index 0.
  ASSERT_EQ(GrowRingBuffer(&ring_, 1), 0);
  EXPECT_EQ(ring_.Size, 1010 * 3 / 2 + 1 + 1000);
  EXPECT_EQ(ring_.Start, 0);
  EXPECT_EQ(ring_.End, 1010);
  EXPECT_EQ(ring_.Data[0], static_cast<unsigned char>(990));
  std::vector<unsigned char> all(1010);
  ASSERT_EQ(ReadRingBuffer(&ring_, all.data(), 1010, 0), 0);
  expected = Bytes(990, 10);
  const std::vector<unsigned char> rest = Bytes(100, 1000);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(all, expected);
}

TEST_F(RingBufferTest, ReadEndingExactlyAtTheSizeWrapsStartToZeroOnNextUse) {
  ASSERT_EQ(GrowRingBuffer(&ring_, 10), 0);   // size 1010
  Append(&ring_, Bytes(0, 1010));
  EXPECT_EQ(ring_.End, 1010);
  unsigned char out[1010];
  ASSERT_EQ(ReadRingBuffer(&ring_, out, 1010, 0), 0);
  EXPECT_EQ(ring_.Start, 1010);   // equal to the size: the same as 0
  Append(&ring_, Bytes(50, 3));
  unsigned char three[3];
  ASSERT_EQ(ReadRingBuffer(&ring_, three, 3, 0), 0);
  EXPECT_EQ(std::vector<unsigned char>(three, three + 3), Bytes(50, 3));
}

TEST_F(RingBufferTest, FailedGrowKeepsTheStoredBytes) {
  Append(&ring_, Bytes(7, 200));
  unsigned char* data = ring_.Data;
  const int size = ring_.Size;
  // stored * 3 / 2 + n + 1000 passes the int range: the grow cannot be made.
  EXPECT_EQ(GrowRingBuffer(&ring_, 0x7FFFFF00), -1);
  EXPECT_EQ(ring_.Data, data);
  EXPECT_EQ(ring_.Size, size);
  EXPECT_EQ(ring_.Stored, 200);
  std::vector<unsigned char> out(200);
  ASSERT_EQ(ReadRingBuffer(&ring_, out.data(), 200, 0), 0);
  EXPECT_EQ(out, Bytes(7, 200));

  EXPECT_EQ(GrowRingBuffer(&ring_, -1), -1);
  EXPECT_EQ(ReadRingBuffer(&ring_, out.data(), -1, 0), -1);
}

}  // namespace
