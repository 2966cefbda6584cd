// The YUV frame converters against a model of their own: where each layout
// keeps a pixel's Y, U and V (worked out per pixel, not per chroma unit) and
// the colour rule written from its real coefficients. Frames are filled with
// corner bytes (0, 1, 127, 128, 129, 254, 255 and the video range's ends)
// so that every clamp and every chroma offset is hit; odd sizes check that a
// remainder without a whole chroma unit stays as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "MdBaseImage.h"

namespace MD_FILE_LOCAL {

using Bytes = std::vector<std::uint8_t>;

enum class Layout { NV11, NV12, YV12, UYVY, YUY2, YVYU };

struct Where {
  std::size_t y;
  std::size_t u;
  std::size_t v;
};

// Bytes a w x h frame of the layout takes.
std::size_t FrameBytes(Layout layout, int w, int h) {
  const std::size_t luma = static_cast<std::size_t>(w) * h;
  switch (layout) {
    case Layout::NV11: return luma + static_cast<std::size_t>(w / 2) * h;
    case Layout::NV12: return luma + static_cast<std::size_t>(w) * (h / 2);
    case Layout::YV12: return luma + 2 * static_cast<std::size_t>(w / 2) * (h / 2);
    default: return luma * 2;
  }
}

// Offsets of pixel (x, y)'s samples, or nothing when the pixel has no whole
// chroma unit (the converters leave it alone).
std::optional<Where> Locate(Layout layout, int w, int h, int x, int y) {
  const std::size_t luma = static_cast<std::size_t>(w) * h;
  const std::size_t yPlane = static_cast<std::size_t>(y) * w + x;
  switch (layout) {
    case Layout::NV11: {
      if (x >= w / 4 * 4) return std::nullopt;
      const std::size_t c = luma + static_cast<std::size_t>(y) * (w / 2) + (x / 4) * 2;
      return Where{yPlane, c, c + 1};
    }
    case Layout::NV12: {
      if (x >= w / 2 * 2 || y >= h / 2 * 2) return std::nullopt;
      const std::size_t c = luma + static_cast<std::size_t>(y / 2) * w + (x / 2) * 2;
      return Where{yPlane, c, c + 1};
    }
    case Layout::YV12: {
      if (x >= w / 2 * 2 || y >= h / 2 * 2) return std::nullopt;
      const std::size_t quarter = static_cast<std::size_t>(w / 2) * (h / 2);
      const std::size_t at = static_cast<std::size_t>(y / 2) * (w / 2) + x / 2;
      return Where{yPlane, luma + quarter + at, luma + at};   // V plane first, then U
    }
    case Layout::UYVY:
    case Layout::YUY2:
    case Layout::YVYU: {
      if (x >= w / 2 * 2) return std::nullopt;
      const std::size_t pair = static_cast<std::size_t>(y) * w * 2 + (x / 2) * 4;
      const std::size_t second = x % 2;
      if (layout == Layout::UYVY) return Where{pair + 1 + 2 * second, pair, pair + 2};
      if (layout == Layout::YUY2) return Where{pair + 2 * second, pair + 1, pair + 3};
      return Where{pair + 2 * second, pair + 3, pair + 1};
    }
  }
  return std::nullopt;
}

// The colour rule from the BT.601 coefficients (times 32768, truncated).
struct Bgr {
  int blue;
  int green;
  int red;
};
int ModelChannel(long long sum) {
  if (sum < 0) return 0;
  if (sum > 255LL * 32768) return 255;
  return static_cast<int>(sum / 32768);
}
Bgr ModelColour(int y, int u, int v) {
  const long long ub = static_cast<long long>(std::floor(1.772 * 32768));
  const long long ug = static_cast<long long>(std::floor(0.344 * 32768));
  const long long vg = static_cast<long long>(std::floor(0.714 * 32768));
  const long long vr = static_cast<long long>(std::floor(1.402 * 32768));
  const long long luma = static_cast<long long>(y) * 32768;
  return {ModelChannel(luma + ub * (u - 128)), ModelChannel(luma - ug * (u - 128) - vg * (v - 128)),
          ModelChannel(luma + vr * (v - 128))};
}

// Corner bytes in an order that pairs each with many others.
Bytes CornerFrame(std::size_t size, unsigned seed) {
  static constexpr std::uint8_t kCorners[] = {0, 1, 16, 127, 128, 129, 235, 240, 254, 255};
  Bytes bytes(size == 0 ? 1 : size);   // a 0 x 0 frame still has an address
  unsigned state = seed;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = kCorners[(state >> 16) % sizeof(kCorners)];
  }
  return bytes;
}

// A frame whose every covered pixel has the same Y, U and V.
Bytes FlatFrame(Layout layout, int w, int h, int y, int u, int v) {
  Bytes bytes(FrameBytes(layout, w, h), 0);
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      if (auto at = Locate(layout, w, h, px, py)) {
        bytes[at->y] = static_cast<std::uint8_t>(y);
        bytes[at->u] = static_cast<std::uint8_t>(u);
        bytes[at->v] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return bytes;
}

using DecodeFn = int (*)(const void*, int, int, MdLib::BASEIMAGE*);
using SplitFn = int (*)(const void*, int, int, void*, void*);

struct LayoutCase {
  const char* name;
  Layout layout;
  DecodeFn decode;
  SplitFn split;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayouts[] = {
    {"NV11", Layout::NV11, MdLib::DecodeNV11ToXRGB32, MdLib::SplitNV11ToYAndUV},
    {"NV12", Layout::NV12, MdLib::DecodeNV12ToXRGB32, MdLib::SplitNV12ToYAndUV},
    {"YV12", Layout::YV12, MdLib::DecodeYV12ToXRGB32, MdLib::SplitYV12ToYAndUV},
    {"UYVY", Layout::UYVY, MdLib::DecodeUYVYToXRGB32, MdLib::SplitUYVYToYAndUV},
    {"YUY2", Layout::YUY2, MdLib::DecodeYUY2ToXRGB32, MdLib::SplitYUY2ToYAndUV},
    {"YVYU", Layout::YVYU, MdLib::DecodeYVYUToXRGB32, MdLib::SplitYVYUToYAndUV},
};

constexpr std::uint32_t kUntouched = 0x5AA5C33Cu;

// A 32-bit image of the given format, every pixel kUntouched.
struct Canvas {
  MdLib::BASEIMAGE image{};
  Canvas(int w, int h, bool xrgb = true) {
    if (xrgb) {
      EXPECT_EQ(MdLib::CreateXRGB8BaseImage(w, h, &image), 0);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) std::memcpy(Pixel(x, y), &kUntouched, 4);
      }
    } else {
      EXPECT_EQ(MdLib::CreateRGB8BaseImage(w, h, &image), 0);
      std::memset(image.pixels, 0x77, static_cast<std::size_t>(image.pitch) * h);
    }
  }
  ~Canvas() { MdLib::DisposeBaseImage(&image); }
  std::uint8_t* Pixel(int x, int y) {
    return static_cast<std::uint8_t*>(image.pixels) + static_cast<std::size_t>(image.pitch) * y + x * 4;
  }
  std::uint32_t Value(int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, Pixel(x, y), 4);
    return v;
  }
};

class YuvLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(YuvLayoutTest, DecodeMatchesModelAndLeavesRemainders) {
  const LayoutCase& c = GetParam();
  // Even sizes, and odd ones whose last column, row or NV11 group is incomplete.
  // 38 and 35 columns take two 16-pixel steps of the 2 x 2 layouts and a tail.
  const int sizes[][2] = {{8, 4}, {12, 6}, {7, 5}, {9, 3}, {6, 3}, {1, 1}, {0, 0}, {38, 6}, {35, 5}};
  unsigned seed = 1;
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
    const Bytes frame = CornerFrame(FrameBytes(c.layout, w, h), seed++);
    // Three more columns and a row more than the frame: the pitch is not w x 4
    // and the pixels beyond the frame must stay.
    Canvas canvas(w + 3, h + 1);
    ASSERT_EQ(c.decode(frame.data(), w, h, &canvas.image), 0);
    for (int y = 0; y < h + 1; ++y) {
      for (int x = 0; x < w + 3; ++x) {
        const auto at = (x < w && y < h) ? Locate(c.layout, w, h, x, y) : std::nullopt;
        if (!at) {
          EXPECT_EQ(canvas.Value(x, y), kUntouched) << "(" << x << ", " << y << ")";
          continue;
        }
        const Bgr want = ModelColour(frame[at->y], frame[at->u], frame[at->v]);
        const std::uint8_t* px = canvas.Pixel(x, y);
        EXPECT_EQ(px[0], want.blue) << "(" << x << ", " << y << ")";
        EXPECT_EQ(px[1], want.green) << "(" << x << ", " << y << ")";
        EXPECT_EQ(px[2], want.red) << "(" << x << ", " << y << ")";
        EXPECT_EQ(px[3], 255) << "(" << x << ", " << y << ")";
      }
    }
  }
}

TEST_P(YuvLayoutTest, EveryChromaPairOverManyLumaValues) {
  // 512 x 512 pixels: a 2-pixel-wide column per U and a 2-row band per V, so
  // every (U, V) pair meets the 2 x 2 layouts' chroma units (and the wide
  // rows their 16-pixel steps) with varied luma.
  const LayoutCase& c = GetParam();
  const int w = 512, h = 512;
  Bytes frame(FrameBytes(c.layout, w, h), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto at = Locate(c.layout, w, h, x, y);
      ASSERT_TRUE(at.has_value());
      frame[at->y] = static_cast<std::uint8_t>(x * 7 + y * 13 + (x ^ y));
      frame[at->u] = static_cast<std::uint8_t>(x / 2);
      frame[at->v] = static_cast<std::uint8_t>(y / 2);
    }
  }
  Canvas canvas(w, h);
  ASSERT_EQ(c.decode(frame.data(), w, h, &canvas.image), 0);
  int mismatches = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto at = Locate(c.layout, w, h, x, y);
      const Bgr want = ModelColour(frame[at->y], frame[at->u], frame[at->v]);
      const std::uint8_t* px = canvas.Pixel(x, y);
      if (px[0] != want.blue || px[1] != want.green || px[2] != want.red || px[3] != 255) {
        if (++mismatches <= 5) {
          ADD_FAILURE() << "(" << x << ", " << y << ") got " << int(px[0]) << " " << int(px[1]) << " "
                        << int(px[2]) << " want " << want.blue << " " << want.green << " " << want.red;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_P(YuvLayoutTest, WorkedColours) {
  const LayoutCase& c = GetParam();
  struct Row {
    int y, u, v;
    int blue, green, red;
  };
  // Y 128, U 255: blue (4194304 + 58064 x 127) >> 15 = 353 clamps to 255,
  // green (4194304 - 11272 x 127) >> 15 = 84. Y 128, V 0: red
  // (4194304 - 45940 x 128) < 0 gives 0, green (4194304 + 23396 x 128) >> 15 = 219.
  const Row rows[] = {
      {255, 128, 128, 255, 255, 255},
      {0, 128, 128, 0, 0, 0},
      {128, 255, 128, 255, 84, 128},
      {128, 128, 0, 128, 219, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(c.name) + " Y " + std::to_string(r.y) + " U " + std::to_string(r.u) + " V " +
                 std::to_string(r.v));
    const Bytes frame = FlatFrame(c.layout, 4, 2, r.y, r.u, r.v);
    Canvas canvas(4, 2);
    ASSERT_EQ(c.decode(frame.data(), 4, 2, &canvas.image), 0);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        const std::uint8_t* px = canvas.Pixel(x, y);
        EXPECT_EQ(px[0], r.blue);
        EXPECT_EQ(px[1], r.green);
        EXPECT_EQ(px[2], r.red);
        EXPECT_EQ(px[3], 255);
      }
    }
  }
}

TEST_P(YuvLayoutTest, RefusesDestinationsItCannotFill) {
  const LayoutCase& c = GetParam();
  const int w = 8, h = 4;
  const Bytes frame = CornerFrame(FrameBytes(c.layout, w, h), 7);
  {
    Canvas rgb24(w, h, false);
    EXPECT_EQ(c.decode(frame.data(), w, h, &rgb24.image), -1);
    EXPECT_EQ(static_cast<std::uint8_t*>(rgb24.image.pixels)[0], 0x77);
  }
  for (const auto& size : {std::pair{w - 1, h}, std::pair{w, h - 1}}) {
    Canvas small(size.first, size.second);
    EXPECT_EQ(c.decode(frame.data(), w, h, &small.image), -1);
    EXPECT_EQ(small.Value(0, 0), kUntouched);
  }
  Canvas fits(w, h);
  EXPECT_EQ(c.decode(nullptr, w, h, &fits.image), -1);
  EXPECT_EQ(c.decode(frame.data(), -1, h, &fits.image), -1);
  EXPECT_EQ(c.decode(frame.data(), w, h, nullptr), -1);
  EXPECT_EQ(fits.Value(0, 0), kUntouched);
  Bytes y(static_cast<std::size_t>(w) * h), uv(static_cast<std::size_t>(w) * h);
  EXPECT_EQ(c.split(nullptr, w, h, y.data(), uv.data()), -1);
  EXPECT_EQ(c.split(frame.data(), w, h, nullptr, uv.data()), -1);
  EXPECT_EQ(c.split(frame.data(), w, h, y.data(), nullptr), -1);
  EXPECT_EQ(c.split(frame.data(), w, -2, y.data(), uv.data()), -1);
}

TEST_P(YuvLayoutTest, SplitMatchesModel) {
  const LayoutCase& c = GetParam();
  const int sizes[][2] = {{8, 4}, {7, 5}, {6, 3}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
    const Bytes frame = CornerFrame(FrameBytes(c.layout, w, h), 40u + static_cast<unsigned>(w));
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    const bool packed = c.layout == Layout::UYVY || c.layout == Layout::YUY2 || c.layout == Layout::YVYU;
    // What each buffer must hold; -1 marks a byte the split leaves alone.
    std::vector<int> wantY(luma, -1), wantUv;
    switch (c.layout) {
      case Layout::NV11:
        wantUv.assign(frame.begin() + luma, frame.end());
        break;
      case Layout::NV12:
        wantUv.assign(frame.begin() + luma, frame.end());
        break;
      case Layout::YV12:
        wantUv.assign(static_cast<std::size_t>(w) * (h / 2), -1);
        for (int r = 0; r < h / 2; ++r) {
          for (int p = 0; p < w / 2; ++p) {
            const auto at = Locate(c.layout, w, h, 2 * p, 2 * r);
            wantUv[static_cast<std::size_t>(r) * w + 2 * p] = frame[at->u];
            wantUv[static_cast<std::size_t>(r) * w + 2 * p + 1] = frame[at->v];
          }
        }
        break;
      default:
        wantUv.assign(luma, -1);
        for (int y = 0; y < h; ++y) {
          for (int p = 0; p < w / 2; ++p) {
            const auto at = Locate(c.layout, w, h, 2 * p, y);
            wantUv[static_cast<std::size_t>(y) * w + 2 * p] = frame[at->u];
            wantUv[static_cast<std::size_t>(y) * w + 2 * p + 1] = frame[at->v];
          }
        }
        break;
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        if (!packed) {
          wantY[i] = frame[i];
        } else if (auto at = Locate(c.layout, w, h, x, y)) {
          wantY[i] = frame[at->y];
        }
      }
    }
    Bytes gotY(luma, 0xEE), gotUv(wantUv.size() + 4, 0xEE);
    ASSERT_EQ(c.split(frame.data(), w, h, gotY.data(), gotUv.data()), 0);
    for (std::size_t i = 0; i < luma; ++i) EXPECT_EQ(gotY[i], wantY[i] < 0 ? 0xEE : wantY[i]) << "Y " << i;
    for (std::size_t i = 0; i < gotUv.size(); ++i) {
      const int want = i < wantUv.size() && wantUv[i] >= 0 ? wantUv[i] : 0xEE;
      EXPECT_EQ(gotUv[i], want) << "UV " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, YuvLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(YuvSplitTest, Yv12FourByTwoGivesOneInterleavedRow) {
  // Y plane 8 bytes, then V0 V1, then U0 U1.
  const Bytes frame = {10, 11, 12, 13, 14, 15, 16, 17, /*V*/ 200, 201, /*U*/ 100, 101};
  Bytes y(8, 0), uv(6, 0xEE);
  ASSERT_EQ(MdLib::SplitYV12ToYAndUV(frame.data(), 4, 2, y.data(), uv.data()), 0);
  EXPECT_EQ(y, Bytes(frame.begin(), frame.begin() + 8));
  EXPECT_EQ(uv, (Bytes{100, 200, 101, 201, 0xEE, 0xEE}));
}

TEST(YuvDecodeTest, ArgbDestinationIsFilledAsWell) {
  const Bytes frame = FlatFrame(Layout::YUY2, 2, 1, 255, 128, 128);
  MdLib::BASEIMAGE image{};
  ASSERT_EQ(MdLib::CreateARGB8BaseImage(2, 1, &image), 0);
  std::memset(image.pixels, 0, static_cast<std::size_t>(image.pitch));
  EXPECT_EQ(MdLib::DecodeYUY2ToXRGB32(frame.data(), 2, 1, &image), 0);
  const auto* px = static_cast<const std::uint8_t*>(image.pixels);
  EXPECT_EQ(Bytes(px, px + 8), Bytes(8, 255));
  MdLib::DisposeBaseImage(&image);
}

}  // namespace
