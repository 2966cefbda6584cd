// The glyph cache of a font handle and the rasteriser that fills it. Glyphs
// live in square cells of one memory column, filled in rotation; codes up to
// U+FFFF are found through a direct table, everything else through a short
// overflow list. The rasteriser reduces every source kind to the cache's
// coverage levels first and then writes the cell, reading the source only
// inside the width, height and pitch it was given and writing only inside
// the glyph's own cell, so that a glyph larger than its cell is cut, never
// spilled into its neighbour.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MdFont.h"
#include "MdFontWin.h"
#include "MdGraphics.h"
#include "MdGraphicsScreen.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMemory.h"

namespace MdLib {

namespace {

// Lookup tables shared by every font record. BuildFontLookupTables fills them once, and
// CreateFontGlyphCache calls it while built is still 0. bitCount holds the number of set bits in a
// byte, for the supersampled sources. The level tables rescale source levels, e.g.
// level17Of255[128] = 2048 / 255 = 8, level17Of15[1] = 2 and [15] = 16, level65Of15[1] = 64 / 15 =
// 4 and [15] = 64.
struct FontLookupTables {
  std::uint8_t bitCount[256];
  std::uint8_t level17Of255[256];     // 16 * i / 255
  std::uint8_t level17Of15[16];       // 0, else i + 1
  std::uint8_t level65Of15[16];       // 64 * i / 15
  int built = 0;
};
// As a namespace-scope object it is zero-initialised, so built reads 0 until the tables are
// filled.
FontLookupTables Tables;

// Edge brush masks for edge sizes 2 to 4.
const char* const kBrush2[] = {".XXX.", "XXXXX", "XXXXX", "XXXXX", ".XXX."};
// Each mask has 2e + 1 rows of 2e + 1 characters and is read as rows[dy + e][dx + e] by
// BrushCovers. The centre character stands for offset (0, 0), and 'X' marks an offset the edge
// reaches.
const char* const kBrush3[] = {"...X...", ".XXXXX.", ".XXXXX.", "XXXXXXX", ".XXXXX.", ".XXXXX.", "...X..."};
const char* const kBrush4[] = {"..XXXXX..", ".XXXXXXX.", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX",
                               "XXXXXXXXX", "XXXXXXXXX", ".XXXXXXX.", "..XXXXX.."};

// Division rounding towards negative infinity, where C++ truncates towards zero. FloorDiv(-5, 4)
// first gives -1; the remainder -1 is non-zero and the signs differ, so the result is -2.
// FloorDiv(5, 4) stays 1. This lets negative glyph origins snap to the output pixel that contains
// them.
int FloorDiv(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Bit 0 of the font type marks an edged font and bit 1 an antialiased one. Type 3 is both, and
// types such as 19 or 35 also count as edged.
bool IsEdged(const FontRecord* record) { return (record->fontType & 1) != 0; }

bool IsAntialiased(const FontRecord* record) { return (record->fontType & 2) != 0; }

// Whether brush offset (dx, dy) belongs to the record's edge brush.
bool BrushCovers(const FontRecord* record, int dx, int dy) {
  const int e = record->edgeSize;
  if (e <= 0) return false;
  // With edge size 1 the brush is the four direct neighbours: exactly one of dx, dy is zero and
  // the other is ±1, which leaves out the centre and the diagonals.
  if (e == 1) return (dx == 0) != (dy == 0) && std::abs(dx) + std::abs(dy) == 1;
  if (e <= 4) {
    const char* const* rows = e == 2 ? kBrush2 : e == 3 ? kBrush3 : kBrush4;
    // Callers only pass offsets within -e..e, which keeps both indices inside the 2e + 1 square
    // mask.
    return rows[dy + e][dx + e] == 'X';
  }
  // Above size 4 the brush is the record's own table of side x side bytes in row-major order, with
  // non-zero meaning covered. For e = 5, side is 11 and offset (0, 0) reads byte 5 * 11 + 5 = 60.
  // Without a table no offset is covered.
  const int side = 2 * e + 1;
  return record->edgeBrush != nullptr && record->edgeBrush[(dy + e) * side + (dx + e)] != 0;
}

// Detaches the glyph a slot holds from the lookup structures before the slot is rewritten. A
// direct-table glyph clears its pair. An overflow glyph is removed by shifting the later pointers
// down, which keeps the list in order from oldest to newest. An entry that is already invalid is
// left alone.
void ReleaseSlot(FontRecord* record, FontGlyphEntry* entry) {
  if (!entry->valid) return;
  if (entry->directPair != nullptr) {
    entry->directPair->present = 0;
    entry->directPair->entry = nullptr;
    entry->directPair = nullptr;
  } else {
    for (int i = 0; i < record->overflowCount; ++i) {
      if (record->overflow[i] == entry) {
        std::memmove(&record->overflow[i], &record->overflow[i + 1],
                     sizeof(FontGlyphEntry*) * static_cast<std::size_t>(record->overflowCount - i - 1));
        --record->overflowCount;
        break;
      }
    }
  }
  entry->valid = 0;
}

// Makes a freshly written entry findable. Codes up to U+FFFF without a variation selector go to
// the direct table at their own code, the same test FindFontGlyph and PrecacheFontString use. All
// other codes are appended to the overflow list.
void IndexEntry(FontRecord* record, FontGlyphEntry* entry) {
  if (entry->code <= 0xFFFF && entry->variationSelector == 0) {
    FontDirectIndexPair* pair = &record->direct[entry->code];
    pair->present = 1;
    pair->entry = entry;
    entry->directPair = pair;
  } else {
    // A full overflow list drops its oldest pointer, which is at the front because appends go to
    // the end and removals keep order. That entry is marked invalid, so a later ReleaseSlot on its
    // slot does nothing; the slot itself stays in the rotation.
    if (record->overflowCount >= FONT_OVERFLOW_MAX) {
      int victim = 0;
      while (victim < record->overflowCount && record->overflow[victim] == entry) ++victim;
      if (victim < record->overflowCount) {
        record->overflow[victim]->valid = 0;
        std::memmove(&record->overflow[victim], &record->overflow[victim + 1],
                     sizeof(FontGlyphEntry*) * static_cast<std::size_t>(record->overflowCount - victim - 1));
        --record->overflowCount;
      }
    }
    record->overflow[record->overflowCount++] = entry;
    entry->directPair = nullptr;
  }
  entry->valid = 1;
}

// The level of output pixel (x, y) of a source of the given kind reduced to
// the cache's working levels (LevelMax): 0/1 for two-level kinds; 0..16 in
// memory caches; in texture caches 0..64 or 0..255 where the kind has them.
struct GlyphSource {
  // width and height are in source pixels and pitch is in bytes per row. kind selects the source
  // format. scale is the supersampling factor w (1 for kinds without supersampling), and phase is
  // the number of source rows the glyph starts below the top of its first output row.
  const std::uint8_t* pixels;
  int width, height, pitch, kind, scale, phase;
  bool texture;   // texture cache: kinds 4, 7 and 8 keep their fine levels
  bool fine;      // texture cache of 32 bits: supersampled kinds reduce to 65 or 256 levels
};

// One-bit source, most significant bit first: pixel x = 10 is bit 7 - 2 = 5 of byte 1. Pixels
// outside the source read as 0, so the rasterisers may ask for any output position.
int SourceBit(const GlyphSource& s, int x, int y) {
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
  return (s.pixels[static_cast<std::size_t>(y) * s.pitch + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Returns the top level SourceLevel gives for this source. Kinds 0 and 5 are two-level. Kinds 1
// and 2 (blocks of 4 or 8) give 16, or 64 in fine mode. Kind 3 (blocks of 16) gives 16 or 255. In
// a texture cache, kinds 4 and 7 give 64 and kind 8 gives 255. Every other case gives 16.
int LevelMax(const GlyphSource& s) {
  switch (s.kind) {
    case 0: case 5: return 1;
    case 1: case 2: return s.fine ? 64 : 16;
    case 3: return s.fine ? 255 : 16;
    case 4: case 7: return s.texture ? 64 : 16;
    case 8: return s.texture ? 255 : 16;
    default: return 16;
  }
}

// Reduces the source at output pixel (x, y) to a level. For kinds 1 to 3 the output pixel covers a
// w x w block of source bits, and the level is the number of set bits in it, rescaled. Other kinds
// read one pixel and remap its value.
int SourceLevel(const GlyphSource& s, int x, int y) {
  switch (s.kind) {
    case 0: return SourceBit(s, x, y);
    case 1: case 2: case 3: {
      const int w = s.scale;
      int count = 0;
      // The block's first source row. With phase 3 and w = 4, output row 0 covers source rows
      // -3..0 and only row 0 exists; the max(top, 0) start and the height bound handle this.
      const int top = y * w - s.phase;
      for (int sy = std::max(top, 0); sy < top + w && sy < s.height; ++sy) {
        const std::uint8_t* row = s.pixels + static_cast<std::size_t>(sy) * s.pitch;
        const int left = x * w;
        // For w = 4 each block row is one nibble. left is a multiple of 4, so the nibble is the
        // high one of its byte when left & 4 is 0 and the low one otherwise.
        if (w == 4) {
          if (left >= s.width) break;
          int nibble = (row[left >> 3] >> ((left & 4) ? 0 : 4)) & 0xF;
          const int valid = std::min(4, s.width - left);
          // Clears bits past the source width. With two valid pixels, 0xF0 >> 2 = 0x3C, masked to
          // 0xC, keeps the nibble's first two bits.
          nibble &= (0xF0 >> valid) & 0xF;
          count += Tables.bitCount[nibble];
        } else {
          // For w = 8 or 16, left is a multiple of 8, so each block row is one or two whole bytes.
          for (int b = 0; b < w / 8; ++b) {
            const int bit = left + b * 8;
            if (bit >= s.width) break;
            int byte = row[bit >> 3];
            const int valid = std::min(8, s.width - bit);
            // Keeps the first valid bits of the byte. With 3 valid, 0xFF00 >> 3 = 0x1FE0 leaves
            // bits 0xE0; with 8 valid, the mask leaves all of 0xFF.
            byte &= 0xFF00 >> valid;
            count += Tables.bitCount[byte];
          }
        }
      }
      // Counts run to 16, 64 or 256 bits for w = 4, 8 or 16. Fine mode scales them to 0..64 (4 x
      // 16, or 64 as is) or 0..255, where a full 16 x 16 block of 256 is held at 255. Otherwise
      // all reduce to 0..16, e.g. 64 / 4 or 256 / 16.
      if (s.fine) return w == 4 ? count * 4 : w == 8 ? count : std::min(count, 255);
      return w == 4 ? count : w == 8 ? count / 4 : count / 16;
    }
    // Four-bit source, two pixels per byte, with the left pixel in the high nibble. In a texture
    // cache values 0..15 become 0..64. In memory they become 0, or value + 1, so that 15 reaches
    // the top level 16.
    case 4: {
      if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
      const std::uint8_t byte = s.pixels[static_cast<std::size_t>(y) * s.pitch + (x >> 1)];
      const int nibble = (x & 1) ? (byte & 0xF) : (byte >> 4);
      return s.texture ? Tables.level65Of15[nibble] : Tables.level17Of15[nibble];
    }
    // One byte per pixel. Kind 5 is two-level and kind 6 is clamped to 0..16. Kind 7 holds 0..64,
    // quartered in memory. Kind 8 holds 0..255, kept as is in textures and mapped to 0..16 in
    // memory through level17Of255.
    default: {
      if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
      const int v = s.pixels[static_cast<std::size_t>(y) * s.pitch + x];
      switch (s.kind) {
        case 5: return v != 0 ? 1 : 0;
        case 6: return std::min(v, 16);
        case 7: return s.texture ? std::min(v, 64) : std::min(v, 64) / 4;
        default: return s.texture ? v : Tables.level17Of255[v];
      }
    }
  }
}

bool IsTwoLevelKind(int kind) { return kind == 0 || kind == 5; }

// Bits per pixel of a memory cache for a font type: 1 for plain glyphs, 8
// for edged or antialiased ones, 0 for a type no cache takes.
int MemoryCacheBits(int fontType) {
  switch (fontType) {
    case 0: return 1;
    case 1: case 2: case 3: case 18: case 19: case 34: case 35: case 50: case 51: return 8;
    // A zero here makes CreateFontGlyphCache give up with -1 after its allocation, since it tests
    // cacheBits together with the pointer.
    default: return 0;
  }
}

}  // namespace

// Fills all four tables in one pass; calling it again writes the same values. Always returns 0.
int BuildFontLookupTables() {
  for (int i = 0; i < 256; ++i) {
    int bits = 0;
    for (int b = i; b != 0; b >>= 1) bits += b & 1;
    Tables.bitCount[i] = static_cast<std::uint8_t>(bits);
    Tables.level17Of255[i] = static_cast<std::uint8_t>(16 * i / 255);
  }
  for (int i = 0; i < 16; ++i) {
    Tables.level17Of15[i] = static_cast<std::uint8_t>(i == 0 ? 0 : i + 1);
    Tables.level65Of15[i] = static_cast<std::uint8_t>(64 * i / 15);
  }
  Tables.built = 1;
  return 0;
}

// In a memory cache each slot is a block of cell rows of cachePitch bytes, stacked in one column,
// so slot i starts at byte i x cell x pitch. With cell 16 and one bit per pixel (pitch 2), slot 3
// starts at byte 96.
std::uint8_t* FontCacheSlotPixels(FontRecord* record, int slot) {
  const int cell = record->metrics.maxGlyphCell;
  return record->cachePixels + static_cast<std::size_t>(slot) * cell * record->cachePitch;
}

// Tests that a cell widened by the edge on both sides stays within FONT_CELL_MAX, and logs the
// sizes when it does not. A negative edge counts as 0. The edge is capped at FONT_CELL_MAX before
// doubling, so the 64-bit sum cannot overflow. A negative cell is refused, and the logged values
// are clamped into int range.
bool FontCellFits(std::int64_t cell, std::int64_t edgeSize) {
  // The edge widens the cell on both sides, and the cell is rounded up to 8.
  const std::int64_t edge = std::max<std::int64_t>(edgeSize, 0);
  const std::int64_t side = cell + 2 * std::min<std::int64_t>(edge, FONT_CELL_MAX);
  if (cell >= 0 && side <= FONT_CELL_MAX) return true;
  AddLogFormatUTF16(u"文字の大きさ %d ドットと縁の太さ %d ドットのフォントは文字が大きすぎてキャッシュできません\n",
                    static_cast<int>(std::clamp<std::int64_t>(cell, INT32_MIN, INT32_MAX)),
                    static_cast<int>(std::min<std::int64_t>(edge, INT32_MAX)));
  return false;
}

namespace {

// Texture cache sizing: doubles the image until it holds the requested
// count, or (automatic) covers 85 % of the screen with at least 10 cells, or
// reaches the device limits; at most 2024 cells.
void SizeTextureCache(FontRecord* record, int cell, int requested) {
  // The device's maximum texture side, taken as at least 8.
  const int deviceMax = std::max(GraphTextureCaps.maxTextureSize, 8);
  // An edged cache keeps its edge layer beside the glyph layer in one image twice as wide, so each
  // half may use only half the device's width.
  const int widthLimit = std::min(IsEdged(record) ? deviceMax / 2 : deviceMax, 8192);
  const int heightLimit = std::min(deviceMax, 8192);
  // The automatic target is 85 % of the screen area; a 1920 x 1080 screen gives 1762560 texels.
  const std::int64_t areaTarget =
      static_cast<std::int64_t>(GraphicsSystem.screenWidth) * GraphicsSystem.screenHeight * 85 / 100;
  int width = 8, height = 8;
  // The number of cells that fit the starting 8 x 8 image; any cell over 8 gives 0.
  std::int64_t n = static_cast<std::int64_t>(8 / cell) * (8 / cell);
  while (n < FONT_CACHE_MAX_GLYPHS) {
    if (requested > 0 && n >= requested) break;
    if (requested <= 0 && static_cast<std::int64_t>(width) * height >= areaTarget && n >= 10) break;
    // Grows the height while it is smaller than the width, and otherwise the width, so the image
    // stays square or twice as wide as tall. With cell 16 it goes 8x8, 16x8 (0 cells), 16x16 (1),
    // 32x16 (2), 32x32 (4) and so on.
    if (width < widthLimit) {
      if (height < heightLimit && height < width) {
        height *= 2;
      } else {
        width *= 2;
      }
    } else if (height < heightLimit) {
      height *= 2;
    } else {
      // Both sides are at their limits, so n stays at what fits. That is 0 when not even one cell
      // fits, and the caller then falls back to a memory cache.
      break;
    }
    n = static_cast<std::int64_t>(width / cell) * (height / cell);
    if (n > FONT_CACHE_MAX_GLYPHS - 1) {
      n = FONT_CACHE_MAX_GLYPHS;
      break;
    }
  }
  record->cacheWidth = width;
  record->cacheHeight = height;
  record->capacity = static_cast<std::int32_t>(n);
  // Slots fill the image in rows of cellsPerRow cells; ResetFontGlyphCache derives each entry's
  // row and column from this.
  record->cellsPerRow = width / cell;
}

// Deletes the cache graph (no longer reporting its loss to the record) and
// the edge graph, leaving both handles empty.
void DeleteCacheGraphs(FontRecord* record) {
  // The edge graph is a part of the cache graph made by DeriveSubGraph, so both are dropped
  // together.
  if (record->cacheGraph != -1) {
    AttachGraphLostFlag(record->cacheGraph, nullptr);
    DeleteGraph(record->cacheGraph);
  }
  if (record->edgeGraph != -1) DeleteGraph(record->edgeGraph);
  record->cacheGraph = -1;
  record->edgeGraph = -1;
}

// Also frees the CPU-side image the cache is drawn into and resets it, so a second call finds
// nothing to free.
void ReleaseTextureCache(FontRecord* record) {
  DeleteCacheGraphs(record);
  if (record->cacheImage.pixels != nullptr) DisposeBaseImage(&record->cacheImage);
  record->cacheImage = BASEIMAGE{};
}

// White at alpha 0 in the cache's colour format.
std::uint32_t ClearTexel(const ColorFormat& f) { return f.redMask | f.greenMask | f.blueMask; }

// Writes one 32- or 16-bit texel through memcpy, so rows need no particular alignment. It checks
// no bounds and relies on callers to stay within the image.
void StoreTexel(BASEIMAGE& image, int x, int y, std::uint32_t value) {
  auto* row = static_cast<std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch;
  if (image.format.bytesPerPixel == 4) {
    std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &value, 4);
  } else {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 2, &v, 2);
  }
}

// Clips the rectangle at the image's right and bottom edges; left and top are taken as
// non-negative.
void FillTexels(BASEIMAGE& image, int left, int top, int width, int height, std::uint32_t value) {
  for (int y = top; y < top + height && y < image.height; ++y) {
    for (int x = left; x < left + width && x < image.width; ++x) StoreTexel(image, x, y, value);
  }
}

// The texel of level c of a layer with levels 0..max (non-edged glyphs and
// each layer of an edged one alike).
std::uint32_t LevelTexel(const ColorFormat& f, int c, int max) {
  // Turns a coverage level into a texel: white colour bits with the level in alpha. Level 0 is
  // clear white, and level 1 of a two-level layer is opaque white.
  const std::uint32_t white = ClearTexel(f);
  if (c <= 0) return white;
  switch (max) {
    case 1: return white | f.alphaMask;
    case 16: {
      // For seventeen levels, c is shifted into the top four bits of alpha and 1 is subtracted.
      // With 8-bit alpha at shift 24, c = 8 gives (8 << 28) - 1 = 0x7FFFFFFF, which is alpha 0x7F,
      // and c = 16 gives all ones. The shift is done in 64 bits because 16 << 28 does not fit in
      // 32.
      const int top = f.alphaShift + f.alphaWidth - 4;
      const std::uint64_t value = (static_cast<std::uint64_t>(c) << std::max(top, 0)) - 1;
      return white | static_cast<std::uint32_t>(value);
    }
    // For sixty-five levels, alpha is (c - 1) x 4, so 64 gives alpha 252 and 1 gives 0.
    case 64: return white | ((static_cast<std::uint32_t>(c - 1) * 4) << f.alphaShift);
    // For 256 levels, alpha is the level itself, held at 255.
    default: return white | (static_cast<std::uint32_t>(std::min(c, 255)) << f.alphaShift);
  }
}

// An edge layer's texel: zero is clear, full coverage of 65 levels the
// 8-bit value 255 (4 x level - 1).
std::uint32_t EdgeLayerTexel(const ColorFormat& f, int x, int max) {
  // For 64 levels this differs from LevelTexel: x = 64 gives 255 and x = 1 gives 3.
  const std::uint32_t white = ClearTexel(f);
  if (x <= 0) return white;
  if (max == 64) return white | (static_cast<std::uint32_t>(4 * x - 1) << f.alphaShift);
  return LevelTexel(f, x, max);
}

}  // namespace

// Sends the part of the cache image changed since the last upload to the cache texture. For an
// edged cache, the same rectangle moved right by cacheWidth carries the edge layer. The dirty
// state is cleared before the transfer. Returns 0 in every case.
int FlushFontCacheTexture(FontRecord* record) {
  if (!record->textureCacheFlag || !record->dirty) return 0;
  // A cache graph still to be made gets every glyph again when it is.
  if (record->textureLost || record->cacheGraph == -1) return 0;
  record->dirty = 0;
  const BaseImageRect rect = record->dirtyRect;
  record->dirtyRect = BaseImageRect{0, 0, 0, 0};
  TransferImageToGraphAt(&record->cacheImage, nullptr, &rect, rect.left, rect.top, record->cacheGraph, 0, nullptr);
  if (IsEdged(record)) {
    const BaseImageRect edge{rect.left + record->cacheWidth, rect.top, rect.right + record->cacheWidth, rect.bottom};
    TransferImageToGraphAt(&record->cacheImage, nullptr, &edge, edge.left, edge.top, record->cacheGraph, 0,
                           nullptr);
  }
  return 0;
}

// Builds the cache texture when textureLost is 1. CreateFontGlyphCache sets that flag, and the
// graph system sets it again through the attached flag when the texture is lost. On failure the
// flag goes back to 1, so a later call tries again.
int CreateFontCacheTexture(FontRecord* record, int async) {
  if (record->textureLost != 1) return 0;
  // A font made by a loading job gets its texture on the main thread, at
  // its first draw.
  if (async) return 0;
  record->textureLost = 0;
  DeleteCacheGraphs(record);
  GraphSetupParam setup;
  const int antialiased = IsAntialiased(record) ? 1 : 0;
  InitTextureSetupParam(&setup, record->cacheDepth, antialiased, antialiased ? 0 : 1);
  setup.mipRequest = 0;
  const int graph = CreateEmptyGraphHandle(&setup, record->cacheImage.width, record->cacheImage.height, 0, 0, 0, 0,
                                           nullptr);
  if (graph < 0) {
    record->textureLost = 1;
    return -1;
  }
  // For an edged cache the texture holds both layers, and the edge graph is its right half,
  // starting at cacheWidth.
  if (IsEdged(record)) {
    const int edge = DeriveSubGraph(record->cacheWidth, 0, record->cacheWidth, record->cacheHeight, graph);
    if (edge < 0) {
      DeleteGraph(graph);
      record->textureLost = 1;
      return -1;
    }
    record->edgeGraph = edge;
  }
  record->cacheGraph = graph;
  AttachGraphLostFlag(graph, &record->textureLost);
  int width = 0, height = 0;
  // Texture coordinates use the size the texture really has, which may differ from the image's; if
  // it cannot be read, the image's size is used.
  if (QueryGraphTextureSize(graph, &width, &height) < 0 || width <= 0 || height <= 0) {
    width = record->cacheImage.width;
    height = record->cacheImage.height;
  }
  record->textureWidthF = static_cast<float>(width);
  record->textureHeightF = static_cast<float>(height);
  record->textureWidthInv = 1.0f / record->textureWidthF;
  record->textureHeightInv = 1.0f / record->textureHeightF;
  record->dirty = 0;
  record->dirtyRect = BaseImageRect{0, 0, 0, 0};
  // The new texture holds no glyphs, so every entry is emptied and glyphs are drawn again on
  // demand.
  return ResetFontGlyphCache(record);
}

// Sizes the cell first. It then builds a texture cache when a device is present, or a memory cache
// otherwise. After that it makes the work buffer, the direct index table and the platform glyph
// cache, and finally empties all entries. Any failure is logged and returns -1.
int CreateFontGlyphCache(const FontCreateSettings* settings, FontRecord* record, int async) {
  if (!Tables.built) BuildFontLookupTables();
  // Sizes are worked out in 64 bits and bounded before anything is stored
  // back into the 16-bit metrics or allocated; rounding a side of at most
  // FONT_CELL_MAX up to 8 or to an even number keeps it there.
  const std::int64_t edge = IsEdged(record) ? record->edgeSize : 0;
  if (!FontCellFits(std::max<std::int64_t>(record->metrics.maxGlyphCell, record->metrics.height), edge)) return -1;
  // For example, maxGlyphCell 13 with edge 2 gives 17, rounded up to 24. The height 16 + 4 = 20 is
  // already even, and since 24 ≥ 20 the cell stays 24. Unedged, maxGlyphCell 8 and height 16 give
  // a cell of 8, raised to 16 by the height.
  std::int64_t cell = record->metrics.maxGlyphCell + 2 * edge;
  std::int64_t height = record->metrics.height;
  if (IsEdged(record)) {
    height += 2 * edge;
    height = (height + 1) & ~static_cast<std::int64_t>(1);
  }
  cell = (cell + 7) & ~static_cast<std::int64_t>(7);
  if (cell < height) cell = height;
  if (cell <= 0) cell = 8;
  record->metrics.maxGlyphCell = static_cast<std::uint16_t>(cell);
  record->metrics.height = static_cast<std::uint16_t>(height);
  record->textureCacheFlag = 0;
  record->dirty = 0;
  record->dirtyRect = BaseImageRect{0, 0, 0, 0};
  const int requested = settings != nullptr ? settings->cacheCharCount : 0;

  // SizeTextureCache keeps each side within 8192, so a larger cell cannot fit a texture.
  bool texture = IsHardwareDrawing() && IsDeviceCreated() && cell <= 8192;
  if (texture) {
    record->textureCacheFlag = 1;
    record->cacheDepth = IsAntialiased(record) ? 32 : 16;
    SizeTextureCache(record, static_cast<int>(cell), requested);
    // A cell larger than the device's textures can only be cached in memory.
    if (record->capacity < 1) {
      record->textureCacheFlag = 0;
      texture = false;
    }
  }
  if (texture) {
    const ColorFormat* format = LookupTextureColorFormat(IsAntialiased(record) ? 1 : 0,
                                                         IsAntialiased(record) ? 0 : 1, record->cacheDepth == 32, 0);
    // The width is doubled for an edged cache, matching the edge layer at cacheWidth.
    const int imageWidth = record->cacheWidth * (IsEdged(record) ? 2 : 1);
    if (format == nullptr || format->bytesPerPixel < 2 ||
        CreateBaseImageWithFormat(imageWidth, record->cacheHeight, format, &record->cacheImage) < 0) {
      AddLogTextUTF16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
      record->cacheImage = BASEIMAGE{};
      return -1;
    }
    // An edged image starts at all zero in both layers, and an unedged one at clear white. These
    // are the same values RasterizeTextureGlyph clears each cell to.
    const std::uint32_t clear = IsEdged(record) ? 0 : ClearTexel(record->cacheImage.format);
    FillTexels(record->cacheImage, 0, 0, record->cacheImage.width, record->cacheImage.height, clear);
    // Forces CreateFontCacheTexture to build the texture. With async set it returns 0 and leaves
    // the flag at 1, so the texture is made at the first draw.
    record->textureLost = 1;
    if (CreateFontCacheTexture(record, async) < 0) {
      AddLogTextUTF16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
      ReleaseTextureCache(record);
      // With the texture flags off, the record falls through to the memory cache below.
      record->textureLost = 0;
      record->textureCacheFlag = 0;
      texture = false;
    }
  }
  if (!texture) {
    record->cacheBits = MemoryCacheBits(record->fontType);
    std::int64_t capacity = requested;
    // Without a requested count the cache gets about 320 KiB of cells, and at least 20 of them.
    // Cell 16 gives 0x50000 / 256 = 1280 slots; cell 128 gives 20.
    if (capacity <= 0) capacity = std::max<std::int64_t>(20, 0x50000 / (cell * cell));
    capacity = std::min<std::int64_t>(capacity, FONT_CACHE_MAX_GLYPHS);
    record->capacity = static_cast<std::int32_t>(capacity);
    record->cellsPerRow = 1;
    // The bytes in one row of the cell: cell 16 takes 2 bytes at 1 bit and 16 bytes at 8 bits.
    record->cachePitch = static_cast<std::int32_t>((record->cacheBits * cell + 7) / 8);
    const std::size_t bytes = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(cell) *
                              static_cast<std::size_t>(std::max(record->cachePitch, 1));
    record->cachePixels = static_cast<std::uint8_t*>(MD_ALLOC_ZEROED(bytes));
    if (record->cachePixels == nullptr || record->cacheBits == 0) {
      AddLogTextUTF16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
      return -1;
    }
  }
  // RasterizeFontGlyph keeps its cell x cell level grid here.
  record->workBufferSize = static_cast<std::int32_t>((cell + 4) * (cell + 4));
  record->workBuffer = static_cast<std::uint8_t*>(MD_ALLOC(static_cast<std::size_t>(record->workBufferSize)));
  if (record->workBuffer == nullptr) {
    AddLogTextUTF16(u"フォントの作業用バッファの作成に失敗しました\n");
    return -1;
  }
  // A table made by an earlier call is kept and reused.
  if (record->direct == nullptr) {
    // Not zeroed here: ResetFontGlyphCache below empties the whole table, and
    // nothing reads it before.
    record->direct = static_cast<FontDirectIndexPair*>(MD_ALLOC(sizeof(FontDirectIndexPair) * FONT_DIRECT_CODES));
    if (record->direct == nullptr) {
      AddLogTextUTF16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
      return -1;
    }
  }
  if (CreateFontWinCache(settings, record) < 0) return -1;
  // A font drawn by text output has lost its antialiasing there: an
  // unedged one keeps its cells in one bit, which the pixels made for eight
  // bits hold.
  if (!texture && MemoryCacheBits(record->fontType) < record->cacheBits) {
    // The pitch shrinks but the pixels stay as allocated. Since FontCacheSlotPixels uses the new
    // pitch, all slots lie within them.
    record->cacheBits = MemoryCacheBits(record->fontType);
    record->cachePitch = static_cast<std::int32_t>((record->cacheBits * cell + 7) / 8);
  }
  return ResetFontGlyphCache(record);
}

void ReleaseFontTextureCache(FontRecord* record) { ReleaseTextureCache(record); }

// Empties the cache. It clears the direct table and the overflow list, zeroes every entry and
// gives entry i its fixed slot i. In a texture cache the entry also gets its place in the grid:
// row i / perRow, column i % perRow, so with 4 per row entry 6 is row 1, column 2. In memory it
// gets row i of the column. The entry after the last gets slot -1, and filling restarts at slot 0.
int ResetFontGlyphCache(FontRecord* record) {
  if (record->direct != nullptr) std::memset(record->direct, 0, sizeof(FontDirectIndexPair) * FONT_DIRECT_CODES);
  std::memset(record->entries, 0, sizeof(record->entries));
  record->overflowCount = 0;
  const int perRow = std::max(record->cellsPerRow, 1);
  for (int i = 0; i < record->capacity; ++i) {
    record->entries[i].slot = i;
    record->entries[i].row = record->textureCacheFlag ? i / perRow : i;
    record->entries[i].column = record->textureCacheFlag ? i % perRow : 0;
  }
  record->entries[record->capacity].slot = -1;
  record->nextSlot = 0;
  return 0;
}

// Finds a glyph's entry. It looks first among the image glyphs when asked, then in the direct
// table or the overflow list by the same rule IndexEntry uses. Otherwise it renders the glyph at
// once into the next slot, returning nullptr if that fails.
FontGlyphEntry* FindFontGlyph(FontRecord* record, std::uint32_t code, std::uint32_t selector, int useImageGlyphs) {
  if (useImageGlyphs) {
    for (int i = 0; i < record->imageGlyphCount; ++i) {
      FontGlyphEntry& entry = record->imageGlyphs[i];
      if (entry.code == code && entry.variationSelector == selector) return &entry;
    }
  }
  if (code > 0xFFFF || selector != 0) {
    for (int i = 0; i < record->overflowCount; ++i) {
      FontGlyphEntry* entry = record->overflow[i];
      if (entry->code == code && entry->variationSelector == selector) return entry;
    }
  } else if (record->direct[code].present && record->direct[code].entry != nullptr) {
    return record->direct[code].entry;
  }
  return CacheFontGlyphs(1, &code, &selector, record, 1);
}

// Decodes UTF-16 text into code points and selectors and writes them to the caller's arrays, one
// element per code, so at most length each. It then renders the glyphs not yet cached in one
// batch. A negative length means the text ends at its first zero unit.
int PrecacheFontString(FontRecord* record, const char16_t* text, int length, std::uint32_t* codesOut,
                       std::uint32_t* selectorsOut, int* countOut) {
  if (length < 0) length = static_cast<int>(std::char_traits<char16_t>::length(text));
  std::vector<std::uint32_t> batchCodes, batchSelectors;
  std::vector<std::uint32_t> flagged;
  int count = 0;
  int i = 0;
  while (i < length) {
    std::uint32_t code = text[i];
    int units = 1;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= length) break;   // a pair that would cross the length is not taken
      // Converts a surrogate pair to a code point: D83D DE00 gives (0x3D x 1024 + 0x200) + 0x10000
      // = 0x1F600. A low surrogate on its own is taken as a code in its own right.
      code = ((code & 0x3FF) * 1024 + (text[i + 1] & 0x3FF)) + 0x10000;
      units = 2;
    }
    i += units;
    std::uint32_t selector = 0;
    // A following code in the supplementary variation selector range U+E0100..U+E01EF becomes this
    // code's selector, and its two units are consumed. Any other following pair is left for the
    // next round.
    if (i + 1 < length && text[i] >= 0xD800 && text[i] <= 0xDBFF) {
      const std::uint32_t next = ((text[i] & 0x3FFu) * 1024 + (text[i + 1] & 0x3FFu)) + 0x10000;
      if (next >= 0xE0100 && next <= 0xE01EF) {
        selector = next;
        i += 2;
      }
    }
    codesOut[count] = code;
    selectorsOut[count] = selector;
    ++count;

    // Once the batch holds as many codes as the cache has slots, later codes are still decoded and
    // written out but not queued, since more would recycle slots of this same batch.
    if (static_cast<int>(batchCodes.size()) >= record->capacity) continue;
    bool image = false;
    for (int g = 0; g < record->imageGlyphCount && !image; ++g) {
      image = record->imageGlyphs[g].code == code && record->imageGlyphs[g].variationSelector == selector;
    }
    // Image glyphs need no rendering, and line feed (10) is never cached.
    if (image || code == 10) continue;
    if (code <= 0xFFFF && selector == 0) {
      if (record->direct[code].present) continue;
      // The present bit marks the code as queued, so a repeat of it in the text is skipped.
      record->direct[code].present = 1;
      flagged.push_back(code);
    } else {
      // Other codes are checked against the batch and the overflow list, both by linear search.
      bool known = false;
      for (std::size_t b = 0; b < batchCodes.size() && !known; ++b) {
        known = batchCodes[b] == code && batchSelectors[b] == selector;
      }
      for (int o = 0; o < record->overflowCount && !known; ++o) {
        known = record->overflow[o]->code == code && record->overflow[o]->variationSelector == selector;
      }
      if (known) continue;
    }
    batchCodes.push_back(code);
    batchSelectors.push_back(selector);
  }
  // Takes the temporary marks down before the batch is rendered; IndexEntry sets present again for
  // each code that gets a glyph.
  for (const std::uint32_t code : flagged) {
    if (record->direct[code].entry == nullptr) record->direct[code].present = 0;
  }
  if (!batchCodes.empty()) {
    // One call renders the whole batch, so a texture cache uploads the changed area once.
    CacheFontGlyphs(static_cast<int>(batchCodes.size()), batchCodes.data(), batchSelectors.data(), record, 1);
  }
  if (countOut != nullptr) *countOut = count;
  return 0;
}

namespace {

// File fonts have no glyphs for variation selectors. Codes below U+10000 come from the direct
// table, which gives nullptr when the code is absent; other codes come from a linear search of
// fileHigh.
const FontFileGlyph* FindFileGlyph(const FontRecord* record, std::uint32_t code, std::uint32_t selector) {
  if (selector != 0) return nullptr;
  if (code < 0x10000) return record->fileDirect[code];
  for (int i = 0; i < record->fileHighCount; ++i) {
    if (record->fileHigh[i]->code == code) return record->fileHigh[i];
  }
  return nullptr;
}

int RenderFileGlyph(FontRecord* record, FontGlyphEntry* entry, std::uint32_t code, std::uint32_t selector,
                    int deferUpload);

}  // namespace

// Renders each code into the slot at nextSlot, round robin, replacing whatever glyph the slot
// held. The slot advances even when rendering fails. Returns the entry of the last code rendered,
// or nullptr when none was. A texture cache is uploaded once, after the batch.
FontGlyphEntry* CacheFontGlyphs(int count, const std::uint32_t* codes, const std::uint32_t* selectors,
                                FontRecord* record, int deferUpload) {
  if (record->capacity <= 0) return nullptr;
  if (record->textureCacheFlag && !IsDeviceCreated()) return nullptr;
  // Fonts not loaded from a font file are drawn by the platform path, which is bracketed by
  // BeginFontGlyphWin and EndFontGlyphWin.
  const bool windows = !record->fileFlag;
  if (windows && BeginFontGlyphWin(record) < 0) return nullptr;
  FontGlyphEntry* last = nullptr;
  for (int i = 0; i < count; ++i) {
    FontGlyphEntry* entry = &record->entries[record->nextSlot];
    const int result = windows ? RenderFontGlyphWin(record, entry, codes[i], selectors[i], deferUpload)
                               : RenderFileGlyph(record, entry, codes[i], selectors[i], deferUpload);
    record->nextSlot = (record->nextSlot + 1) % record->capacity;
    if (result == 0) last = entry;
  }
  FlushFontCacheTexture(record);
  if (windows) EndFontGlyphWin(record);
  return last;
}

namespace {

int RenderFileGlyph(FontRecord* record, FontGlyphEntry* entry, std::uint32_t code, std::uint32_t selector,
                    int deferUpload) {
  const FontFileGlyph* glyph = FindFileGlyph(record, code, selector);
  if (glyph == nullptr) return -1;
  // The file's bit depth picks the source kind: 0 gives one-bit kind 0, 4 gives four-bit kind 4,
  // and any other depth gives one byte per pixel, kind 8.
  const int kind = record->fileBitDepth == 0 ? 0 : record->fileBitDepth == 4 ? 4 : 8;
  // A glyph without pixels has no image to read or unpack.
  if (glyph->width == 0 || glyph->height == 0) {
    return RasterizeFontGlyph(record, entry, code, selector, 1, kind, nullptr, 0, 0, 0, 0, 0, glyph->advance,
                              deferUpload);
  }
  const std::uint8_t* pixels = record->fileImageArea + glyph->imageOffset;
  // A packed glyph is read from record->unpackBuffer after UnpackFontGlyphImage. If the unpack
  // fails, -1 is returned before RasterizeFontGlyph runs, so the slot's entry is not touched.
  if (glyph->packed) {
    if (UnpackFontGlyphImage(record, glyph) < 0) return -1;
    pixels = record->unpackBuffer;
  }
  return RasterizeFontGlyph(record, entry, code, selector, 0, kind, pixels, glyph->width, glyph->height,
                            static_cast<int>(glyph->pitch), glyph->drawX, glyph->drawY, glyph->advance, deferUpload);
}

}  // namespace

namespace {

// Whether brush offset (dx, dy) belongs to the edge brush of a texture
// cache: for edge size 1 the eight neighbours, else the memory brush.
bool TextureBrushCovers(const FontRecord* record, int dx, int dy) {
  if (record->edgeSize == 1) return (dx != 0 || dy != 0) && std::abs(dx) <= 1 && std::abs(dy) <= 1;
  return BrushCovers(record, dx, dy);
}

// Writes one glyph into its cell of the texture cache image: a clear
// one-pixel border inside the cell, the glyph (and its edge) after it, each
// pixel white with the coverage in alpha. The whole cell joins the dirty
// rectangle.
int RasterizeTextureGlyph(FontRecord* record, FontGlyphEntry* entry, int kind, const std::uint8_t* pixels, int width,
                          int height, int pitch, int originX, int originY, int advance) {
  // The supersampling factor per kind: kinds 1, 2 and 3 cover blocks of 4, 8 and 16 source pixels,
  // and all other kinds one pixel.
  const int w = kind == 1 ? 4 : kind == 2 ? 8 : kind == 3 ? 16 : 1;
  const bool edged = IsEdged(record);
  const int e = edged ? std::max(record->edgeSize, 0) : 0;
  const int cell = record->metrics.maxGlyphCell;
  // The source's first row inside its output row. originY = -13 with w = 4 gives FloorDiv -4, so
  // phase = -13 + 16 = 3 and drawY = -4. The glyph's rows are pushed down 3, so block edges fall
  // on multiples of 4 in source coordinates.
  const int phase = originY - FloorDiv(originY, w) * w;
  const int outWidth = (width + w - 1) / w;
  const int outHeight = (height + phase + w - 1) / w;
  // Adding w / 4 before the floor rounds the horizontal origin and the advance slightly up:
  // originX 5 with w = 8 gives (5 + 2) / 8 = 0, while 6 gives 1.
  entry->drawX = static_cast<std::int16_t>(FloorDiv(originX + w / 4, w));
  entry->drawY = static_cast<std::int16_t>(FloorDiv(originY, w));
  // The edge widens the advance by its size on both sides.
  entry->advance = static_cast<std::int16_t>(FloorDiv(advance + w / 4, w) + 2 * e);

  const GlyphSource source{pixels, width, height, pitch, kind, w, phase, true, record->cacheDepth != 16};
  int max = LevelMax(source);
  // Seventeen levels in an edged 32-bit cache are written as 65.
  const int scaleUp = edged && max == 16 && record->cacheDepth == 32 ? 4 : 1;
  max *= scaleUp;
  BASEIMAGE& image = record->cacheImage;
  const ColorFormat& f = image.format;
  const int cellX = entry->column * cell, cellY = entry->row * cell;
  const std::uint32_t clear = edged ? 0 : ClearTexel(f);
  // Clears the cell in both layers; the edge layer's copy lies cacheWidth to the right.
  FillTexels(image, cellX, cellY, cell, cell, clear);
  if (edged) FillTexels(image, cellX + record->cacheWidth, cellY, cell, cell, 0);

  // Levels of the cell: the glyph at (1 + e, 1 + e), cut to the cell.
  const int inner = 1 + e;
  std::vector<int> body(static_cast<std::size_t>(cell) * cell, 0);
  for (int y = 0; y < outHeight; ++y) {
    const int cy = y + inner;
    if (cy >= cell) break;
    for (int x = 0; x < outWidth; ++x) {
      const int cx = x + inner;
      if (cx >= cell) break;
      body[static_cast<std::size_t>(cy) * cell + cx] = SourceLevel(source, x, y) * scaleUp;
    }
  }
  if (!edged) {
    for (int cy = 0; cy < cell; ++cy) {
      for (int cx = 0; cx < cell; ++cx) {
        const int c = body[static_cast<std::size_t>(cy) * cell + cx];
        if (c != 0) StoreTexel(image, cellX + cx, cellY + cy, LevelTexel(f, c, max));
      }
    }
  } else {
    // Spreads each body pixel over its brush into the edge layer. The new level c is blended into
    // what earlier pixels left, like drawing one coverage over another.
    std::vector<int> edgeLevels(body.size(), 0);
    for (int cy = 0; cy < cell; ++cy) {
      for (int cx = 0; cx < cell; ++cx) {
        const int c = body[static_cast<std::size_t>(cy) * cell + cx];
        if (c == 0) continue;
        for (int dy = -e; dy <= e; ++dy) {
          const int ty = cy + dy;
          if (ty < 0 || ty >= cell) continue;
          for (int dx = -e; dx <= e; ++dx) {
            const int tx = cx + dx;
            if (tx < 0 || tx >= cell || !TextureBrushCovers(record, dx, dy)) continue;
            int& level = edgeLevels[static_cast<std::size_t>(ty) * cell + tx];
            switch (max) {
              case 1: level = 1; break;
              case 16:
                // For example, with 17 levels an edge already at 8 that meets a body pixel of 8
                // becomes 12 under either formula. A body level of 16 always drives the edge to
                // 16.
                level = record->edgeSize == 1 ? level + (16 - level) * c / 16
                                              : ((level - 16) * (16 - c) + 256) / 16;
                break;
              case 64: level = level + (64 - level) * c / 64; break;
              // Dividing by 256 keeps a full 255 just short of saturating: 0 meeting 255 gives
              // 254.
              default: level = level + (255 - level) * c / 256; break;
            }
          }
        }
      }
    }
    const std::uint32_t full = ClearTexel(f) | f.alphaMask;
    for (int cy = 0; cy < cell; ++cy) {
      for (int cx = 0; cx < cell; ++cx) {
        const int b = body[static_cast<std::size_t>(cy) * cell + cx];
        const int k = edgeLevels[static_cast<std::size_t>(cy) * cell + cx];
        std::uint32_t bodyTexel, edgeTexel;
        // Where the body is fully covered the edge is hidden, so the edge texel is left clear. For
        // 256 levels both layers are always written from their own levels.
        if (b >= max && max != 255) {
          bodyTexel = full;
          edgeTexel = ClearTexel(f);
        } else {
          bodyTexel = EdgeLayerTexel(f, b, max);
          edgeTexel = EdgeLayerTexel(f, k, max);
        }
        StoreTexel(image, cellX + cx, cellY + cy, bodyTexel);
        StoreTexel(image, cellX + record->cacheWidth + cx, cellY + cy, edgeTexel);
      }
    }
  }
  // The drawn rectangle with its border stays inside the cell.
  entry->width = static_cast<std::uint16_t>(std::clamp(outWidth + 2 * e, 0, cell - 2));
  entry->height = static_cast<std::uint16_t>(std::clamp(outHeight + 2 * e, 0, cell - 2));
  // Grows the upload rectangle to include this cell; the first glyph after an upload starts a new
  // rectangle.
  if (record->dirty) {
    BaseImageRect& r = record->dirtyRect;
    r.left = std::min(r.left, cellX);
    r.top = std::min(r.top, cellY);
    r.right = std::max(r.right, cellX + cell);
    r.bottom = std::max(r.bottom, cellY + cell);
  } else {
    record->dirty = 1;
    record->dirtyRect = BaseImageRect{cellX, cellY, cellX + cell, cellY + cell};
  }
  IndexEntry(record, entry);
  return 0;
}

}  // namespace

// Writes one glyph into the given entry and its slot. It first releases the slot's old glyph and
// records the code, selector and kerning. It then stores an empty glyph, hands off to the texture
// rasteriser, or writes the memory cell. Returns 0 when the entry was indexed, and -1 otherwise,
// leaving the entry unindexed.
int RasterizeFontGlyph(FontRecord* record, FontGlyphEntry* entry, std::uint32_t code, std::uint32_t selector,
                       int blank, int kind, const std::uint8_t* pixels, int width, int height, int pitch,
                       int originX, int originY, int advance, int) {
  ReleaseSlot(record, entry);
  const int w = kind == 1 ? 4 : kind == 2 ? 8 : kind == 3 ? 16 : 1;
  const int e = IsEdged(record) ? record->edgeSize : 0;
  entry->code = code;
  entry->variationSelector = selector;
  entry->imageGlyph = 0;
  entry->kerning = nullptr;
  entry->kerningCount = 0;
  // Takes the first run of consecutive kerning pairs whose first code is this glyph's; the count
  // stops at the first pair with another first code.
  if (record->kerning != nullptr && record->metrics.kerningPairCount > 0) {
    for (std::uint32_t i = 0; i < record->metrics.kerningPairCount; ++i) {
      if (record->kerning[i].first == code) {
        entry->kerning = &record->kerning[i];
        std::uint32_t n = 0;
        while (i + n < record->metrics.kerningPairCount && record->kerning[i + n].first == code) ++n;
        entry->kerningCount = n;
        break;
      }
    }
  }
  if (kind < 0 || kind > 8) return -1;

  const int cell = record->metrics.maxGlyphCell;
  // An empty glyph is still indexed with its advance, so such codes are found in the cache instead
  // of being rendered again.
  if (blank || pixels == nullptr || width <= 0 || height <= 0) {
    entry->drawX = 0;
    entry->drawY = 0;
    entry->width = 0;
    entry->height = 0;
    // For example, an advance of 33 in a 4-times supersampled source gives (33 + 1) / 4 = 8, plus
    // twice the edge.
    entry->advance = static_cast<std::int16_t>(FloorDiv(advance + w / 4, w) + 2 * e);
    if (!record->textureCacheFlag) {
      std::memset(FontCacheSlotPixels(record, entry->slot), 0, static_cast<std::size_t>(cell) * record->cachePitch);
    }
    IndexEntry(record, entry);
    return 0;
  }
  if (record->textureCacheFlag) {
    return RasterizeTextureGlyph(record, entry, kind, pixels, width, height, pitch, originX, originY, advance);
  }
  std::uint8_t* cellPixels = FontCacheSlotPixels(record, entry->slot);

  // Which source kinds the cache takes for this font type.
  const bool twoLevels = IsTwoLevelKind(kind);
  const int type = record->fontType;
  const bool antialiased = IsAntialiased(record);
  // Plain and edged fonts (types 0 and 1) accept only two-level sources. Every other type needs
  // the antialiased bit and a multi-level source; type 2 with kind 0, for example, is refused.
  if ((type == 0 || type == 1) ? !twoLevels : !antialiased || twoLevels) return -1;

  const int phase = originY - FloorDiv(originY, w) * w;
  const int outWidth = (width + w - 1) / w;
  const int outHeight = (height + phase + w - 1) / w;
  entry->drawX = static_cast<std::int16_t>(FloorDiv(originX + w / 4, w));
  entry->drawY = static_cast<std::int16_t>(FloorDiv(originY, w));
  entry->advance = static_cast<std::int16_t>(FloorDiv(advance + w / 4, w));

  const GlyphSource source{pixels, width, height, pitch, kind, w, phase, false, false};
  std::memset(cellPixels, 0, static_cast<std::size_t>(cell) * record->cachePitch);
  const int pitchBytes = record->cachePitch;
  // Body levels of the cell (glyph placed at (e, e)), cut to the cell.
  std::uint8_t* levels = record->workBuffer;
  std::memset(levels, 0, static_cast<std::size_t>(cell) * cell);
  for (int y = 0; y < outHeight; ++y) {
    const int cy = y + e;
    if (cy < 0 || cy >= cell) continue;
    for (int x = 0; x < outWidth; ++x) {
      const int cx = x + e;
      if (cx < 0 || cx >= cell) continue;
      levels[cy * cell + cx] = static_cast<std::uint8_t>(SourceLevel(source, x, y));
    }
  }
  for (int cy = 0; cy < cell; ++cy) {
    std::uint8_t* row = cellPixels + static_cast<std::size_t>(cy) * pitchBytes;
    for (int cx = 0; cx < cell; ++cx) {
      const int c = levels[cy * cell + cx];
      if (c == 0) continue;
      // One-bit cells pack pixels most significant bit first. Type 1 marks the body as 1.
      // Antialiased types store level - 1, so level 16 fits the low nibble as 15.
      if (record->cacheBits == 1) {
        row[cx >> 3] = static_cast<std::uint8_t>(row[cx >> 3] | (0x80 >> (cx & 7)));
      } else if (type == 1) {
        row[cx] = 1;
      } else {
        row[cx] = static_cast<std::uint8_t>(c - 1);   // antialiased: level - 1 (edged: the low nibble)
      }
    }
  }
  if (e > 0) {
    for (int cy = 0; cy < cell; ++cy) {
      for (int cx = 0; cx < cell; ++cx) {
        const int c = levels[cy * cell + cx];
        if (c == 0) continue;
        for (int dy = -e; dy <= e; ++dy) {
          const int ty = cy + dy;
          if (ty < 0 || ty >= cell) continue;
          std::uint8_t* row = cellPixels + static_cast<std::size_t>(ty) * pitchBytes;
          for (int dx = -e; dx <= e; ++dx) {
            const int tx = cx + dx;
            if (tx < 0 || tx >= cell || !BrushCovers(record, dx, dy)) continue;
            if (type == 1) {
              // For type 1 an edge pixel is set to 2 unless the body already holds it.
              if (row[tx] != 1) row[tx] = 2;
            } else {
              // Antialiased edged cells keep the edge in the high nibble, as the strongest body
              // level that reaches the pixel, beside the body level in the low nibble.
              const int edge = std::max(row[tx] >> 4, c - 1);
              row[tx] = static_cast<std::uint8_t>((row[tx] & 0x0F) | (edge << 4));
            }
          }
        }
      }
    }
  }
  // Width and height include the edge on both sides and are cut to the cell.
  entry->width = static_cast<std::uint16_t>(std::min(outWidth + 2 * e, cell));
  entry->height = static_cast<std::uint16_t>(std::min(outHeight + 2 * e, cell));
  entry->advance = static_cast<std::int16_t>(entry->advance + 2 * e);
  IndexEntry(record, entry);
  return 0;
}

}  // namespace MdLib
