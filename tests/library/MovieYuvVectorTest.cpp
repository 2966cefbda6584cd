// The movie frames' YUV rows (scalar, SSE2, AVX2 where the CPU has it)
// against the fixed-point rule written again here: every Y, U and V
// combination, rows whose length is not a multiple of the vector width, at
// any alignment, in buffers of exactly the row's size (so that the sanitizer
// sees a read or write past the row). The rule, in 1/16384:
//   R = (19070 (Y - 16) + 26148 (V - 128)) >> 14
//   G = (19070 (Y - 16) - 6406 (U - 128) - 13320 (V - 128)) >> 14
//   B = (19070 (Y - 16) + 33062 (U - 128)) >> 14
// each clamped to 0..255, written as blue, green, red, 255.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "MdBaseImageModule.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdMovieYuvVector.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;

struct YuvLevel {
  const char* name;
  MovieYuvRowFn row;
  bool vector;
};

// The scalar row and the vector rows this CPU runs.
std::vector<YuvLevel> Levels() {
  std::vector<YuvLevel> levels{{"scalar", &MovieYuvRowScalar, false}};
  const SoftVectorLevel best = SoftVectorBestLevel();
  if (best >= SoftVectorLevel::kSse2 && MovieYuvRowSse2() != nullptr) levels.push_back({"SSE2", MovieYuvRowSse2(), true});
  if (best >= SoftVectorLevel::kAvx2 && MovieYuvRowAvx2() != nullptr) levels.push_back({"AVX2", MovieYuvRowAvx2(), true});
  return levels;
}

// The pixel by the rule, bytes B, G, R, A.
void RulePixel(int y, int u, int v, std::uint8_t* out) {
  auto clamp = [](int c) { return static_cast<std::uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c); };
  const int luma = 19070 * (y - 16);
  out[0] = clamp((luma + 33062 * (u - 128)) >> 14);
  out[1] = clamp((luma - 6406 * (u - 128) - 13320 * (v - 128)) >> 14);
  out[2] = clamp((luma + 26148 * (v - 128)) >> 14);
  out[3] = 255;
}

// A vector row followed by the scalar row for what it left, as the movie
// player converts; a scalar level does the whole row.
void ConvertRow(const YuvLevel& level, const std::uint8_t* y, const std::uint8_t* uv, std::uint8_t* out, int count) {
  const int done = level.row(y, uv, out, count);
  if (level.vector) MovieYuvRowScalar(y + done, uv + done, out + 4 * done, count - done);
}

class MovieYuvVectorTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildBaseImageTables(); }
};

// Every Y with every U and V pair: 65,536 rows of 256 pixels, Y 0..255
// along the row, all pairs the row's (U, V).
TEST_F(MovieYuvVectorTest, EveryYuvCombinationFollowsTheRule) {
  std::vector<std::uint8_t> y(256), uv(256), out(4 * 256), expected(4 * 256);
  for (int i = 0; i < 256; ++i) y[i] = static_cast<std::uint8_t>(i);
  for (const YuvLevel& level : Levels()) {
    int mismatches = 0;
    for (int u = 0; u < 256 && mismatches < 5; ++u) {
      for (int v = 0; v < 256 && mismatches < 5; ++v) {
        for (int k = 0; k < 128; ++k) {
          uv[2 * k] = static_cast<std::uint8_t>(u);
          uv[2 * k + 1] = static_cast<std::uint8_t>(v);
        }
        for (int i = 0; i < 256; ++i) RulePixel(i, u, v, &expected[4 * i]);
        ConvertRow(level, y.data(), uv.data(), out.data(), 256);
        if (out != expected) {
          ++mismatches;
          for (int i = 0; i < 256; ++i) {
            if (std::memcmp(&out[4 * i], &expected[4 * i], 4) != 0) {
              ADD_FAILURE() << level.name << ": Y " << i << " U " << u << " V " << v;
              break;
            }
          }
        }
      }
    }
  }
}

// The scrambling generator: x = x * 214013 + 2531011, a byte from bits 16..23.
struct Scramble {
  std::uint32_t x;
  std::uint8_t Next() {
    x = x * 214013u + 2531011u;
    return static_cast<std::uint8_t>(x >> 16);
  }
};

// Odd lengths, lengths around the vector widths and misaligned buffers: each
// vector row does a multiple of its width, writes nothing past its pixels,
// and with the scalar row gives the rule's bytes. The chroma row holds
// (count + 1) / 2 pairs, the last one alone for an odd count.
TEST_F(MovieYuvVectorTest, RowsOfAnyLengthAndAlignmentFollowTheRule) {
  const int counts[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 47, 63, 64, 65, 641};
  for (const YuvLevel& level : Levels()) {
    Scramble scramble{0x1234u};
    for (const int count : counts) {
      for (int offset = 0; offset < 4; ++offset) {
        const int pairs = (count + 1) / 2;
        std::vector<std::uint8_t> y(offset + count), uv(offset + 2 * pairs);
        for (auto& b : y) b = scramble.Next();
        for (auto& b : uv) b = scramble.Next();
        const std::uint8_t* yRow = y.data() + offset;
        const std::uint8_t* uvRow = uv.data() + offset;
        std::vector<std::uint8_t> expected(4 * count);
        for (int x = 0; x < count; ++x) RulePixel(yRow[x], uvRow[x & ~1], uvRow[(x & ~1) + 1], &expected[4 * x]);

        std::vector<std::uint8_t> out(offset + 4 * count, 0xA5);
        std::uint8_t* row = out.data() + offset;
        const int done = level.row(yRow, uvRow, row, count);
        if (level.vector) {
          EXPECT_GE(done, 0);
          EXPECT_LE(done, count);
          EXPECT_EQ(done % 8, 0) << level.name << " count " << count;
          for (int i = 4 * done; i < 4 * count; ++i) {
            ASSERT_EQ(row[i], 0xA5) << level.name << " wrote byte " << i << " of " << count << " pixels";
          }
          MovieYuvRowScalar(yRow + done, uvRow + done, row + 4 * done, count - done);
        } else {
          EXPECT_EQ(done, count);
        }
        for (int i = 0; i < offset; ++i) ASSERT_EQ(out[i], 0xA5) << level.name << " wrote before the row";
        ASSERT_EQ(std::memcmp(row, expected.data(), expected.size()), 0)
            << level.name << " count " << count << " offset " << offset;
      }
    }
  }
}

}  // namespace
