// Font handles: fonts by name (rasterised on demand by the Windows back end)
// or from the library's own font data files, each with a glyph cache of
// square cells, kerning pairs and image glyphs; string layout, drawing and
// measuring; the default font (handle -2) with its settings and the built-in
// 8 x 16 bitmap font that stands in when no system font can be made.
//
// A font made while a hardware device draws keeps its glyphs in a texture
// (GetFontTextureCacheFlag 1) and draws them as part draws of that graph;
// otherwise, or when the texture cannot be made, glyphs are cached in memory
// and drawn by the software renderer. Main thread only, except font creation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdBaseImage.h"
#include "MdHandle.h"
#include "MdMemImg.h"
#include "Win32Types.h"

namespace MdLib {

constexpr int FONT_HANDLE_MAX = 256;
constexpr int FONT_DEFAULT_HANDLE = -2;
constexpr int FONT_CACHE_SLOTS = 2025;          // entries; at most 2024 are used
constexpr int FONT_CACHE_MAX_GLYPHS = 2024;
constexpr int FONT_OVERFLOW_MAX = 1024;
constexpr int FONT_IMAGE_GLYPH_MAX = 256;
constexpr int FONT_DIRECT_CODES = 65536;
// The largest glyph cell a cache is made for (edge included). A memory cache
// holds at least 20 cells, so this keeps one below 80 MiB; it is also the
// largest font size and the largest kerning amount a font may have.
constexpr int FONT_CELL_MAX = 2048;

// Font types: bit 0 edged, bit 1 antialiased, bits 4-5 the supersampling.
enum : int {
  MD_FONTTYPE_NORMAL = 0,
  MD_FONTTYPE_EDGE = 1,
  MD_FONTTYPE_ANTIALIASING = 2,
  MD_FONTTYPE_ANTIALIASING_EDGE = 3,
  MD_FONTTYPE_ANTIALIASING_4X4 = 18,
  MD_FONTTYPE_ANTIALIASING_EDGE_4X4 = 19,
  MD_FONTTYPE_ANTIALIASING_8X8 = 34,
  MD_FONTTYPE_ANTIALIASING_EDGE_8X8 = 35,
  MD_FONTTYPE_ANTIALIASING_16X16 = 50,
  MD_FONTTYPE_ANTIALIASING_EDGE_16X16 = 51,
};

struct FontKerningPair {
  std::uint32_t first;
  std::uint32_t second;
  std::int32_t amount;
  std::int32_t reserved;
};

struct FontGlyphEntry;

struct FontDirectIndexPair {
  std::int32_t present;
  FontGlyphEntry* entry;
};

struct FontGlyphEntry {
  std::uint32_t code;
  std::uint32_t variationSelector;     // 0 when none
  std::uint8_t valid;
  std::uint8_t imageGlyph;
  std::int16_t drawX;
  std::int16_t drawY;
  std::int16_t advance;
  std::uint16_t width;
  std::uint16_t height;
  std::int32_t slot;                   // cache slot; for an image glyph its graph handle
  std::int32_t row;
  std::int32_t column;
  FontKerningPair* kerning;            // the first pair with this code first, or null
  std::uint32_t kerningCount;
  FontDirectIndexPair* directPair;     // null while in the overflow index
};

// 64 bytes, as stored in font data files.
struct FontMetricsBlock {
  std::uint16_t thickness;
  std::uint16_t size;
  std::uint16_t height;
  std::uint16_t extraLeading;
  std::uint8_t italic;
  std::uint8_t reserved0;
  std::uint16_t maxGlyphCell;
  std::uint16_t charSet;
  std::uint16_t codeFormat;            // 0xFFFF: the library's string code
  std::int16_t ascent;
  std::uint8_t reserved1[2];
  std::uint32_t kerningPairCount;
  std::uint8_t reserved2[40];
};
static_assert(sizeof(FontMetricsBlock) == 64);

// One glyph of a font data file, read from its 32-byte table entry.
struct FontFileGlyph {
  std::uint32_t code;
  std::uint8_t packed;
  std::int16_t drawX;
  std::int16_t drawY;
  std::int16_t advance;
  std::uint16_t width;
  std::uint16_t height;
  std::uint32_t imageOffset;           // from the glyph image area
  std::uint32_t pitch;
};

struct FontCreateSettings {
  std::int32_t cacheCharCount;         // 0: automatic
  std::int32_t reserved[4];
};

struct FontWinData {
  std::int32_t textOutMode;            // no outlines: glyphs come from text output
  void* dibSection;                    // HBITMAP of the text-output path, cell x cell, 8 bits
  std::uint8_t* dibPixels;
  std::int32_t dibPitch;
  void* gdiFont;                       // HFONT
  std::uint8_t* glyphBuffer;           // outline path work buffer
  std::uint32_t glyphBufferSize;
};

struct FontRecord {
  HandleHeader header;
  FontWinData* win;
  std::int32_t* lostFlag;
  std::int32_t fileFlag;
  std::uint8_t* fileImage;             // the whole file, kept for rebuilding
  std::int32_t fileImageSize;

  // Font-file views (inside fileBlock).
  std::uint8_t* fileBlock;
  FontFileGlyph* fileGlyphs;
  std::int32_t fileGlyphCount;
  const std::uint8_t* fileImageArea;
  std::size_t fileImageAreaSize;
  std::int32_t fileBitDepth;           // 0 (1 bit), 4 or 8
  FontFileGlyph** fileDirect;          // 65536 entries
  FontFileGlyph** fileHigh;
  std::int32_t fileHighCount;
  std::uint8_t* unpackBuffer;          // its own block: the largest packed glyph image
  std::int32_t unpackBufferSize;

  // Glyph cache.
  FontGlyphEntry entries[FONT_CACHE_SLOTS];
  FontDirectIndexPair* direct;         // 65536 pairs
  std::int32_t overflowCount;
  FontGlyphEntry* overflow[FONT_OVERFLOW_MAX];
  std::int32_t nextSlot;
  std::int32_t capacity;
  std::uint8_t* cachePixels;
  std::int32_t cachePitch;
  std::int32_t cacheBits;              // 1 or 8
  FontKerningPair* kerning;

  std::int32_t imageGlyphCount;
  FontGlyphEntry imageGlyphs[FONT_IMAGE_GLYPH_MAX];

  char faceName[256];                  // the library's string code
  char16_t faceNameUtf16[256];
  FontMetricsBlock metrics;

  std::int32_t spacing;
  std::int32_t fontType;
  std::int32_t edgeSize;
  std::uint8_t* edgeBrush;             // (2e+1)^2 flags when the edge size is above 4

  std::uint8_t* workBuffer;            // (cell + 4)^2 bytes
  std::int32_t workBufferSize;
  // Texture cache: the cache image (the CPU copy of the cache graph) is
  // cacheWidth (twice that for edged fonts: bodies left, edges right) by
  // cacheHeight pixels, cellsPerRow cells across each half.
  std::int32_t cacheWidth;
  std::int32_t cacheHeight;
  std::int32_t cellsPerRow;
  std::int32_t cacheGraph;             // -1 when none
  std::int32_t edgeGraph;              // the right half of an edged font's cache graph, -1 when none
  std::int32_t textureLost;            // 1: the cache graph must be (re)made before the next draw
  BASEIMAGE cacheImage;
  std::int32_t cacheDepth;             // 16 or 32
  float textureWidthF, textureHeightF;
  float textureWidthInv, textureHeightInv;
  std::int32_t dirty;
  BaseImageRect dirtyRect;             // in the body half
  std::int32_t textureCacheFlag;

  FontWinData winData;
};

// ---- system ----
int StartupFontSystem();
int TerminateFontSystem();
int ResetAllFontHandles(int ending);
int DeleteAllFontHandles();
int RebuildAllFonts();
int IsFontSystemRunning();

// ---- handles ----
int CreateFontToHandle(const char* name, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int reuseHandle);
int CreateFontHandleCore(const FontCreateSettings* settings, const char16_t* name, int size, int thickness,
                         int fontType, int charSet, int edgeSize, int italic, int reuseHandle, int async);
int InitFontRecord(const FontCreateSettings* settings, int handle, const char16_t* name, int size, int thickness,
                   int fontType, int charSet, int edgeSize, int italic, int async);
void CaptureFontCreateSettings(FontCreateSettings* settings);
FontRecord* GetFontRecord(int handle);
int DeleteFontToHandle(int handle);
int GetFontHandleSize(int handle);
int GetFontCharSpacing(int handle);
int GetFontTextureCacheFlag(int handle);
int IsFontHandleAlive(int handle);
int GetFontHandleInfo(char16_t* nameOut, int* sizeOut, int* thicknessOut, int handle, int* typeOut,
                      int* charSetOut, int* edgeSizeOut, int* italicOut);
int GetFontCharCodeFormat(int handle);
int SetFontCharSpacing(int spacing, int handle);
int AttachFontLostFlag(int handle, std::int32_t* flag);
int AddFontImageGlyph(int handle, const char* character, int graph, int drawX, int drawY, int advance);
int AddFontImageGlyphUtf16(int handle, const char16_t* character, int graph, int drawX, int drawY, int advance);
const char* FontTypeName(int fontType);

// ---- glyph cache ----
// Whether a cell of this side (before the edge and the rounding that cache
// creation adds) and this edge size can be cached; when not, logs why and
// returns false.
bool FontCellFits(std::int64_t cell, std::int64_t edgeSize);
int CreateFontGlyphCache(const FontCreateSettings* settings, FontRecord* record, int async);
int SetFontCacheCharCount(int count);
int ResetFontGlyphCache(FontRecord* record);
FontGlyphEntry* FindFontGlyph(FontRecord* record, std::uint32_t code, std::uint32_t variationSelector,
                              int useImageGlyphs);
int PrecacheFontString(FontRecord* record, const char16_t* text, int length, std::uint32_t* codesOut,
                       std::uint32_t* selectorsOut, int* countOut);
FontGlyphEntry* CacheFontGlyphs(int count, const std::uint32_t* codes, const std::uint32_t* selectors,
                                FontRecord* record, int deferUpload);
// The memory-cache pixels of a slot's first row.
std::uint8_t* FontCacheSlotPixels(FontRecord* record, int slot);
// Uploads the dirty rectangle of a texture cache (and its edge half). 0.
int FlushFontCacheTexture(FontRecord* record);
// (Re)makes the cache graph when the texture-lost flag is 1, emptying the
// cache. 0 or -1 (the flag stays 1 then, so that the next draw tries again).
int CreateFontCacheTexture(FontRecord* record, int async);
// Deletes the cache graphs and frees the cache image (font deletion).
void ReleaseFontTextureCache(FontRecord* record);

// ---- rasterisation ----
int BuildFontLookupTables();
int RasterizeFontGlyph(FontRecord* record, FontGlyphEntry* entry, std::uint32_t code,
                       std::uint32_t variationSelector, int blank, int kind, const std::uint8_t* pixels, int width,
                       int height, int pitch, int originX, int originY, int advance, int deferUpload);

// ---- layout and drawing ----
struct FontTextSize {
  int width;
  int height;
};
// Where a string drawn from a texture cache goes: the integer (x, y) of the
// core or the float position, scaled, or turned by angle (radians) about
// (centreX, centreY) of the unscaled string, which lands at the position.
struct FontTextPlacement {
  float xF = 0.0f, yF = 0.0f;
  int intPosition = 1;
  int scaled = 0;
  double xScale = 1.0, yScale = 1.0;
  int rotated = 0;
  double centreX = 0.0, centreY = 0.0, angle = 0.0;
};
// destination null draws a texture-cache font through the graph draws (the
// placement, when given, says where); else the glyphs are written into the
// destination image, at integer positions, unscaled.
int DrawFontTextCore(int draw, int x, int y, const char16_t* text, std::uint32_t colour, MEMIMG* destination,
                     const BaseImageRect* clip, FontRecord* record, std::uint32_t edgeColour, int length,
                     int vertical, FontTextSize* sizeOut, int* linesOut, double xScale = 1.0,
                     const FontTextPlacement* placement = nullptr);
int DrawUtf16TextWithFont(int x, int y, const char16_t* text, int length, std::uint32_t colour, int font,
                          std::uint32_t edgeColour, int vertical);
int DrawTextWithFont(int x, int y, const char* text, std::uint32_t colour, int font, std::uint32_t edgeColour,
                     int vertical);
int DrawTextDefaultFont(int x, int y, const char* text, std::uint32_t colour, std::uint32_t edgeColour);
// The default font's code format: the format is read in it, and the result
// (2048 bytes at most) is drawn with the default font, no edge, across.
int DrawFormattedText(int x, int y, std::uint32_t colour, const char* format, ...);
int DrawScaledUtf16TextWithFont(int x, int y, double xScale, double yScale, const char16_t* text, int length,
                                std::uint32_t colour, int font, std::uint32_t edgeColour, int vertical);
// Float positions; glyphs cached in memory are drawn at the truncated one.
int DrawScaledUtf16TextWithFontF(float x, float y, double xScale, double yScale, const char16_t* text, int length,
                                 std::uint32_t colour, int font, std::uint32_t edgeColour, int vertical);
int DrawScaledTextWithFontF(float x, float y, double xScale, double yScale, const char* text, std::uint32_t colour,
                            int font, std::uint32_t edgeColour, int vertical);
// Scaled and turned by angle (radians) about (centreX, centreY) of the
// unscaled string, which lands at (x, y).
int DrawRotatedUtf16TextWithFont(int x, int y, double xScale, double yScale, int centreX, int centreY,
                                 double angle, std::uint32_t colour, int font, std::uint32_t edgeColour,
                                 int vertical, const char16_t* text, int length);
int DrawRotatedTextWithFont(int x, int y, double xScale, double yScale, int centreX, int centreY, double angle,
                            std::uint32_t colour, int font, std::uint32_t edgeColour, int vertical, const char* text);

// Frees the font screens of the software path (font shut-down).
void ReleaseFontScreens();

// ---- font data files and the default font ----
int CreateFontFromDataFileImage(const FontCreateSettings* settings, const void* image, int size, int edgeSize,
                                int reuseHandle, int async);
int LoadFontDataFile(const FontCreateSettings* settings, int handle, const void* image, int size, int edgeSize,
                     int async);
int CreateDefaultFont();
int EnsureDefaultFont();
int IsDefaultFontBuiltIn();

int SetDefaultFontName(const char* name, int charSet);
int SetDefaultFontNameUtf16(const char16_t* name, int charSet);
int SetDefaultFontType(int type);
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontCharSpacing(int spacing);
int SetDefaultFontParams(const char* name, int size, int thickness, int type, int charSet, int edgeSize,
                         int italic);
// A screen-mode change ends the font system and starts it again, which would give the
// default font its start-up values: RememberDefaultFont keeps the running default font's
// face, size, thickness, type, character set, edge, italic flag and spacing (-1 when no
// default font exists), ReapplyDefaultFont, with the font system ended, hands them to its
// next start, which keeps them instead of its defaults (-1 when nothing was kept).
int RememberDefaultFont();
int ReapplyDefaultFont();

int MeasureTextWidth(const char* text, int length, int vertical);
int MeasureTextWidthWithFont(const char* text, int length, int font, int vertical);
int MeasureUtf16TextWidth(const char16_t* text, int length, int limit, int font, int vertical);
int MeasureScaledUtf16TextWidth(double xScale, const char16_t* text, int length, int limit, int font,
                                int vertical);
int IsFontNameInstalled(const char* name, int charSet);
std::uint32_t ReadUtf16CharCode(const void* text, int format, int* sizeOut);

// The disc brush of an edge size above 4 (a filled circle of radius e about
// the centre of a (2e+1)-square image). 0 or -1.
int BuildFontEdgeBrush(FontRecord* record);
// Unpacks a packed file glyph image into the record's unpacking buffer: its
// size, or -1 when the stream is bad or holds less than the glyph's rows.
std::int64_t UnpackFontGlyphImage(FontRecord* record, const FontFileGlyph* glyph);

// The built-in font (MdFontFile.cpp): a font handle from the skeleton file
// with the 128 bitmap glyphs attached as image glyphs, or -1.
int CreateBuiltinFont(const FontCreateSettings* settings);
int BuiltinFontGraphsExist();
// Frees the unpacked bitmap and deletes the glyph graphs (font shut-down).
void ReleaseBuiltinFontData();

// The built-in bitmap: Base64 text of the LZ-packed 128 x 256 1-bit BMP.
extern const char BuiltinFontBitmapText[];
// The skeleton font data file of the built-in font (no glyphs).
extern const std::uint8_t BuiltinFontSkeleton[];
extern const int BuiltinFontSkeletonSize;

}  // namespace MdLib
