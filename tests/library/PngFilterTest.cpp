// PNG row filters: the form the decoder calls (vector code where it pays)
// against the byte-by-byte form, on every filter type, pixel sizes 1 to 8 and
// row lengths that leave every remainder after the vector steps; and both
// against rows filtered by the test's own encoder, Paeth over every left,
// upper and upper-left byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ImageTestSupport.h"
#include "MdExtLibPngFilter.h"

namespace MD_FILE_LOCAL {

using namespace MdLib;
using image_test::Bytes;
using image_test::FilterRow;
using image_test::Lcg;

Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
  Lcg lcg(seed);
  Bytes out(count);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(lcg.Next());
  return out;
}

TEST(PngFilterTest, BothFormsUndoEveryFilterAlikeForEveryPixelSizeAndRowLength) {
  std::uint32_t seed = 1;
  for (int filter = 0; filter <= 4; ++filter) {
    for (std::size_t bpp = 1; bpp <= 8; ++bpp) {
      // Up to 5 vectors and every remainder, and one long row.
      std::vector<std::size_t> lengths;
      for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
      lengths.push_back(640 * bpp + 5);
      for (std::size_t length : lengths) {
        SCOPED_TRACE(testing::Message() << "filter " << filter << ", bpp " << bpp << ", " << length << " bytes");
        const Bytes up = RandomBytes(length, seed++);
        const Bytes done = RandomBytes(length, seed++);
        const Bytes filtered = FilterRow(filter, done, up, bpp);
        // A guard byte after the row shows any write past it.
        Bytes viaDecoder = filtered;
        Bytes viaScalar = filtered;
        viaDecoder.push_back(0xA5);
        viaScalar.push_back(0xA5);
        ASSERT_EQ(UnfilterPngRow(filter, viaDecoder.data(), up.data(), length, bpp), 0);
        ASSERT_EQ(UnfilterPngRowScalar(filter, viaScalar.data(), up.data(), length, bpp), 0);
        EXPECT_EQ(viaDecoder.back(), 0xA5);
        viaDecoder.pop_back();
        viaScalar.pop_back();
        ASSERT_EQ(viaScalar, done);
        ASSERT_EQ(viaDecoder, done);
      }
    }
  }
}

TEST(PngFilterTest, RandomRowsGiveTheSameBytesInBothForms) {
  // Rows that were never filtered from anything: the bytes still have to agree.
  std::uint32_t seed = 500;
  for (int filter = 1; filter <= 4; ++filter) {
    for (std::size_t bpp = 1; bpp <= 8; ++bpp) {
      for (std::size_t length : {std::size_t{17}, std::size_t{33}, std::size_t{255}, std::size_t{1001}}) {
        const Bytes up = RandomBytes(length, seed++);
        Bytes viaDecoder = RandomBytes(length, seed++);
        Bytes viaScalar = viaDecoder;
        UnfilterPngRow(filter, viaDecoder.data(), up.data(), length, bpp);
        UnfilterPngRowScalar(filter, viaScalar.data(), up.data(), length, bpp);
        ASSERT_EQ(viaDecoder, viaScalar) << "filter " << filter << ", bpp " << bpp << ", " << length << " bytes";
      }
    }
  }
}

// Every (left, upper, upper left) of Paeth: the upper row walks through every
// ordered pair of bytes (a de Bruijn sequence, so that pixel k sees upper left
// u[k - 1] and upper u[k]), and each finished row is the upper row plus an
// offset, so that the left neighbour is the upper left plus that offset;
// the rows take every offset.
TEST(PngFilterTest, PaethAgreesOverEveryLeftUpperAndUpperLeft) {
  Bytes up;
  {
    // Lyndon words of length 1 and 2 over 256 symbols, in order.
    for (int x = 0; x < 256; ++x) {
      up.push_back(static_cast<std::uint8_t>(x));
      for (int y = x + 1; y < 256; ++y) {
        up.push_back(static_cast<std::uint8_t>(x));
        up.push_back(static_cast<std::uint8_t>(y));
      }
    }
    up.push_back(0);  // the cycle closed, so that the last pair is seen too
  }
  ASSERT_EQ(up.size(), 65537u);
  for (std::size_t bpp : {std::size_t{1}, std::size_t{4}}) {
    // Pixels of bpp bytes, every byte of a pixel with the same upper row;
    // byte k of a pixel takes the offsets from k x rows on, so that the
    // pixel's bytes share the 256 offsets between them.
    const int rows = static_cast<int>((256 + bpp - 1) / bpp);
    Bytes wideUp;
    for (std::uint8_t u : up) wideUp.insert(wideUp.end(), bpp, u);
    for (int r = 0; r < rows; ++r) {
      Bytes done(wideUp.size());
      for (std::size_t i = 0; i < done.size(); ++i) {
        done[i] = static_cast<std::uint8_t>(wideUp[i] + r + static_cast<int>(i % bpp) * rows);
      }
      const Bytes filtered = FilterRow(4, done, wideUp, bpp);
      Bytes viaDecoder = filtered;
      ASSERT_EQ(UnfilterPngRow(4, viaDecoder.data(), wideUp.data(), viaDecoder.size(), bpp), 0);
      ASSERT_EQ(viaDecoder, done) << "bpp " << bpp << ", left = upper left + " << r;
      if (bpp == 1) {
        Bytes viaScalar = filtered;
        ASSERT_EQ(UnfilterPngRowScalar(4, viaScalar.data(), wideUp.data(), viaScalar.size(), bpp), 0);
        ASSERT_EQ(viaScalar, done) << "left = upper left + " << r;
      }
    }
  }
}

TEST(PngFilterTest, AFilterTypeAboveFourIsRefusedAndTheRowLeftAlone) {
  const Bytes up = RandomBytes(24, 7);
  for (int filter : {5, 6, 255, -1}) {
    for (std::size_t bpp : {std::size_t{1}, std::size_t{4}}) {
      Bytes row = RandomBytes(24, 8);
      const Bytes before = row;
      EXPECT_EQ(UnfilterPngRow(filter, row.data(), up.data(), row.size(), bpp), -1);
      EXPECT_EQ(UnfilterPngRowScalar(filter, row.data(), up.data(), row.size(), bpp), -1);
      EXPECT_EQ(row, before);
    }
  }
}

}  // namespace
