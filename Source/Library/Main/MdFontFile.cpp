// Font data files ("FNTF"): a 24-byte header, an LZ-packed body with the face
// name, the metrics block, the glyph table and the kerning pairs, and the
// glyph images. Every count, offset and size of a file is checked against
// the file before the font uses it, so that a cut or hostile file fails with
// -1 instead of reading past its end. The same reader builds the built-in
// default font from a skeleton file; its 128 bitmap glyphs are image glyphs
// cut from a 1-bit bitmap that the program carries as Base64 text.
#include <algorithm>
#include <cstring>
#include <limits>

#include "MdArchive_Codec.h"
#include "MdBase.h"
#include "MdChar.h"
#include "MdFont.h"
#include "MdFontWin.h"
#include "MdGraphics.h"
#include "MdGraphicsState.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSystem.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kBodyNameOffset = 0;            // from the start of the unpacked body
constexpr std::size_t kBodyMetricsOffset = 256;
constexpr std::size_t kBodyKindOffset = 320;
constexpr std::size_t kBodyTableOffset = 388;
constexpr std::size_t kVersion0KindOffset = 276;
constexpr std::size_t kVersion0Shift = 44;
// Bodies and glyph images beyond this are refused.
constexpr std::uint64_t kMaxUnpackedSize = 256u << 20;

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

std::size_t AlignUp(std::size_t value) { return (value + 15) & ~static_cast<std::size_t>(15); }

struct BuiltinFontState {
  std::uint8_t* bitmap = nullptr;   // the unpacked BMP file
  std::int64_t bitmapSize = 0;
  int graphs[128];
  int graphsMade = 0;
};
BuiltinFontState Builtin;

// Reads the metrics block (64 bytes, little-endian) into the record.
void ReadMetrics(const std::uint8_t* p, FontMetricsBlock* m) {
  *m = FontMetricsBlock{};
  m->thickness = U16(p + 0);
  m->size = U16(p + 2);
  m->height = U16(p + 4);
  m->extraLeading = U16(p + 6);
  m->italic = p[8];
  m->maxGlyphCell = U16(p + 10);
  m->charSet = U16(p + 12);
  m->codeFormat = U16(p + 14);
  m->ascent = static_cast<std::int16_t>(U16(p + 16));
  m->kerningPairCount = U32(p + 20);
}

std::size_t RowBytes(int bitDepth, std::size_t width) {
  return bitDepth == 0 ? (width + 7) / 8 : bitDepth == 4 ? (width + 1) / 2 : width;
}

// The most bytes an LZ stream of streamBytes (its head included) can unpack
// to: its richest item, a match of ARCHIVE_LZ_MAX_MATCH bytes, takes three
// bytes of the stream (escape, control and the length's high byte).
std::uint64_t LZUnpackLimit(std::uint64_t streamBytes) {
  if (streamBytes <= ARCHIVE_LZ_HEADER_SIZE) return 0;
  return ((streamBytes - ARCHIVE_LZ_HEADER_SIZE) * ARCHIVE_LZ_MAX_MATCH + 2) / 3;
}

// The unpacked size an LZ stream declares, when its stream size fits the
// bytes available and its data could unpack to that size; else -1. Sizes
// read from a file are never allocated before passing this.
std::int64_t CheckedLZSize(const std::uint8_t* stream, std::size_t available) {
  if (available < ARCHIVE_LZ_HEADER_SIZE) return -1;
  const std::uint32_t unpacked = U32(stream);
  const std::uint32_t streamBytes = U32(stream + 4);
  if (streamBytes < ARCHIVE_LZ_HEADER_SIZE || streamBytes > available) return -1;
  if (unpacked > LZUnpackLimit(streamBytes)) return -1;
  return unpacked;
}

// Whether the glyph's image lies inside the image area. A glyph of width or
// height 0 has no image, yet an offset outside the area is damage all the
// same. A packed image is an LZ stream that fits the area, unpacks to at
// least the glyph's rows and to at most the file's unpacking buffer size;
// its unpacked size goes to *unpacked (0 for every other glyph).
bool GlyphImageFits(const FontFileGlyph& g, int bitDepth, const std::uint8_t* area, std::size_t areaSize,
                    std::uint32_t unpackSize, std::uint32_t* unpacked) {
  *unpacked = 0;
  if (g.imageOffset > areaSize) return false;
  if (g.width == 0 || g.height == 0) return true;
  if (g.pitch < RowBytes(bitDepth, g.width)) return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(g.pitch) * g.height;
  if (g.packed) {
    const std::int64_t size = CheckedLZSize(area + g.imageOffset, areaSize - g.imageOffset);
    if (size < 0 || static_cast<std::uint64_t>(size) < bytes || static_cast<std::uint64_t>(size) > unpackSize) {
      return false;
    }
    *unpacked = static_cast<std::uint32_t>(size);
    return true;
  }
  return bytes <= areaSize - g.imageOffset;
}

int FileRefused() {
  AddLogTextUTF16(u"フォントデータファイルの内容が正しくありません\n");
  return -1;
}

}  // namespace

std::int64_t UnpackFontGlyphImage(FontRecord* record, const FontFileGlyph* glyph) {
  if (glyph->imageOffset > record->fileImageAreaSize) return -1;
  const std::size_t available = record->fileImageAreaSize - glyph->imageOffset;
  const std::int64_t size = DecodeArchiveLZ(record->fileImageArea + glyph->imageOffset, available,
                                            record->unpackBuffer, static_cast<std::size_t>(record->unpackBufferSize));
  if (size < 0 || static_cast<std::uint64_t>(size) < static_cast<std::uint64_t>(glyph->pitch) * glyph->height) {
    return -1;
  }
  return size;
}

int LoadFontDataFile(const FontCreateSettings* settings, int handle, const void* image, int size, int edgeSize,
                     int async) {
  auto* record = reinterpret_cast<FontRecord*>(GetHandleRecord(handle));
  if (record == nullptr || image == nullptr || size < static_cast<int>(kHeaderSize + ARCHIVE_LZ_HEADER_SIZE)) {
    return -1;
  }
  const auto* file = static_cast<const std::uint8_t*>(image);
  if (std::memcmp(file, "FNTF", 4) != 0 || file[4] >= 2) return -1;
  const int version = file[4];
  const std::uint32_t imageOffset = U32(file + 8);
  const std::uint32_t unpackSize = U32(file + 12);
  const std::uint32_t glyphCount = U32(file + 16);
  const std::size_t fileSize = static_cast<std::size_t>(size);
  if (imageOffset > fileSize || unpackSize > kMaxUnpackedSize) return FileRefused();
  const std::int64_t bodySize = CheckedLZSize(file + kHeaderSize, fileSize - kHeaderSize);
  if (bodySize < 0 || static_cast<std::uint64_t>(bodySize) > kMaxUnpackedSize) return FileRefused();
  const std::size_t body = static_cast<std::size_t>(bodySize);
  const std::size_t converted = body + (version == 0 ? kVersion0Shift : 0);
  if (converted < kBodyTableOffset) return FileRefused();
  const std::uint64_t tableBytes = static_cast<std::uint64_t>(glyphCount) * 32;
  if (tableBytes > converted - kBodyTableOffset) return FileRefused();

  // One block: the file, the header and unpacked body, the glyphs, the
  // direct table, the high list and the kerning pairs. The unpacking buffer
  // is sized once the glyph table says how much its largest image needs.
  const std::size_t fileAt = 0;
  const std::size_t bodyAt = AlignUp(fileAt + fileSize);
  const std::size_t glyphsAt = AlignUp(bodyAt + kHeaderSize + converted);
  const std::size_t directAt = AlignUp(glyphsAt + sizeof(FontFileGlyph) * glyphCount);
  const std::size_t highAt = AlignUp(directAt + sizeof(FontFileGlyph*) * FONT_DIRECT_CODES);
  const std::size_t pairsAt = AlignUp(highAt + sizeof(FontFileGlyph*) * glyphCount);
  // The pair count is checked against the body below; reserve for what fits.
  const std::size_t maxPairs = (converted - kBodyTableOffset - static_cast<std::size_t>(tableBytes)) / 16;
  const std::size_t total = pairsAt + sizeof(FontKerningPair) * maxPairs;
  auto* block = static_cast<std::uint8_t*>(MD_ALLOC_ZEROED(total));
  if (block == nullptr) return -1;
  auto fail = [&]() {
    DiscardFontWinHandle(record);
    MD_FREE(block);
    MD_FREE(record->unpackBuffer);
    record->fileBlock = nullptr;
    record->fileImage = nullptr;
    record->unpackBuffer = nullptr;
    record->kerning = nullptr;
    return FileRefused();
  };
  std::memcpy(block + fileAt, file, fileSize);
  std::uint8_t* header = block + bodyAt;
  std::memcpy(header, file, kHeaderSize);
  std::uint8_t* unpacked = header + kHeaderSize;
  if (DecodeArchiveLZ(file + kHeaderSize, fileSize - kHeaderSize, unpacked, body) != bodySize) return fail();
  if (version == 0) {
    std::memmove(unpacked + kVersion0KindOffset + kVersion0Shift, unpacked + kVersion0KindOffset,
                 body - std::min(body, kVersion0KindOffset));
    std::memset(unpacked + kVersion0KindOffset, 0, kVersion0Shift);
  }

  FontMetricsBlock metrics;
  ReadMetrics(unpacked + kBodyMetricsOffset, &metrics);
  const int kind = unpacked[kBodyKindOffset];
  if (kind > 2) return fail();
  const int bitDepth = kind == 0 ? 0 : kind == 1 ? 4 : 8;
  if (metrics.kerningPairCount > maxPairs) return fail();

  record->fileFlag = 1;
  record->fileBlock = block;
  record->fileImage = block + fileAt;
  record->fileImageSize = size;
  record->fileImageArea = record->fileImage + imageOffset;
  record->fileImageAreaSize = fileSize - imageOffset;
  record->fileBitDepth = bitDepth;
  record->fileGlyphs = reinterpret_cast<FontFileGlyph*>(block + glyphsAt);
  record->fileGlyphCount = static_cast<std::int32_t>(glyphCount);
  record->fileDirect = reinterpret_cast<FontFileGlyph**>(block + directAt);
  record->fileHigh = reinterpret_cast<FontFileGlyph**>(block + highAt);
  record->fileHighCount = 0;
  record->unpackBuffer = nullptr;
  record->unpackBufferSize = 0;

  const std::uint8_t* table = unpacked + kBodyTableOffset;
  std::uint32_t largestPacked = 0;
  for (std::uint32_t i = 0; i < glyphCount; ++i) {
    const std::uint8_t* p = table + static_cast<std::size_t>(i) * 32;
    FontFileGlyph& g = record->fileGlyphs[i];
    g.code = U32(p);
    g.packed = p[4];
    g.drawX = static_cast<std::int16_t>(U16(p + 6));
    g.drawY = static_cast<std::int16_t>(U16(p + 8));
    g.advance = static_cast<std::int16_t>(U16(p + 10));
    g.width = U16(p + 12);
    g.height = U16(p + 14);
    g.imageOffset = U32(p + 16);
    g.pitch = U32(p + 20);
    std::uint32_t packedSize = 0;
    if (!GlyphImageFits(g, bitDepth, record->fileImageArea, record->fileImageAreaSize, unpackSize, &packedSize)) {
      return fail();
    }
    largestPacked = std::max(largestPacked, packedSize);
    if (g.code < 0x10000) {
      record->fileDirect[g.code] = &g;
    } else {
      record->fileHigh[record->fileHighCount++] = &g;
    }
  }
  record->unpackBuffer = static_cast<std::uint8_t*>(MD_ALLOC(std::max<std::size_t>(largestPacked, 1)));
  if (record->unpackBuffer == nullptr) return fail();
  record->unpackBufferSize = static_cast<std::int32_t>(largestPacked);

  // Kerning moves the pen by less than a cell; larger amounts are damage.
  const std::uint8_t* pairs = table + tableBytes;
  auto* kerning = reinterpret_cast<FontKerningPair*>(block + pairsAt);
  for (std::uint32_t i = 0; i < metrics.kerningPairCount; ++i) {
    const std::uint8_t* p = pairs + static_cast<std::size_t>(i) * 16;
    kerning[i] = FontKerningPair{U32(p), U32(p + 4), static_cast<std::int32_t>(U32(p + 8)), 0};
    if (kerning[i].amount > FONT_CELL_MAX || kerning[i].amount < -FONT_CELL_MAX) return fail();
  }
  record->kerning = metrics.kerningPairCount > 0 ? kerning : nullptr;

  record->metrics = metrics;
  record->edgeSize = std::max(edgeSize, 0);
  record->fontType = (kind == 0 ? 0 : kind == 1 ? 18 : 34) | (record->edgeSize > 0 ? 1 : 0);
  record->spacing = 0;
  record->lostFlag = nullptr;
  for (int i = 0; i < 127; ++i) record->faceNameUtf16[i] = U16(unpacked + kBodyNameOffset + i * 2);
  record->faceNameUtf16[127] = 0;
  TranscodeString(record->faceNameUtf16, -1, MD_CHARCODE_UTF16LE, record->faceName, sizeof(record->faceName),
                  GetLibraryCharCode());
  if (!FontCellFits(std::max(metrics.maxGlyphCell, metrics.height), record->edgeSize)) return fail();
  if (record->edgeSize > 4 && BuildFontEdgeBrush(record) < 0) return fail();
  if (CreateFontGlyphCache(settings, record, async) < 0) return fail();
  return 0;
}

// ---- the built-in font ----

int BuiltinFontGraphsExist() {
  if (!Builtin.graphsMade) return 0;
  for (const int graph : Builtin.graphs) {
    if (graph == -1 || !IsValidGraphHandle(graph)) return 0;
  }
  return 1;
}

void ReleaseBuiltinFontData() {
  MD_FREE(Builtin.bitmap);
  Builtin.bitmap = nullptr;
  Builtin.bitmapSize = 0;
  if (Builtin.graphsMade) {
    for (int& graph : Builtin.graphs) {
      if (graph != -1 && IsValidGraphHandle(graph)) DeleteGraph(graph);
      graph = -1;
    }
  }
  Builtin.graphsMade = 0;
}

int CreateBuiltinFont(const FontCreateSettings* settings) {
  const int handle = CreateFontFromDataFileImage(settings, BuiltinFontSkeleton, BuiltinFontSkeletonSize, 0, -1,
                                                 LibrarySystem.asyncLoadEnabled);
  if (handle < 0) return -1;
  if (Builtin.bitmap == nullptr) {
    const std::int64_t packedSize = DecodeBase64Blob(BuiltinFontBitmapText, nullptr, 0);
    if (packedSize <= 0) return handle;
    auto* packed = static_cast<std::uint8_t*>(MD_ALLOC(static_cast<std::size_t>(packedSize)));
    if (packed == nullptr) {
      DestroyHandle(handle);
      return -1;
    }
    DecodeBase64Blob(BuiltinFontBitmapText, packed, static_cast<std::size_t>(packedSize));
    const std::int64_t size = DecodeArchiveLZ(packed, static_cast<std::size_t>(packedSize), nullptr, 0);
    Builtin.bitmap = size > 0 ? static_cast<std::uint8_t*>(MD_ALLOC_ZEROED(static_cast<std::size_t>(size))) : nullptr;
    if (Builtin.bitmap == nullptr ||
        DecodeArchiveLZ(packed, static_cast<std::size_t>(packedSize), Builtin.bitmap, static_cast<std::size_t>(size)) !=
            size) {
      MD_FREE(packed);
      MD_FREE(Builtin.bitmap);
      Builtin.bitmap = nullptr;
      DestroyHandle(handle);
      return -1;
    }
    Builtin.bitmapSize = size;
    MD_FREE(packed);
  }
  if (!BuiltinFontGraphsExist() && HandleTypeTable[HANDLETYPE_GRAPH].Initialized) {
    for (int& graph : Builtin.graphs) graph = -1;
    GraphLoadParam param;
    InitGraphLoadParam(&param);
    param.setup.transColor = 0xFF00FF;
    GraphLoadJob job;
    BuildDivGraphMemJob(&job, &param, 0, Builtin.bitmap, static_cast<int>(Builtin.bitmapSize), 128, 16, 8, 0, 8,
                        8.0f, 16, 16.0f, Builtin.graphs, nullptr, 0, 0, 0, 0, nullptr);
    if (StartDivGraphLoadJob(&job, 0, nullptr) == 0) {
      Builtin.graphsMade = 1;
      for (int& graph : Builtin.graphs) SetHandleDeleteWatch(graph, &graph);
    }
  }
  if (BuiltinFontGraphsExist()) {
    for (int i = 0; i < 128; ++i) {
      const char16_t character[2] = {static_cast<char16_t>(16 * (i / 16) + i % 16), 0};
      AddFontImageGlyphUtf16(handle, character, Builtin.graphs[i], 0, 0, 8);
    }
  }
  return handle;
}

}  // namespace MdLib
