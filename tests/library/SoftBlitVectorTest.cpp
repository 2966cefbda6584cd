// The blits' vector spans against the scalar loops: the same draw run once at
// the scalar level and once at each vector level (SSE2, and AVX2 where the
// CPU has it) must leave byte-identical destinations. Every blend mode, both
// formats, every source kind, blend graph, bright and transparency flag, in
// the normal and the run-length walk, over ragged widths, unaligned starts and
// odd pitches, clipped edges and overlapping images; run-length rows of long
// and short runs; the triangles' spans, and the scaled and rotated rows
// gathered for them; plus the closed formulas that stand in for the lookup
// tables, over their whole domains.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "MdMemImgDrawBlitVector.h"
#include "SoftBlitTestSupport.h"

namespace MD_FILE_LOCAL {

using namespace softblit_test;
using namespace MdLib;

const char* LevelName(SoftVectorLevel level) {
  switch (level) {
    case SoftVectorLevel::kScalar: return "scalar";
    case SoftVectorLevel::kSse2: return "sse2";
    case SoftVectorLevel::kAvx2: return "avx2";
  }
  return "?";
}

// The vector levels this CPU runs.
std::vector<SoftVectorLevel> VectorLevels() {
  std::vector<SoftVectorLevel> levels;
  const SoftVectorLevel best = SoftVectorBestLevel();
  if (best >= SoftVectorLevel::kSse2) levels.push_back(SoftVectorLevel::kSse2);
  if (best >= SoftVectorLevel::kAvx2) levels.push_back(SoftVectorLevel::kAvx2);
  return levels;
}

class SoftBlitVectorTest : public SoftBlitFixture {
 protected:
  void TearDown() override { SoftVectorForceLevel(SoftVectorBestLevel()); }

  // Runs `draw` on a fresh copy of the destination's bytes at the scalar
  // level and at every vector level, and expects the same bytes each time.
  template <class Draw>
  void ExpectSameAtEveryLevel(Image& dst, const std::string& what, Draw&& draw) {
    const std::size_t bytes = static_cast<std::size_t>(dst.block()->pitch) * dst.block()->height;
    const std::vector<std::uint8_t> before(dst.block()->pixelMemory, dst.block()->pixelMemory + bytes);
    SoftVectorForceLevel(SoftVectorLevel::kScalar);
    draw();
    const std::vector<std::uint8_t> reference(dst.block()->pixelMemory, dst.block()->pixelMemory + bytes);
    for (SoftVectorLevel level : VectorLevels()) {
      std::memcpy(dst.block()->pixelMemory, before.data(), bytes);
      SoftVectorForceLevel(level);
      draw();
      const std::vector<std::uint8_t> got(dst.block()->pixelMemory, dst.block()->pixelMemory + bytes);
      if (got != reference) {
        std::size_t at = 0;
        while (got[at] == reference[at]) ++at;
        ADD_FAILURE() << what << " at " << LevelName(level) << ": first differing byte " << at << " (row "
                      << at / static_cast<std::size_t>(dst.block()->pitch) << "), scalar "
                      << int(reference[at]) << ", vector " << int(got[at]);
        return;
      }
    }
  }
};

constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};

// A source of the given kind with random pixels: about a quarter of them the
// colour key (palette and direct sources), alphas of 0, 255 and between in
// about equal parts (alpha sources; the byte above a 16-bit alpha random).
void FillSource(Image& src, Kind kind, int colorType, Random& rng, std::uint32_t key) {
  const bool is16 = colorType == MEMIMG_COLORTYPE_R5G6B5;
  if (kind == Kind::kPalette) {
    for (int i = 0; i < 256; ++i) src.SetPalette(i, is16 ? rng.Next() & 0xFFFFu : rng.Next());
  }
  for (int y = 0; y < src.image.height; ++y) {
    for (int x = 0; x < src.image.width; ++x) {
      std::uint32_t v = rng.Next();
      if (kind == Kind::kPalette) {
        v = rng.Below(4) == 0 ? key : v & 0xFFu;
      } else if (kind == Kind::kDirect) {
        if (is16) v &= 0xFFFFu;
        if (rng.Below(4) == 0) v = key;
      } else {
        const int pick = rng.Below(3);
        const std::uint32_t a = pick == 0 ? 0u : (pick == 1 ? 255u : rng.Next() & 0xFFu);
        v = is16 ? ((v & 0xFF00FFFFu) | a << 16) : ((v & 0x00FFFFFFu) | a << 24);
      }
      src.Set(x, y, v);
    }
  }
}

struct BlitCase {
  int colorType;
  Kind kind;
  int mode;
  int param;
  bool graph;
  bool bright;
  int trans;
  int width;
  int height;
  int x;
  int y;
  bool runLength;
  int pitchExtra;
  int clipRight;  // 0 = no clip on the right
};

std::string Describe(const BlitCase& c) {
  std::ostringstream out;
  out << (c.colorType == MEMIMG_COLORTYPE_R5G6B5 ? "16-bit " : "32-bit ") << KindName(c.kind) << " mode " << c.mode
      << " p" << c.param << (c.graph ? " graph" : "") << (c.bright ? " bright" : "") << " trans " << c.trans << " "
      << c.width << "x" << c.height << " at " << c.x << "," << c.y << (c.runLength ? " run-length" : "")
      << " pitch+" << c.pitchExtra << " clipRight " << c.clipRight;
  return out.str();
}

TEST_F(SoftBlitVectorTest, EveryVariantMatchesTheScalarLoops) {
  Random rng{0x9E3779B9u};
  for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>(rng.Next());
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31, 33, 64, 67};
  const int colorTypes[] = {MEMIMG_COLORTYPE_R5G6B5, MEMIMG_COLORTYPE_XRGB8};
  const Kind kinds[] = {Kind::kPalette, Kind::kDirect, Kind::kAlpha};
  for (int colorType : colorTypes) {
    const bool is16 = colorType == MEMIMG_COLORTYPE_R5G6B5;
    const int bytes = is16 ? 2 : 4;
    for (Kind kind : kinds) {
      for (int mode : kModes) {
        for (int flags = 0; flags < 8; ++flags) {
          for (int width : widths) {
            BlitCase c{};
            c.colorType = colorType;
            c.kind = kind;
            c.mode = mode;
            const int params[] = {1, 128, 200, 254, 255, rng.Below(256)};
            c.param = params[rng.Below(6)];
            c.graph = (flags & 1) != 0;
            c.bright = (flags & 2) != 0;
            c.trans = (flags & 4) != 0 ? 1 : 0;
            c.width = width;
            c.height = 1 + rng.Below(3);
            c.pitchExtra = rng.Below(4);  // odd pitches leave rows unaligned
            c.x = rng.Below(6) - (rng.Below(4) == 0 ? 3 : 0);
            c.y = rng.Below(2);
            c.clipRight = rng.Below(4) == 0 ? c.x + width - 1 - rng.Below(3) : 0;
            // The run-length walk: whole source, unclipped, flag 1.
            c.runLength = c.trans == 1 && rng.Below(2) == 0;
            if (c.runLength) {
              c.x = rng.Below(6);
              c.clipRight = 0;
            }

            Image src;
            const int srcBytes = kind == Kind::kPalette ? 1 : (kind == Kind::kAlpha ? 4 : bytes);
            const std::uint32_t key = kind == Kind::kPalette ? 7u : (is16 ? 0xF81Fu : 0x00FF00FFu);
            ASSERT_EQ(SetupMemImg(src.get(), width, c.height, width * srcBytes + c.pitchExtra, key, colorType,
                                  kind == Kind::kPalette ? 1 : 0, kind == Kind::kAlpha ? 1 : 0, 1, nullptr),
                      0);
            FillSource(src, kind, colorType, rng, key);
            if (c.runLength) {
              ASSERT_EQ(BuildMemImgRunLengthData(src.get()), 0);
            }
            Image graph;
            if (c.graph) {
              ASSERT_EQ(SetupMemImg(graph.get(), width + 1, c.height, width + 1 + c.pitchExtra, 0,
                                    MEMIMG_COLORTYPE_BYTE, 0, 0, 0, nullptr),
                        0);
              for (int y = 0; y < c.height; ++y)
                for (int x = 0; x <= width; ++x) graph.Set(x, y, rng.Next() & 0xFFu);
            }
            Image dst;
            const int dstWidth = width + 8;
            ASSERT_EQ(SetupMemImg(dst.get(), dstWidth, c.height + 2, dstWidth * bytes + 1 + c.pitchExtra, 0,
                                  colorType, 0, 0, 0, nullptr),
                      0);
            for (int y = 0; y < c.height + 2; ++y)
              for (int x = 0; x < dstWidth; ++x) dst.Set(x, y, is16 ? rng.Next() & 0xFFFFu : rng.Next());

            SetSoftDrawBlendMode(c.mode, c.param);
            // Bright modulates unless its colour bytes are all 0xFF.
            std::uint32_t bright = 0xFFFFFFFFu;
            if (c.bright) {
              bright = rng.Next() & 0xFFFFFFu;
              if (bright == 0xFFFFFFu) bright = 0x808080u;
            }
            SetSoftDrawBright(bright);
            SetClip(0, 0, c.clipRight > 0 ? c.clipRight : 4096, 4096);
            ExpectSameAtEveryLevel(dst, Describe(c), [&] {
              SoftDrawImage(dst.get(), src.get(), c.x, c.y, c.trans, c.graph ? graph.get() : nullptr);
            });
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

// The run-length walk over rows of long and short runs: runs of 1 to 80
// pixels of one kind (so that rows hold runs of several vectors, runs split
// at 64 pixels, runs shorter than a vector after a skipped run or a drawn one,
// at a row's start and end), every mode, both formats, every source kind,
// blend graph and bright, rows from narrower than one vector to 200 pixels.
TEST_F(SoftBlitVectorTest, RunLengthRowsOfLongAndShortRunsMatchTheScalarWalk) {
  Random rng{0x5EED1234u};
  for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>(rng.Next());
  const int widths[] = {3, 7, 8, 9, 15, 16, 17, 24, 40, 64, 65, 100, 130, 200};
  const Kind kinds[] = {Kind::kPalette, Kind::kDirect, Kind::kAlpha};
  for (int colorType : {MEMIMG_COLORTYPE_R5G6B5, MEMIMG_COLORTYPE_XRGB8}) {
    const bool is16 = colorType == MEMIMG_COLORTYPE_R5G6B5;
    const int bytes = is16 ? 2 : 4;
    for (Kind kind : kinds) {
      const int srcBytes = kind == Kind::kPalette ? 1 : (kind == Kind::kAlpha ? 4 : bytes);
      const std::uint32_t key = kind == Kind::kPalette ? 7u : (is16 ? 0xF81Fu : 0x00FF00FFu);
      for (int mode : kModes) {
        for (int flags = 0; flags < 4; ++flags) {
          const bool graph = (flags & 1) != 0;
          const bool bright = (flags & 2) != 0;
          for (int width : widths) {
            const int height = 1 + rng.Below(4);
            Image src;
            ASSERT_EQ(SetupMemImg(src.get(), width, height, width * srcBytes + rng.Below(4), key, colorType,
                                  kind == Kind::kPalette ? 1 : 0, kind == Kind::kAlpha ? 1 : 0, 1, nullptr),
                      0);
            if (kind == Kind::kPalette) {
              for (int i = 0; i < 256; ++i) src.SetPalette(i, is16 ? rng.Next() & 0xFFFFu : rng.Next());
            }
            for (int y = 0; y < height; ++y) {
              for (int x = 0; x < width;) {
                const int run = 1 + (rng.Below(3) == 0 ? rng.Below(80) : rng.Below(9));
                const int pick = rng.Below(3);  // 0 skipped, 1 drawn, 2 partial alpha (or drawn)
                for (int i = 0; i < run && x < width; ++i, ++x) {
                  std::uint32_t v = rng.Next();
                  if (kind == Kind::kPalette) {
                    v = pick == 0 ? key : (v & 0xFFu) == key ? 8u : v & 0xFFu;
                  } else if (kind == Kind::kDirect) {
                    if (is16) v &= 0xFFFFu;
                    if (pick == 0) v = key;
                    else if (v == key) v ^= 1;
                  } else {
                    const std::uint32_t a = pick == 0 ? 0u : (pick == 1 ? 255u : 1 + rng.Below(254));
                    v = is16 ? ((v & 0xFF00FFFFu) | a << 16) : ((v & 0x00FFFFFFu) | a << 24);
                  }
                  src.Set(x, y, v);
                }
              }
            }
            ASSERT_EQ(BuildMemImgRunLengthData(src.get()), 0);
            Image graphImage;
            if (graph) {
              ASSERT_EQ(SetupMemImg(graphImage.get(), width, height, -1, 0, MEMIMG_COLORTYPE_BYTE, 0, 0, 0, nullptr),
                        0);
              for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) graphImage.Set(x, y, rng.Next() & 0xFFu);
            }
            Image dst;
            const int dstWidth = width + 6;
            ASSERT_EQ(SetupMemImg(dst.get(), dstWidth, height + 1, dstWidth * bytes + 1, 0, colorType, 0, 0, 0,
                                  nullptr),
                      0);
            for (int y = 0; y <= height; ++y)
              for (int x = 0; x < dstWidth; ++x) dst.Set(x, y, is16 ? rng.Next() & 0xFFFFu : rng.Next());
            SetSoftDrawBlendMode(mode, 1 + rng.Below(255));
            SetSoftDrawBright(bright ? (rng.Next() & 0x00FEFEFEu) : 0xFFFFFFFFu);
            SetClip(0, 0, 4096, 4096);
            const int x0 = rng.Below(5);
            std::ostringstream what;
            what << "run-length " << (is16 ? "16-bit " : "32-bit ") << KindName(kind) << " mode " << mode
                 << (graph ? " graph" : "") << (bright ? " bright" : "") << " " << width << "x" << height;
            ExpectSameAtEveryLevel(dst, what.str(), [&] {
              SoftDrawImage(dst.get(), src.get(), x0, 0, 1, graph ? graphImage.get() : nullptr);
            });
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

// A 16-bit source whose colour key lies above 0xFFFF: no pixel equals it, so
// the keyed draw copies every pixel, at every level.
TEST_F(SoftBlitVectorTest, SixteenBitKeyNoPixelCanEqualKeysNothing) {
  Image src;
  Image dst;
  MakeImage(src, 40, 2, MEMIMG_COLORTYPE_R5G6B5, Kind::kDirect, 0x1F81Fu);
  MakeImage(dst, 44, 2, MEMIMG_COLORTYPE_R5G6B5, Kind::kDirect);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 40; ++x) src.Set(x, y, (x & 1) != 0 ? 0xF81Fu : 0x1234u + x);
  dst.Fill(0x5555u);
  SetSoftDrawBlendMode(0, 255);
  SetSoftDrawBright(0xFFFFFFFFu);
  ExpectSameAtEveryLevel(dst, "16-bit key above 0xFFFF",
                         [&] { SoftDrawImage(dst.get(), src.get(), 1, 0, 2, nullptr); });
  EXPECT_EQ(dst.Get(2, 0), 0xF81Fu);
  EXPECT_EQ(dst.Get(1, 1), 0x1234u);
}

// Every variant but mode 0's byte copy has a vector span at every level, so
// that the comparison above compares vector code.
TEST_F(SoftBlitVectorTest, EveryVariantHasAVectorSpan) {
  for (SoftVectorLevel level : VectorLevels()) {
    for (int colorType : {MEMIMG_COLORTYPE_R5G6B5, MEMIMG_COLORTYPE_XRGB8}) {
      for (int kind = 0; kind < 3; ++kind) {
        for (int mode : kModes) {
          for (int flags = 0; flags < 4; ++flags) {
            std::vector<SoftVectorForm> forms{SoftVectorForm::kOpaque};
            if (kind == 2) {
              forms.push_back(SoftVectorForm::kAlpha);
              forms.push_back(SoftVectorForm::kAlphaTrans);
              forms.push_back(SoftVectorForm::kAlphaFull);
            } else {
              forms.push_back(SoftVectorForm::kKeyed);
            }
            for (SoftVectorForm form : forms) {
              const SoftVectorVariant v{colorType, kind, mode, (flags & 1) != 0, (flags & 2) != 0, form};
              const SoftVectorSpan span =
                  level == SoftVectorLevel::kAvx2 ? SoftVectorSpanAvx2(v) : SoftVectorSpanSse2(v);
              EXPECT_NE(span, nullptr) << LevelName(level) << " type " << colorType << " kind " << kind << " mode "
                                       << mode << " flags " << flags << " form " << static_cast<int>(form);
            }
          }
        }
      }
    }
  }
}

// The closed formulas the vector spans compute in place of the tables, over
// the tables' whole domains.
TEST_F(SoftBlitVectorTest, ClosedFormulasEqualTheTables) {
  for (int k = 0; k < 256; ++k) {
    for (int c = 0; c < 256; ++c) {
      const int x = k * c;
      ASSERT_EQ((x + 1 + (x >> 8)) >> 8, SoftMultiplyRow(k)[c]) << k << " * " << c;
    }
  }
  for (int p = 0; p < 256; ++p) {
    for (int d = -255; d <= 255; ++d) {
      const int magnitude = d < 0 ? -d : d;
      const int q = SoftMultiplyRow(p)[magnitude];
      ASSERT_EQ(d < 0 ? -q : q, SoftSignedScaleRow(p)[d]) << p << " * " << d;
    }
  }
}

// The vector forms of the two table reads over their whole domains, through
// the blits: bright modulation of every channel value by every bright byte
// (32-bit), and the 16-bit mode 1 step for every parameter and every pair of
// 6-bit green (and 5-bit red and blue) values.
TEST_F(SoftBlitVectorTest, TableFormsCoverTheirDomains) {
  {
    Image src;
    Image dst;
    MakeImage(src, 256, 1, MEMIMG_COLORTYPE_XRGB8, Kind::kDirect);
    MakeImage(dst, 256, 1, MEMIMG_COLORTYPE_XRGB8, Kind::kDirect);
    for (int c = 0; c < 256; ++c) src.Set(c, 0, Xrgb(c, c, 255 - c, c));
    SetSoftDrawBlendMode(0, 255);
    for (int k = 0; k < 256; ++k) {
      SetSoftDrawBright(Xrgb(0, k, k, 255 - k == 255 ? 254 : 255 - k));
      dst.Fill(0x12345678u);
      ExpectSameAtEveryLevel(dst, "bright " + std::to_string(k),
                             [&] { SoftDrawImage(dst.get(), src.get(), 0, 0, 0, nullptr); });
    }
  }
  {
    Image src;
    Image dst;
    MakeImage(src, 64, 64, MEMIMG_COLORTYPE_R5G6B5, Kind::kDirect);
    MakeImage(dst, 64, 64, MEMIMG_COLORTYPE_R5G6B5, Kind::kDirect);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) src.Set(x, y, Rgb16(x & 31, x, 31 - (x & 31)));
    SetSoftDrawBright(0xFFFFFFFFu);
    for (int p = 1; p < 255; ++p) {
      SetSoftDrawBlendMode(1, p);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) dst.Set(x, y, Rgb16(31 - (y & 31), y, y & 31));
      ExpectSameAtEveryLevel(dst, "mode 1 p" + std::to_string(p),
                             [&] { SoftDrawImage(dst.get(), src.get(), 0, 0, 0, nullptr); });
      if (HasFailure()) return;
    }
  }
}

// Triangles hand spans whose texels run along one source row, one texel per
// pixel, to the same vector spans: quads drawn 1:1 (and, for contrast,
// stretched ones, which keep the scalar loop), every variant, clipped on the
// right, at every level against the scalar one.
TEST_F(SoftBlitVectorTest, TriangleSpansMatchTheScalarLoops) {
  Random rng{0xC0FFEEu};
  for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>(rng.Next());
  const Kind kinds[] = {Kind::kPalette, Kind::kDirect, Kind::kAlpha};
  for (int colorType : {MEMIMG_COLORTYPE_R5G6B5, MEMIMG_COLORTYPE_XRGB8}) {
    const bool is16 = colorType == MEMIMG_COLORTYPE_R5G6B5;
    for (Kind kind : kinds) {
      for (int mode : kModes) {
        for (int flags = 0; flags < 16; ++flags) {
          const bool graph = (flags & 1) != 0;
          const bool bright = (flags & 2) != 0;
          const int trans = (flags & 4) != 0 ? 1 : 0;
          const bool stretched = (flags & 8) != 0;
          const int w = 1 + rng.Below(37);
          const int h = 1 + rng.Below(5);
          const int srcBytes = kind == Kind::kPalette ? 1 : (kind == Kind::kAlpha ? 4 : (is16 ? 2 : 4));
          const std::uint32_t key = kind == Kind::kPalette ? 7u : (is16 ? 0xF81Fu : 0x00FF00FFu);
          Image src;
          ASSERT_EQ(SetupMemImg(src.get(), w, h, w * srcBytes + rng.Below(4), key, colorType,
                                kind == Kind::kPalette ? 1 : 0, kind == Kind::kAlpha ? 1 : 0, 0, nullptr),
                    0);
          FillSource(src, kind, colorType, rng, key);
          Image blend;
          ASSERT_EQ(SetupMemImg(blend.get(), w, h, -1, 0, MEMIMG_COLORTYPE_BYTE, 0, 0, 0, nullptr), 0);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) blend.Set(x, y, rng.Next() & 0xFFu);
          Image dst;
          const int dw = 2 * w + 6;
          ASSERT_EQ(SetupMemImg(dst.get(), dw, 2 * h + 2, dw * (is16 ? 2 : 4) + 1, 0, colorType, 0, 0, 0, nullptr),
                    0);
          for (int y = 0; y < 2 * h + 2; ++y)
            for (int x = 0; x < dw; ++x) dst.Set(x, y, is16 ? rng.Next() & 0xFFFFu : rng.Next());
          SetSoftDrawBlendMode(mode, 1 + rng.Below(255));
          SetSoftDrawBright(bright ? 0x00A0C040u : 0x00FFFFFFu);
          SetClip(0, 0, rng.Below(3) == 0 ? dw - 1 - rng.Below(w) : 4096, 4096);
          const int x0 = rng.Below(5);
          const int y0 = rng.Below(2);
          const int qw = stretched ? 2 * w : w;
          const int qh = stretched ? 2 * h : h;
          const SoftTriVertex a[3] = {{x0, y0, 0, 0}, {x0 + qw, y0, w, 0}, {x0, y0 + qh, 0, h}};
          const SoftTriVertex b[3] = {{x0 + qw, y0, w, 0}, {x0, y0 + qh, 0, h}, {x0 + qw, y0 + qh, w, h}};
          std::ostringstream what;
          what << "triangles " << (is16 ? "16-bit " : "32-bit ") << KindName(kind) << " mode " << mode
               << " flags " << flags << " " << w << "x" << h;
          ExpectSameAtEveryLevel(dst, what.str(), [&] {
            SoftDrawTriangle(dst.get(), src.get(), a, trans, graph ? blend.get() : nullptr, 0);
            SoftDrawTriangle(dst.get(), src.get(), b, trans, graph ? blend.get() : nullptr, 0);
          });
          if (HasFailure()) return;
        }
      }
    }
  }
}

// The scaled walk gathers each row's source pixels for the same vector
// spans: every variant, stretched, shrunk and mirrored, rows narrower than
// one vector to wider than one gather buffer (256 pixels), clipped on the
// left and right, at every level against the scalar one.
TEST_F(SoftBlitVectorTest, ScaledRowsMatchTheScalarLoops) {
  Random rng{0xB1A5u};
  for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>(rng.Next());
  const Kind kinds[] = {Kind::kPalette, Kind::kDirect, Kind::kAlpha};
  for (int colorType : {MEMIMG_COLORTYPE_R5G6B5, MEMIMG_COLORTYPE_XRGB8}) {
    const bool is16 = colorType == MEMIMG_COLORTYPE_R5G6B5;
    const int bytes = is16 ? 2 : 4;
    for (Kind kind : kinds) {
      const int srcBytes = kind == Kind::kPalette ? 1 : (kind == Kind::kAlpha ? 4 : bytes);
      const std::uint32_t key = kind == Kind::kPalette ? 7u : (is16 ? 0xF81Fu : 0x00FF00FFu);
      for (int mode : kModes) {
        for (int flags = 0; flags < 8; ++flags) {
          const bool graph = (flags & 1) != 0;
          const bool bright = (flags & 2) != 0;
          const int trans = (flags & 4) != 0 ? 1 : 0;
          for (int shape = 0; shape < 3; ++shape) {
            const int w = 1 + rng.Below(shape == 2 ? 120 : 24);
            const int h = 1 + rng.Below(4);
            // Destination width: narrower than a vector, a few vectors, or
            // past one gather buffer.
            const int dw = shape == 0 ? 1 + rng.Below(7) : (shape == 1 ? 8 + rng.Below(60) : 250 + rng.Below(300));
            const int dh = 1 + rng.Below(6);
            Image src;
            ASSERT_EQ(SetupMemImg(src.get(), w, h, w * srcBytes + rng.Below(4), key, colorType,
                                  kind == Kind::kPalette ? 1 : 0, kind == Kind::kAlpha ? 1 : 0, 0, nullptr),
                      0);
            FillSource(src, kind, colorType, rng, key);
            Image graphImage;
            if (graph) {
              MakeGraph(graphImage, w, h);
              for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) graphImage.Set(x, y, rng.Next() & 0xFFu);
            }
            Image dst;
            const int dstWidth = dw + 12;
            ASSERT_EQ(SetupMemImg(dst.get(), dstWidth, dh + 2, dstWidth * bytes + 1 + rng.Below(3), 0, colorType, 0,
                                  0, 0, nullptr),
                      0);
            for (int y = 0; y < dh + 2; ++y)
              for (int x = 0; x < dstWidth; ++x) dst.Set(x, y, is16 ? rng.Next() & 0xFFFFu : rng.Next());
            SetSoftDrawBlendMode(mode, 1 + rng.Below(255));
            SetSoftDrawBright(bright ? (rng.Next() & 0x00FEFEFEu) : 0xFFFFFFFFu);
            const int x0 = rng.Below(6);
            const int y0 = rng.Below(2);
            const bool clipped = rng.Below(3) == 0;
            SetClip(clipped ? x0 + rng.Below(4) : 0, 0, clipped ? x0 + dw - rng.Below(4) : 4096, 4096);
            const bool mirrorX = rng.Below(3) == 0;
            const bool mirrorY = rng.Below(4) == 0;
            const BaseImageRect rect{mirrorX ? x0 + dw : x0, mirrorY ? y0 + dh : y0, mirrorX ? x0 : x0 + dw,
                                     mirrorY ? y0 : y0 + dh};
            std::ostringstream what;
            what << "scaled " << (is16 ? "16-bit " : "32-bit ") << KindName(kind) << " mode " << mode
                 << (graph ? " graph" : "") << (bright ? " bright" : "") << " trans " << trans << " " << w << "x"
                 << h << " to " << dw << "x" << dh << (mirrorX ? " mirrorX" : "") << (mirrorY ? " mirrorY" : "")
                 << (clipped ? " clipped" : "");
            ExpectSameAtEveryLevel(dst, what.str(), [&] {
              SoftDrawScaledImage(dst.get(), src.get(), &rect, trans, graph ? graphImage.get() : nullptr);
            });
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

// The rotated draw gathers each row's texels inside the source for the same
// vector spans: every variant (and mode 3 at parameter 0 from a palette,
// which the rotated draw runs), turned and scaled so that rows hold stretches
// shorter than a vector and longer than one gather buffer, at every level
// against the scalar one.
TEST_F(SoftBlitVectorTest, RotatedRowsMatchTheScalarLoops) {
  Random rng{0x7077u};
  for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>(rng.Next());
  const Kind kinds[] = {Kind::kPalette, Kind::kDirect, Kind::kAlpha};
  for (int colorType : {MEMIMG_COLORTYPE_R5G6B5, MEMIMG_COLORTYPE_XRGB8}) {
    const bool is16 = colorType == MEMIMG_COLORTYPE_R5G6B5;
    const int bytes = is16 ? 2 : 4;
    for (Kind kind : kinds) {
      const int srcBytes = kind == Kind::kPalette ? 1 : (kind == Kind::kAlpha ? 4 : bytes);
      const std::uint32_t key = kind == Kind::kPalette ? 7u : (is16 ? 0xF81Fu : 0x00FF00FFu);
      for (int mode : kModes) {
        for (int flags = 0; flags < 16; ++flags) {
          const bool graph = (flags & 1) != 0;
          const bool bright = (flags & 2) != 0;
          const int trans = (flags & 4) != 0 ? 1 : 0;
          const bool wide = (flags & 8) != 0;
          const int w = wide ? 60 + rng.Below(40) : 1 + rng.Below(30);
          const int h = 1 + rng.Below(wide ? 8 : 20);
          Image src;
          ASSERT_EQ(SetupMemImg(src.get(), w, h, w * srcBytes + rng.Below(4), key, colorType,
                                kind == Kind::kPalette ? 1 : 0, kind == Kind::kAlpha ? 1 : 0, 0, nullptr),
                    0);
          FillSource(src, kind, colorType, rng, key);
          Image graphImage;
          if (graph) {
            MakeGraph(graphImage, w, h);
            for (int y = 0; y < h; ++y)
              for (int x = 0; x < w; ++x) graphImage.Set(x, y, rng.Next() & 0xFFu);
          }
          const int dstWidth = wide ? 420 : 90;
          const int dstHeight = wide ? 40 : 70;
          Image dst;
          ASSERT_EQ(SetupMemImg(dst.get(), dstWidth, dstHeight, dstWidth * bytes + 1 + rng.Below(3), 0, colorType,
                                0, 0, 0, nullptr),
                    0);
          for (int y = 0; y < dstHeight; ++y)
            for (int x = 0; x < dstWidth; ++x) dst.Set(x, y, is16 ? rng.Next() & 0xFFFFu : rng.Next());
          const int param = mode == 3 && kind == Kind::kPalette && rng.Below(3) == 0 ? 0 : 1 + rng.Below(255);
          SetSoftDrawBlendMode(mode, param);
          SetSoftDrawBright(bright ? (rng.Next() & 0x00FEFEFEu) : 0xFFFFFFFFu);
          SetClip(rng.Below(3) == 0 ? rng.Below(10) : 0, 0, 4096, 4096);
          // Wide draws: a small turn and a stretch of about 4, so that a row
          // crosses more than 256 source pixels' worth of destination.
          const float angle = wide ? (rng.Below(2) == 0 ? 0.0f : 0.02f) : static_cast<float>(rng.Below(628)) / 100.0f;
          const float scaleX = wide ? 4.0f + static_cast<float>(rng.Below(10)) / 10.0f
                                    : 0.3f + static_cast<float>(rng.Below(30)) / 10.0f;
          const float scaleY = wide ? 1.0f : 0.3f + static_cast<float>(rng.Below(30)) / 10.0f;
          const int cx = dstWidth / 2 + rng.Below(9) - 4;
          const int cy = dstHeight / 2 + rng.Below(9) - 4;
          std::ostringstream what;
          what << "rotated " << (is16 ? "16-bit " : "32-bit ") << KindName(kind) << " mode " << mode << " p" << param
               << (graph ? " graph" : "") << (bright ? " bright" : "") << " trans " << trans << " " << w << "x" << h
               << " angle " << angle << " scale " << scaleX << "," << scaleY;
          ExpectSameAtEveryLevel(dst, what.str(), [&] {
            SoftDrawRotatedImage(dst.get(), src.get(), cx, cy, angle, scaleX, scaleY, trans, 0, 0,
                                 graph ? graphImage.get() : nullptr);
          });
          if (HasFailure()) return;
        }
      }
    }
  }
}

// A source that shares its bytes with the destination (a view of the same
// block, shifted) is drawn as the scalar loop draws it, pixel after pixel,
// 1:1, scaled and rotated.
TEST_F(SoftBlitVectorTest, OverlappingSourceDrawsAsTheScalarLoop) {
  for (int colorType : {MEMIMG_COLORTYPE_R5G6B5, MEMIMG_COLORTYPE_XRGB8}) {
    Image dst;
    MakeImage(dst, 80, 4, colorType, Kind::kDirect);
    Random rng{12345u};
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 80; ++x) dst.Set(x, y, rng.Next() & (colorType == 0 ? 0xFFFFu : 0xFFFFFFFFu));
    Image view;
    ASSERT_EQ(CreateSubMemImg(view.get(), dst.get(), 0, 0, 70, 4), 0);
    for (int mode : {1, 2}) {
      SetSoftDrawBlendMode(mode, 100);
      for (int shift : {-3, -1, 1, 5}) {
        ExpectSameAtEveryLevel(dst, "overlap mode " + std::to_string(mode) + " shift " + std::to_string(shift),
                               [&] { SoftDrawImage(dst.get(), view.get(), shift + 3, 0, 0, nullptr); });
        const BaseImageRect stretched{shift + 3, 0, shift + 3 + 76, 4};
        ExpectSameAtEveryLevel(dst, "overlap scaled mode " + std::to_string(mode) + " shift " + std::to_string(shift),
                               [&] { SoftDrawScaledImage(dst.get(), view.get(), &stretched, 0, nullptr); });
        ExpectSameAtEveryLevel(dst, "overlap rotated mode " + std::to_string(mode) + " shift " + std::to_string(shift),
                               [&] {
                                 SoftDrawRotatedImage(dst.get(), view.get(), 38 + shift, 2, 0.0f, 1.1f, 1.0f, 0, 0, 0,
                                                      nullptr);
                               });
      }
    }
  }
}

}  // namespace
