// blitdigest: draws a fixed table of software blits at every vector level the
// CPU runs and prints a digest of the destination bytes per group of draws.
//
// The table covers both pixel formats, every source kind, every blend mode
// (with the parameters that change which loop runs), blend graph, bright and
// transparency, in the 1:1, run-length and scaled walks (stretched, shrunk,
// mirrored, clipped, wider than the column table), overlapping images, and the
// rotated and four-corner draws that reach the same spans. Everything is made
// from one fixed seed, so two builds that draw the same pixels print the same
// lines: run it before and after a change to the blit loops that must not
// change their output, and compare the two listings. Each vector level is also
// compared with the scalar one, and a difference is reported.
//
//   blitdigest [--level scalar|sse2|avx2]...   (default: every level the CPU runs)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MdBaseImage.h"
#include "MdMemImg.h"
#include "MdMemImgDrawBlitVector.h"
#include "MdMemImgDrawFunction3.h"
#include "SoftBlitImage.h"

namespace {

using namespace MdLib;
using softblit_test::Image;
using softblit_test::Random;

// FNV-1a, 64 bits.
struct Digest {
  std::uint64_t value = 0xcbf29ce484222325ull;
  void Add(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      value ^= p[i];
      value *= 0x100000001b3ull;
    }
  }
};

enum Kind { kPalette, kDirect, kAlpha };
const char* KindName(int kind) { return kind == kPalette ? "palette" : (kind == kDirect ? "direct" : "alpha"); }

bool Setup(Image& image, int width, int height, int pitch, std::uint32_t key, int colorType, int kind,
           bool runLength) {
  if (SetupMemImg(image.get(), width, height, pitch, key, colorType, kind == kPalette ? 1 : 0,
                  kind == kAlpha ? 1 : 0, runLength ? 1 : 0, nullptr) != 0) {
    std::fprintf(stderr, "blitdigest: cannot set up a %dx%d image\n", width, height);
    return false;
  }
  return true;
}

// Random source pixels: about a quarter of them the colour key, or, for alpha
// sources, alphas of 0, 255 and between in about equal parts. With `runs`,
// pixels come in runs of one kind, so that the run-length data holds long and
// short runs of every code.
void FillSource(Image& src, int kind, int colorType, Random& rng, std::uint32_t key, bool runs) {
  const bool is16 = colorType == MEMIMG_COLORTYPE_R5G6B5;
  if (kind == kPalette) {
    for (int i = 0; i < 256; ++i) src.SetPalette(i, is16 ? rng.Next() & 0xFFFFu : rng.Next());
  }
  for (int y = 0; y < src.image.height; ++y) {
    int left = 0;
    int pick = 0;
    for (int x = 0; x < src.image.width; ++x) {
      if (left == 0) {
        left = runs ? 1 + (rng.Below(3) == 0 ? rng.Below(80) : rng.Below(9)) : 1;
        pick = rng.Below(runs ? 3 : 4);  // 0 keyed / alpha 0, then drawn / alpha 255, partial
      }
      --left;
      std::uint32_t v = rng.Next();
      if (kind == kPalette) {
        v = pick == 0 ? key : ((v & 0xFFu) == key ? (key + 1) & 0xFFu : v & 0xFFu);
      } else if (kind == kDirect) {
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

void FillRandom(Image& image, Random& rng) {
  std::uint8_t* p = image.image.block->pixelMemory;
  for (std::size_t i = 0; i < image.BlockBytes(); ++i) p[i] = static_cast<std::uint8_t>(rng.Next());
}

void SetClip(int l, int t, int r, int b) {
  const BaseImageRect clip{l, t, r, b};
  SetSoftDrawClipRect(&clip);
}

constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11, 5};
// 0 and 255 change the loop modes 1, 2 and 3 run; the others are ordinary.
constexpr int kParams[] = {0, 1, 77, 128, 254, 255};

// One group of draws: its name, and the destination bytes it left at each
// level.
struct Group {
  std::string name;
  std::vector<std::uint64_t> digests;  // per level run
};

const char* LevelName(SoftVectorLevel level) {
  switch (level) {
    case SoftVectorLevel::kScalar: return "scalar";
    case SoftVectorLevel::kSse2: return "sse2";
    case SoftVectorLevel::kAvx2: return "avx2";
  }
  return "?";
}

// Draws every case of one format, source kind and mode at the current level
// and returns the digest of every destination after its draw.
std::uint64_t DrawGroup(int colorType, int kind, int mode, bool* ok) {
  const bool is16 = colorType == MEMIMG_COLORTYPE_R5G6B5;
  const int bytes = is16 ? 2 : 4;
  const int srcBytes = kind == kPalette ? 1 : (kind == kAlpha ? 4 : bytes);
  const std::uint32_t key = kind == kPalette ? 7u : (is16 ? 0xF81Fu : 0x00FF00FFu);
  Random rng{0x2545F491u ^ static_cast<std::uint32_t>(colorType * 1000 + kind * 100 + mode)};
  Digest digest;
  for (int i = 0; i < 256; ++i) SoftDrawState.blendGraphTable[i] = static_cast<std::uint8_t>(rng.Next());
  for (int param : kParams) {
    for (int flags = 0; flags < 8; ++flags) {
      const bool graph = (flags & 1) != 0;
      const bool bright = (flags & 2) != 0;
      const int trans = (flags & 4) != 0 ? 1 : 0;
      SetSoftDrawBlendMode(mode, param);
      SetSoftDrawBright(bright ? (rng.Next() & 0x00FFFFFFu) | 0x00010101u : 0xFFFFFFFFu);
      // Shapes: 0 narrow, 1 a few vectors, 2 wide; sources with run-length
      // data on every second one.
      for (int shape = 0; shape < 6; ++shape) {
        const int w = shape % 3 == 0 ? 1 + rng.Below(9) : (shape % 3 == 1 ? 8 + rng.Below(60) : 150 + rng.Below(150));
        const int h = 1 + rng.Below(5);
        const bool runLength = shape >= 3;
        Image src;
        if (!Setup(src, w, h, runLength ? -1 : w * srcBytes + rng.Below(4), key, colorType, kind, runLength)) {
          *ok = false;
          return 0;
        }
        FillSource(src, kind, colorType, rng, key, runLength);
        if (runLength && BuildMemImgRunLengthData(src.get()) != 0) {
          std::fprintf(stderr, "blitdigest: no run-length data\n");
          *ok = false;
          return 0;
        }
        Image graphImage;
        if (graph) {
          if (!Setup(graphImage, w, h, -1, 0, MEMIMG_COLORTYPE_BYTE, kDirect, false)) {
            *ok = false;
            return 0;
          }
          FillRandom(graphImage, rng);
        }
        const MEMIMG* g = graph ? graphImage.get() : nullptr;
        Image dst;
        const int dw = 2 * w + 24;
        const int dh = 2 * h + 6;
        if (!Setup(dst, dw, dh, dw * bytes + rng.Below(4), 0, colorType, kDirect, false)) {
          *ok = false;
          return 0;
        }
        auto draw = [&](auto&& fn) {
          FillRandom(dst, rng);
          fn();
          digest.Add(dst.image.block->pixelMemory, dst.BlockBytes());
        };
        // 1:1, whole (the run-length walk where the source has the data and
        // trans is 1), at an offset, and clipped on each side.
        SetClip(0, 0, 4096, 4096);
        draw([&] { SoftDrawImage(dst.get(), src.get(), rng.Below(5), rng.Below(3), trans, g); });
        draw([&] { SoftDrawImage(dst.get(), src.get(), -rng.Below(4), -rng.Below(2), trans, g); });
        SetClip(1 + rng.Below(3), 1, 1 + w - rng.Below(3), 4096);
        draw([&] { SoftDrawImage(dst.get(), src.get(), 1, 1, trans, g); });
        // Scaled: stretched, shrunk, mirrored either way, clipped.
        SetClip(0, 0, 4096, 4096);
        for (int s = 0; s < 4; ++s) {
          const int sw = s == 0 ? 2 * w + rng.Below(3) : (s == 1 ? 1 + w / 2 : 1 + rng.Below(2 * w + 10));
          const int sh = s == 0 ? 2 * h : 1 + rng.Below(2 * h + 2);
          const int x0 = rng.Below(6);
          const int y0 = rng.Below(3);
          const bool mirrorX = s == 2 || (s == 3 && rng.Below(2) == 0);
          const bool mirrorY = s == 3;
          const BaseImageRect rect{mirrorX ? x0 + sw : x0, mirrorY ? y0 + sh : y0, mirrorX ? x0 : x0 + sw,
                                   mirrorY ? y0 : y0 + sh};
          if (s == 3) SetClip(x0 + 1, y0, x0 + sw - 1, 4096);
          draw([&] { SoftDrawScaledImage(dst.get(), src.get(), &rect, trans, g); });
        }
        // Rotated and on four corners (their rows reach the same spans).
        SetClip(0, 0, 4096, 4096);
        draw([&] {
          SoftDrawRotatedImage(dst.get(), src.get(), dw / 2, dh / 2, 0.3f + static_cast<float>(rng.Below(100)) / 50.0f,
                               1.0f + static_cast<float>(rng.Below(3)) / 4.0f, 1.0f, trans, shape == 1, shape == 2, g);
        });
        const SoftQuadCorners corners{{{1, 0}, {dw - 2, 2}, {0, dh - 1}, {dw - 3, dh - 2}}};
        draw([&] { SoftDrawQuadImage(dst.get(), src.get(), &corners, trans, g); });
      }
    }
  }
  // Overlapping images: a view drawn onto its own block, 1:1 and scaled.
  Image block;
  const int bw = 80;
  const int bh = 12;
  if (!Setup(block, bw, bh, -1, key, colorType, kDirect, false)) {
    *ok = false;
    return 0;
  }
  SetSoftDrawBlendMode(mode, 100);
  SetSoftDrawBright(0xFFFFFFFFu);
  SetClip(0, 0, 4096, 4096);
  for (int shift = -3; shift <= 3; ++shift) {
    MEMIMG view{};
    FillRandom(block, rng);
    if (CreateSubMemImg(&view, block.get(), 4, 2, bw - 8, bh - 4) != 0) {
      *ok = false;
      return 0;
    }
    SoftDrawImage(block.get(), &view, 4 + shift, 2 + (shift & 1), 1, nullptr);
    const BaseImageRect rect{4 + shift, 2, 4 + shift + bw - 10, bh - 1};
    SoftDrawScaledImage(block.get(), &view, &rect, 0, nullptr);
    ReleaseMemImg(&view);
    digest.Add(block.image.block->pixelMemory, block.BlockBytes());
  }
  // Wider than the scaled walk's column table: the column counter is
  // stepped per pixel.
  {
    Image src;
    Image dst;
    if (!Setup(src, 3000, 1, -1, key, colorType, kind, false) ||
        !Setup(dst, 4200, 2, -1, 0, colorType, kDirect, false)) {
      *ok = false;
      return 0;
    }
    FillSource(src, kind, colorType, rng, key, false);
    FillRandom(dst, rng);
    SetSoftDrawBlendMode(mode, 200);
    const BaseImageRect rect{0, 0, 4100, 2};
    SoftDrawScaledImage(dst.get(), src.get(), &rect, 1, nullptr);
    digest.Add(dst.image.block->pixelMemory, dst.BlockBytes());
  }
  return digest.value;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<SoftVectorLevel> levels;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--level" && i + 1 < argc) {
      const std::string name = argv[++i];
      if (name == "scalar") levels.push_back(SoftVectorLevel::kScalar);
      else if (name == "sse2") levels.push_back(SoftVectorLevel::kSse2);
      else if (name == "avx2") levels.push_back(SoftVectorLevel::kAvx2);
      else {
        std::fprintf(stderr, "blitdigest: unknown level %s\n", name.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: blitdigest [--level scalar|sse2|avx2]...\n");
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  const SoftVectorLevel best = SoftVectorBestLevel();
  if (levels.empty()) {
    levels.push_back(SoftVectorLevel::kScalar);
    if (best >= SoftVectorLevel::kSse2) levels.push_back(SoftVectorLevel::kSse2);
    if (best >= SoftVectorLevel::kAvx2) levels.push_back(SoftVectorLevel::kAvx2);
  }
  for (SoftVectorLevel level : levels) {
    if (level > best) {
      std::fprintf(stderr, "blitdigest: this CPU does not run %s\n", LevelName(level));
      return 2;
    }
  }
  BuildSoftDrawTables();
  bool ok = true;
  bool same = true;
  for (int colorType : {MEMIMG_COLORTYPE_R5G6B5, MEMIMG_COLORTYPE_XRGB8}) {
    for (int kind : {kPalette, kDirect, kAlpha}) {
      for (int mode : kModes) {
        std::uint64_t first = 0;
        for (std::size_t l = 0; l < levels.size(); ++l) {
          SoftVectorForceLevel(levels[l]);
          const std::uint64_t d = DrawGroup(colorType, kind, mode, &ok);
          if (!ok) return 1;
          std::printf("%-6s %s %-7s mode %2d  %016llx\n", LevelName(levels[l]),
                      colorType == MEMIMG_COLORTYPE_R5G6B5 ? "16-bit" : "32-bit", KindName(kind), mode,
                      static_cast<unsigned long long>(d));
          if (l == 0) first = d;
          else if (d != first) same = false;
        }
      }
    }
  }
  if (!same) {
    std::printf("levels differ\n");
    return 1;
  }
  return 0;
}
