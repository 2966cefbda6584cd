// The Windows font back end: creates the GDI font of a font handle at e times
// its size (e the supersampling factor), derives the record's metrics and
// kerning pairs from it, and renders glyphs one at a time into the
// rasteriser: through glyph outlines, or for a font that has none by text
// output into a one-cell DIB section. The GDI and Uniscribe functions come
// from the library's Windows function table, whose entries are untyped; each
// is called through its own signature here.
#include "MdFontWin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MdBase.h"
#include "MdChar.h"
#include "MdFont.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdWinAPI.h"
#include "MdWindow.h"

namespace MdLib {

namespace {

// Table entries are FARPROC; the cast through a plain function pointer gives each one its own
// signature, and a null entry stays null for callers to test.
template <typename F>
F* Gdi(FARPROC entry) {
  return reinterpret_cast<F*>(reinterpret_cast<void (*)()>(entry));
}

// Shared per process: BeginFontGlyphWin fills it, RenderFontGlyphWin draws with it and
// EndFontGlyphWin clears it, so one font's glyphs are rendered at a time, between begin and end.
struct GlyphContext {
  HDC dc = nullptr;
  HGDIOBJ previousFont = nullptr;
  HGDIOBJ previousBitmap = nullptr;   // text-output fonts
  TEXTMETRICW metrics{};
};
GlyphContext ProcessGlyphContext;

// Both tables are indexed by the record's character-set index 0 to 7; their values are used as
// given.
const int kWindowsCharSets[8] = {1, 128, 129, 136, 134, 0, 0, 1};
const int kCodeFormats[8] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};

HFONT CreateGdiFont(int height, int thickness, int italic, int charSet, const char16_t* face) {
  auto* create = Gdi<decltype(::CreateFontW)>(WinAPIData.CreateFontWFunc);
  if (create == nullptr) return nullptr;
  // The weight is thickness times 100: thickness 4 gives 400.
  return create(height, 0, 0, 0, thickness * 100, static_cast<DWORD>(italic), 0, 0, static_cast<DWORD>(charSet), 0,
                0, 3, 1, face);
}

// Values are held in range: -3 gives 0 and 70000 gives 65535.
std::uint16_t Clamp16(std::int64_t value) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 0xFFFF)); }

void DeleteGdiObject(void* object) {
  auto* remove = Gdi<decltype(::DeleteObject)>(WinAPIData.DeleteObjectFunc);
  if (object != nullptr && remove != nullptr) remove(object);
}

// Creates the record's GDI font at this height with the fallbacks of an
// empty or a missing face; false (logged) when none can be made.
bool CreateRecordFont(FontRecord* record, int height) {
  const int charSet = FontWindowsCharSet(record->metrics.charSet);
  const int italic = record->metrics.italic;
  const int thickness = record->metrics.thickness;
  HFONT font = nullptr;
  if (record->faceNameUtf16[0] != 0) {
    font = CreateGdiFont(height, thickness, italic, charSet, record->faceNameUtf16);
    if (font == nullptr) font = CreateGdiFont(height, thickness, italic, 1, record->faceNameUtf16);
    if (font == nullptr) font = CreateGdiFont(height, thickness, italic, 128, record->faceNameUtf16);
    if (font == nullptr) {
      AddLogTextUTF16(u"指定のフォントの作成に失敗しました\n");
      return false;
    }
  } else {
    font = CreateGdiFont(height, thickness, italic, charSet, u"ＭＳ ゴシック");
    if (font == nullptr) font = CreateGdiFont(height, thickness, 0, 1, u"ＭＳ ゴシック");
    if (font == nullptr) font = CreateGdiFont(height, thickness, 0, 1, u"");
    if (font == nullptr) {
      AddLogTextUTF16(u"フォントの作成に失敗しました\n");
      return false;
    }
  }
  record->win->gdiFont = font;
  return true;
}

void ReleaseKerning(FontRecord* record) {
  // A file font's table is not this code's to free: it is left as is.
  if (!record->fileFlag && record->kerning != nullptr) MD_FREE(record->kerning);
  if (!record->fileFlag) {
    record->kerning = nullptr;
    record->metrics.kerningPairCount = 0;
  }
}

// Reads the GDI font's kerning pairs into the record's sorted table.
bool ReadKerningPairs(FontRecord* record, HDC dc, int e) {
  auto* getPairs = Gdi<decltype(::GetKerningPairsW)>(WinAPIData.GetKerningPairsWFunc);
  record->metrics.kerningPairCount = 0;
  if (getPairs == nullptr) return true;
  // The first call, with no buffer, returns the pair count; the second fills the buffer.
  const DWORD count = getPairs(dc, 0, nullptr);
  if (count == 0) return true;
  auto* temporary = static_cast<KERNINGPAIR*>(MD_ALLOC(sizeof(KERNINGPAIR) * count));
  if (temporary == nullptr) {
    AddLogTextUTF16(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
    return false;
  }
  record->kerning = static_cast<FontKerningPair*>(MD_ALLOC_ZEROED(sizeof(FontKerningPair) * count));
  if (record->kerning == nullptr) {
    MD_FREE(temporary);
    AddLogTextUTF16(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
    return false;
  }
  const DWORD read = getPairs(dc, count, temporary);
  // An equal key goes before the pairs already in the table: a stable sort
  // of the pairs in reverse order gives the same table as inserting them.
  std::vector<FontKerningPair> pairs;
  pairs.reserve(read);
  // The pairs are visited last first, which with the stable sort keeps their order for equal keys.
  for (DWORD i = read; i-- > 0;) {
    pairs.push_back(FontKerningPair{temporary[i].wFirst, temporary[i].wSecond,
                                    (temporary[i].iKernAmount + e / 4) / e, 0});
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const FontKerningPair& a, const FontKerningPair& b) {
    // The key puts the first character above the second: first << 16 plus second.
    return (static_cast<std::uint64_t>(a.first) << 16) + a.second <
           (static_cast<std::uint64_t>(b.first) << 16) + b.second;
  });
  std::copy(pairs.begin(), pairs.end(), record->kerning);
  record->metrics.kerningPairCount = static_cast<std::uint32_t>(pairs.size());
  MD_FREE(temporary);
  return true;
}

struct EnumContext {
  FontEnumRequest* request;
  int byCharSet;
};

bool NameListed(const FontEnumRequest* request, const char16_t* name) {
  for (int i = 0; i < request->count; ++i) {
    if (CompareWideString(request->names + static_cast<std::size_t>(i) * 64, name) == 0) return true;
  }
  return false;
}

// Returns 1 to go on enumerating and 0 to stop; names beginning with @ are skipped. With no name
// buffer each name is counted, repeats included; with one, repeats are skipped and the list stops
// at maximum.
int TakeFaceName(FontEnumRequest* request, const char16_t* name) {
  if (name[0] == u'@') return 1;
  if (request->names == nullptr) {
    request->found = 1;
    ++request->count;
    return 1;
  }
  if (NameListed(request, name)) return 1;
  // Each name takes a slot of 64 units, count slots from the start.
  CopyWideStringSafe(request->names + static_cast<std::size_t>(request->count) * 64, 64, name);
  ++request->count;
  request->found = 1;
  return request->maximum != 0 && request->count >= request->maximum ? 0 : 1;
}

int EnumByCharSet(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD, LPARAM lParam) {
  auto* context = reinterpret_cast<EnumContext*>(lParam);
  const auto* names = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
  return TakeFaceName(context->request, names->elfFullName);
}

// With japaneseOnly, only TrueType faces whose script is one of the two names below are taken.
int EnumPlain(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD fontType, LPARAM lParam) {
  auto* context = reinterpret_cast<EnumContext*>(lParam);
  const auto* names = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
  if (context->request->japaneseOnly) {
    if ((fontType & TRUETYPE_FONTTYPE) == 0) return 1;
    if (CompareWideString(names->elfScript, u"日本語") != 0 && CompareWideString(names->elfScript, u"日文") != 0) {
      return 1;
    }
  }
  return TakeFaceName(context->request, names->elfFullName);
}

}  // namespace

int FontSupersampleFactor(int fontType) {
  switch (fontType) {
    // Example: type 34 renders at 8 times the size; types not listed render at their own size.
    case 18: case 19: return 4;
    case 34: case 35: return 8;
    case 50: case 51: return 16;
    default: return 1;
  }
}

int FontWindowsCharSet(int charSetIndex) {
  return charSetIndex >= 0 && charSetIndex < 8 ? kWindowsCharSets[charSetIndex] : 1;
}

int FontCodeFormatOfCharSet(int charSetIndex) {
  return charSetIndex >= 1 && charSetIndex < 8 ? kCodeFormats[charSetIndex] : 0xFFFF;
}

int CreateFontWin(const FontCreateSettings*, FontRecord* record, int checkFace) {
  // A font read from a file has no GDI font, so there is nothing to create.
  if (record->fileFlag) return 0;
  MakeWinApiTablePresent();
  if (MainWindow.destroyed) return -1;
  FontWinData* win = record->win;

  // Face check: the names matching the face are counted, then gathered; if the face is not among
  // them the character-set index falls back to 0. A leading @ is stripped first.
  if (checkFace && record->faceNameUtf16[0] != 0) {
    const char16_t* face = record->faceNameUtf16[0] == u'@' ? record->faceNameUtf16 + 1 : record->faceNameUtf16;
    FontEnumRequest request{};
    request.faceName = face;
    request.names = nullptr;
    EnumFontNamesWin(&request, 1, record->metrics.charSet);
    // At least one slot, so data() points at memory even when nothing was counted.
    std::vector<char16_t> names(static_cast<std::size_t>(request.count > 0 ? request.count : 1) * 64, 0);
    request = FontEnumRequest{};
    request.faceName = face;
    request.names = names.data();
    EnumFontNamesWin(&request, 1, record->metrics.charSet);
    bool equal = false;
    for (int i = 0; i < request.count && !equal; ++i) equal = CompareWideString(names.data() + i * 64, face) == 0;
    if (!equal) record->metrics.charSet = 0;
  }

  const int e = FontSupersampleFactor(record->fontType);
  // Example: size 16 with factor 4 asks GDI for a height of 64.
  const int firstHeight = record->metrics.size * e;
  if (!CreateRecordFont(record, firstHeight)) return -1;

  auto* createDC = Gdi<decltype(::CreateCompatibleDC)>(WinAPIData.CreateCompatibleDCFunc);
  auto* deleteDC = Gdi<decltype(::DeleteDC)>(WinAPIData.DeleteDCFunc);
  auto* select = Gdi<decltype(::SelectObject)>(WinAPIData.SelectObjectFunc);
  auto* textMetrics = Gdi<decltype(::GetTextMetricsW)>(WinAPIData.GetTextMetricsWFunc);
  auto* getObject = Gdi<decltype(::GetObjectW)>(WinAPIData.GetObjectWFunc);
  auto* outline = Gdi<decltype(::GetGlyphOutlineW)>(WinAPIData.GetGlyphOutlineWFunc);
  HDC dc = createDC != nullptr ? createDC(nullptr) : nullptr;
  if (dc == nullptr || select == nullptr || textMetrics == nullptr || deleteDC == nullptr) {
    AddLogTextUTF16(u"デバイスコンテキストの取得に失敗しました\n");
    if (dc != nullptr && deleteDC != nullptr) deleteDC(dc);
    DiscardFontWinHandle(record);
    return -1;
  }
  HGDIOBJ previous = select(dc, win->gdiFont);
  TEXTMETRICW metrics{};
  textMetrics(dc, &metrics);
  record->metrics.extraLeading = 0;
  const LONG leading = metrics.tmInternalLeading + metrics.tmExternalLeading;
  // The font is made again, taller, so that its height without leading matches the first height:
  // height 64 with 8 of leading gives 64 * 64 / 56 = 73.
  if (leading > 0 && metrics.tmHeight - leading > 0) {
    const LONG firstTextHeight = metrics.tmHeight;
    select(dc, previous);
    DeleteGdiObject(win->gdiFont);
    win->gdiFont = nullptr;
    const int secondHeight = static_cast<int>(static_cast<long long>(firstHeight) * firstTextHeight /
                                              (firstTextHeight - leading));
    if (!CreateRecordFont(record, secondHeight)) {
      deleteDC(dc);
      return -1;
    }
    previous = select(dc, win->gdiFont);
    textMetrics(dc, &metrics);
    // The extra height in record units: (73 - 64) / 4 = 2.
    record->metrics.extraLeading = Clamp16((static_cast<std::int64_t>(metrics.tmHeight) - firstTextHeight) / e);
  }

  // The face name the font carries (the requested one; empty stays empty).
  LOGFONTW logFont{};
  // The face is read back only when a face was requested.
  if (record->faceNameUtf16[0] != 0 && getObject != nullptr &&
      getObject(win->gdiFont, static_cast<int>(sizeof(logFont)), &logFont) != 0) {
    CopyWideStringSafe(record->faceNameUtf16, 256, logFont.lfFaceName);
  }

  // The metrics enter 16-bit fields: worked out wide and held at their
  // largest, so that a face too large to cache is refused by the cache
  // instead of wrapping to a small one.
  const std::int64_t maxWidth = metrics.tmMaxCharWidth;
  // The cell is the widest character plus 4; an italic one is 1.35 times plus 5.4: width 40 at
  // factor 4 gives 14, or 18 italic.
  const std::int64_t cell = record->metrics.italic ? (maxWidth * 135 / e + 540) / 100 : maxWidth / e + 4;
  record->metrics.maxGlyphCell = Clamp16(cell);
  record->metrics.height = Clamp16(static_cast<std::int64_t>(metrics.tmHeight) / e + 1);
  // The ascent is rounded to the nearest unit: 58 at factor 4 gives 14 plus 1, that is 15.
  record->metrics.ascent = static_cast<std::int16_t>(std::clamp<std::int64_t>(
      metrics.tmAscent / e + ((metrics.tmAscent % e) >= e / 2 ? 1 : 0), INT16_MIN, INT16_MAX));

  GLYPHMETRICS glyph{};
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  // A font whose space glyph cannot be had as a bitmap outline is drawn by text output instead.
  win->textOutMode = outline == nullptr || outline(dc, u' ', GGO_BITMAP, &glyph, 0, nullptr, &identity) == GDI_ERROR;

  // The pairs are read while the font is still selected, since they come from that DC.
  const bool kerned = ReadKerningPairs(record, dc, e);
  select(dc, previous);
  deleteDC(dc);
  if (!kerned) {
    // A failed kerning read gives up the table and the GDI font, leaving the record with neither.
    ReleaseKerning(record);
    DiscardFontWinHandle(record);
    return -1;
  }
  return 0;
}

void DiscardFontWinHandle(FontRecord* record) {
  if (record->win == nullptr) return;
  DeleteGdiObject(record->win->gdiFont);
  // The handle is cleared so a second discard does nothing.
  record->win->gdiFont = nullptr;
}

int BeginFontGlyphWin(FontRecord* record) {
  auto* createDC = Gdi<decltype(::CreateCompatibleDC)>(WinAPIData.CreateCompatibleDCFunc);
  auto* select = Gdi<decltype(::SelectObject)>(WinAPIData.SelectObjectFunc);
  auto* textMetrics = Gdi<decltype(::GetTextMetricsW)>(WinAPIData.GetTextMetricsWFunc);
  auto* deleteDC = Gdi<decltype(::DeleteDC)>(WinAPIData.DeleteDCFunc);
  auto* textColour = Gdi<decltype(::SetTextColor)>(WinAPIData.SetTextColorFunc);
  auto* backColour = Gdi<decltype(::SetBkColor)>(WinAPIData.SetBkColorFunc);
  auto* backMode = Gdi<decltype(::SetBkMode)>(WinAPIData.SetBkModeFunc);
  GlyphContext& context = ProcessGlyphContext;
  const bool textOut = record->win->textOutMode != 0;
  context.dc = createDC != nullptr ? createDC(nullptr) : nullptr;
  // Text output needs the colour functions and the DIB made by CreateFontWinCache; without them no
  // glyph can be drawn.
  if (context.dc == nullptr || select == nullptr || textMetrics == nullptr ||
      (textOut && (textColour == nullptr || backColour == nullptr || backMode == nullptr ||
                   record->win->dibSection == nullptr))) {
    if (context.dc != nullptr && deleteDC != nullptr) deleteDC(context.dc);
    // The context is emptied, so a later render refuses and the end call does nothing.
    context = GlyphContext{};
    AddLogTextUTF16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    return -1;
  }
  // The objects replaced here are kept for EndFontGlyphWin to put back before the DC is deleted.
  context.previousFont = select(context.dc, record->win->gdiFont);
  textMetrics(context.dc, &context.metrics);
  if (textOut) {
    // White text on black, the box of each character filled.
    context.previousBitmap = select(context.dc, record->win->dibSection);
    textColour(context.dc, RGB(255, 255, 255));
    backColour(context.dc, RGB(0, 0, 0));
    backMode(context.dc, OPAQUE);
  }
  return 0;
}

int EndFontGlyphWin(FontRecord*) {
  auto* select = Gdi<decltype(::SelectObject)>(WinAPIData.SelectObjectFunc);
  auto* deleteDC = Gdi<decltype(::DeleteDC)>(WinAPIData.DeleteDCFunc);
  GlyphContext& context = ProcessGlyphContext;
  // Without a successful begin there is nothing to restore, and 0 is returned.
  if (context.dc == nullptr) return 0;
  // The bitmap and the font are put back before the DC goes, so neither is still selected when it
  // is deleted.
  if (select != nullptr && context.previousBitmap != nullptr) select(context.dc, context.previousBitmap);
  if (select != nullptr && context.previousFont != nullptr) select(context.dc, context.previousFont);
  if (deleteDC != nullptr) deleteDC(context.dc);
  context = GlyphContext{};
  return 0;
}

namespace {

// The UTF-16 units of a code point; their count.
int EncodeUtf16(std::uint32_t code, char16_t* out) {
  if (code < 0x10000) {
    out[0] = static_cast<char16_t>(code);
    return 1;
  }
  // Surrogate pair: for U+1F600, 0xF600 >> 10 is 0x3D, giving 0xD83D, and 0xF600 & 0x3FF is 0x200,
  // giving 0xDE00.
  out[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
  return 2;
}

// A font without outlines: the character is drawn by text output into the
// font's DIB and taken from there, its measured box as the glyph.
int RenderTextOutGlyph(FontRecord* record, FontGlyphEntry* entry, std::uint32_t code, std::uint32_t selector,
                       bool blank, int deferUpload) {
  GlyphContext& context = ProcessGlyphContext;
  auto* extent = Gdi<decltype(::GetTextExtentPoint32W)>(WinAPIData.GetTextExtentPoint32WFunc);
  auto* textOut = Gdi<decltype(::TextOutW)>(WinAPIData.TextOutWFunc);
  if (extent == nullptr || textOut == nullptr) return -1;
  // Four units hold a character and a selector at two units each.
  char16_t units[4];
  int count = EncodeUtf16(code, units);
  if (selector != 0) count += EncodeUtf16(selector, units + count);
  SIZE size{};
  if (!extent(context.dc, units, count, &size)) return -1;
  if (blank) {
    // A blank character keeps only its measured width; no pixels are drawn.
    return RasterizeFontGlyph(record, entry, code, selector, 1, 5, nullptr, 0, 0, 0, 0, 0, size.cx, deferUpload);
  }
  // Drawn at the top left of the DIB with an opaque background, so the cell holds only this
  // character.
  if (!textOut(context.dc, 0, 0, units, count)) return -1;
  // The DIB is one cell square: a larger box is cut to it.
  const int side = record->metrics.maxGlyphCell;
  return RasterizeFontGlyph(record, entry, code, selector, 0, 5, record->win->dibPixels,
                            std::clamp<int>(size.cx, 0, side), std::clamp<int>(size.cy, 0, side),
                            record->win->dibPitch, 0, 0, size.cx, deferUpload);
}

// The glyph index of a character with a variation selector, shaped by
// Uniscribe; -1 (logged) when it cannot be had.
int ShapeVariationSequence(std::uint32_t code, std::uint32_t selector, UINT* glyphIndex) {
  auto* itemize = Gdi<decltype(::ScriptItemize)>(WinAPIData.ScriptItemizeFunc);
  auto* shape = Gdi<decltype(::ScriptShape)>(WinAPIData.ScriptShapeFunc);
  if (itemize == nullptr || shape == nullptr) {
    AddLogTextUTF16(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
    return -1;
  }
  char16_t units[4];
  int count = EncodeUtf16(code, units);
  count += EncodeUtf16(selector, units + count);
  SCRIPT_ITEM items[3] = {};
  int itemCount = 0;
  WORD glyphs[4] = {};
  WORD clusters[4] = {};
  SCRIPT_VISATTR attributes[4] = {};
  SCRIPT_CACHE cache = nullptr;
  int glyphCount = 0;
  // One item is asked for, with one more slot in the array; the first glyph of that item's shaping
  // is the answer.
  if (itemize(units, count, 2, nullptr, nullptr, items, &itemCount) != S_OK || itemCount < 1 ||
      shape(ProcessGlyphContext.dc, &cache, units, count, 4, &items[0].a, glyphs, clusters, attributes,
            &glyphCount) != S_OK ||
      glyphCount < 1) {
    AddLogTextUTF16(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
    return -1;
  }
  *glyphIndex = glyphs[0];
  return 0;
}

}  // namespace

int RenderFontGlyphWin(FontRecord* record, FontGlyphEntry* entry, std::uint32_t code, std::uint32_t selector,
                       int deferUpload) {
  GlyphContext& context = ProcessGlyphContext;
  if (context.dc == nullptr) return -1;
  // These two codes are given no pixels, only an advance.
  const bool blank = code == 0x20 || code == 0x3000;
  if (record->win->textOutMode) return RenderTextOutGlyph(record, entry, code, selector, blank, deferUpload);
  auto* outline = Gdi<decltype(::GetGlyphOutlineW)>(WinAPIData.GetGlyphOutlineWFunc);
  if (outline == nullptr) return -1;
  const int type = record->fontType;
  UINT format = GGO_BITMAP;
  int kind = 0;
  // Supersampled types ask for one-bit bitmaps at the enlarged size; types 2 and 3 ask for grey
  // levels, 8-bit only with a texture cache of a depth other than 16; every other type keeps one
  // bit.
  switch (FontSupersampleFactor(type)) {
    case 4: kind = 1; break;
    case 8: kind = 2; break;
    case 16: kind = 3; break;
    default:
      if (type == 2 || type == 3) {
        const bool fine = record->textureCacheFlag != 0 && record->cacheDepth != 16;
        format = fine ? GGO_GRAY8_BITMAP : GGO_GRAY4_BITMAP;
        kind = fine ? 7 : 6;
      }
      break;
  }
  UINT character = code;
  // With a selector or beyond 0xFFFF the character is first turned into a glyph index, and the
  // request switches to glyph indices.
  if (selector != 0) {
    if (ShapeVariationSequence(code, selector, &character) < 0) return -1;
    format |= GGO_GLYPH_INDEX;
  } else if (code > 0xFFFF) {
    auto* placement = Gdi<decltype(::GetCharacterPlacementW)>(WinAPIData.GetCharacterPlacementWFunc);
    char16_t pair[2];
    EncodeUtf16(code, pair);
    char16_t glyphs[2] = {0, 0};
    GCP_RESULTSW results{};
    results.lStructSize = sizeof(results);
    results.lpGlyphs = glyphs;
    results.nGlyphs = 2;
    if (placement == nullptr || placement(context.dc, pair, 2, 0, &results, GCP_GLYPHSHAPE) == 0 ||
        results.nGlyphs == 0) {
      AddLogTextUTF16(u"Win32API GetCharacterPlacement が失敗しました\n");
      return -1;
    }
    character = glyphs[0];
    format |= GGO_GLYPH_INDEX;
  }
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS glyph{};
  // Called with no buffer, GetGlyphOutline returns the size it needs; 0 means the glyph has no
  // ink.
  const DWORD size = outline(context.dc, character, format, &glyph, 0, nullptr, &identity);
  if (size == GDI_ERROR) {
    AddLogTextUTF16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  if (blank || size == 0) {
    return RasterizeFontGlyph(record, entry, code, selector, 1, kind, nullptr, 0, 0, 0, 0, 0, glyph.gmCellIncX,
                              deferUpload);
  }
  // A one-bit row takes (width + 7) / 8 bytes and a grey row one per pixel, padded to 4: width 13
  // gives pitch 4 one-bit or 16 grey.
  const int rowBytes = (format & ~GGO_GLYPH_INDEX) == GGO_BITMAP ? static_cast<int>((glyph.gmBlackBoxX + 7) / 8)
                                            : static_cast<int>(glyph.gmBlackBoxX);
  const int pitch = (rowBytes + 3) & ~3;
  const int rows = static_cast<int>(size) / pitch;
  // Room for the glyph plus rows + 2 zero rows; the glyph starts after rows + 1 of them: size 64
  // at pitch 4 gives 16 rows, 136 bytes, the glyph at offset 68.
  const std::size_t needed = size + static_cast<std::size_t>(rows + 2) * pitch;
  FontWinData* win = record->win;
  // The buffer only grows; its old contents are dropped, as it is cleared next anyway.
  if (win->glyphBufferSize < needed) {
    auto* grown = static_cast<std::uint8_t*>(MD_ALLOC(needed));
    if (grown == nullptr) {
      AddLogTextUTF16(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
      return -1;
    }
    MD_FREE(win->glyphBuffer);
    win->glyphBuffer = grown;
    win->glyphBufferSize = static_cast<std::uint32_t>(needed);
  }
  std::memset(win->glyphBuffer, 0, needed);
  std::uint8_t* pixels = win->glyphBuffer + static_cast<std::size_t>(rows + 1) * pitch;
  if (outline(context.dc, character, format, &glyph, size, pixels, &identity) == GDI_ERROR) {
    AddLogTextUTF16(u"Win32API GetGlyphOutline が失敗しました\n");
    return -1;
  }
  // The vertical offset is the font's ascent less the glyph's origin, measuring the glyph's top
  // from the top of the line.
  return RasterizeFontGlyph(record, entry, code, selector, 0, kind, pixels, static_cast<int>(glyph.gmBlackBoxX), rows,
                            pitch, glyph.gmptGlyphOrigin.x, context.metrics.tmAscent - glyph.gmptGlyphOrigin.y,
                            glyph.gmCellIncX, deferUpload);
}

int CreateFontWinCache(const FontCreateSettings*, FontRecord* record) {
  // Only a text-output font needs the DIB; file fonts and outline fonts return 0 at once.
  if (record->fileFlag || !record->win->textOutMode) return 0;
  FontWinData* win = record->win;
  auto* createDC = Gdi<decltype(::CreateCompatibleDC)>(WinAPIData.CreateCompatibleDCFunc);
  auto* deleteDC = Gdi<decltype(::DeleteDC)>(WinAPIData.DeleteDCFunc);
  auto* select = Gdi<decltype(::SelectObject)>(WinAPIData.SelectObjectFunc);
  auto* createDib = Gdi<decltype(::CreateDIBSection)>(WinAPIData.CreateDIBSectionFunc);
  auto* getObject = Gdi<decltype(::GetObjectW)>(WinAPIData.GetObjectWFunc);
  // Any failure logs its message and gives up kerning and every Windows resource of the record.
  auto fail = [&](const char16_t* message) {
    AddLogTextUTF16(message);
    ReleaseKerning(record);
    ReleaseFontWin(record);
    return -1;
  };
  HDC dc = createDC != nullptr ? createDC(nullptr) : nullptr;
  if (dc == nullptr || deleteDC == nullptr || select == nullptr || createDib == nullptr || getObject == nullptr) {
    if (dc != nullptr && deleteDC != nullptr) deleteDC(dc);
    return fail(u"デバイスコンテキストの取得に失敗しました\n");
  }
  HGDIOBJ previous = select(dc, win->gdiFont);
  // Text output draws two levels only.
  switch (record->fontType) {
    // Each type is mapped to its two-level counterpart, 0 or 1; the GDI font itself was already
    // made at the old type's factor.
    case 2: case 18: case 34: case 50: record->fontType = 0; break;
    case 3: case 19: case 35: case 51: record->fontType = 1; break;
    default: break;
  }
  const int side = record->metrics.maxGlyphCell;
  auto* info = static_cast<BITMAPINFO*>(MD_ALLOC_ZEROED(sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * 256));
  if (info == nullptr) {
    select(dc, previous);
    deleteDC(dc);
    return fail(u"メモリの確保に失敗しました in CFont");
  }
  // 8 bits, top-down, a grey palette: entry i is (i, i, i).
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = side;
  // A negative height makes the DIB top-down, so row 0 is the top of the cell.
  info->bmiHeader.biHeight = -side;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 8;
  info->bmiHeader.biCompression = BI_RGB;
  info->bmiHeader.biClrUsed = 256;
  auto* palette = reinterpret_cast<RGBQUAD*>(reinterpret_cast<std::uint8_t*>(info) + sizeof(BITMAPINFOHEADER));
  for (int i = 0; i < 256; ++i) {
    palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  }
  void* bits = nullptr;
  win->dibSection = createDib(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  MD_FREE(info);
  DIBSECTION section{};
  const bool made = win->dibSection != nullptr && bits != nullptr &&
                    getObject(win->dibSection, static_cast<int>(sizeof(section)), &section) != 0;
  select(dc, previous);
  deleteDC(dc);
  if (!made) return fail(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
  win->dibPixels = static_cast<std::uint8_t*>(bits);
  // The pitch is taken from GDI, which pads each row to 4 bytes.
  win->dibPitch = section.dsBm.bmWidthBytes;
  return 0;
}

int ReleaseFontWin(FontRecord* record) {
  // Releases the glyph buffer, the DIB and the GDI font, leaving every field empty, so a second
  // call frees nothing.
  if (record->win == nullptr) return 0;
  MD_FREE(record->win->glyphBuffer);
  record->win->glyphBuffer = nullptr;
  record->win->glyphBufferSize = 0;
  DeleteGdiObject(record->win->dibSection);
  record->win->dibSection = nullptr;
  record->win->dibPixels = nullptr;
  record->win->dibPitch = 0;
  DiscardFontWinHandle(record);
  return 0;
}

int EnumFontNamesWin(FontEnumRequest* request, int byCharSet, int charSetIndex) {
  MakeWinApiTablePresent();
  auto* enumerate = Gdi<decltype(::EnumFontFamiliesExW)>(WinAPIData.EnumFontFamiliesExWFunc);
  if (enumerate == nullptr) return 0;
  LOGFONTW logFont{};
  // The set comes from the table only when enumerating by set with an index of 0 or more;
  // otherwise set 1 is used.
  logFont.lfCharSet = static_cast<BYTE>(byCharSet && charSetIndex >= 0 ? FontWindowsCharSet(charSetIndex) : 1);
  if (request->faceName != nullptr) CopyWideStringSafe(logFont.lfFaceName, LF_FACESIZE, request->faceName);
  EnumContext context{request, byCharSet};
  HDC dc = WinAPIData.GetDCFunc != nullptr ? WinAPIData.GetDCFunc(nullptr) : nullptr;
  enumerate(dc, &logFont, byCharSet ? EnumByCharSet : EnumPlain, reinterpret_cast<LPARAM>(&context), 0);
  // The screen DC is given back once enumeration has finished.
  if (dc != nullptr && WinAPIData.ReleaseDCFunc != nullptr) WinAPIData.ReleaseDCFunc(nullptr, dc);
  return 0;
}

int EnumFontNames(char* namesOut, int maximum, int japaneseOnly, int byCharSet, int charSetIndex,
                  const char16_t* faceName, int checkMode) {
  FontEnumRequest request{};
  request.japaneseOnly = japaneseOnly;
  request.faceName = faceName;
  // The first pass counts only, since no name buffer is given.
  EnumFontNamesWin(&request, byCharSet, charSetIndex);   // counts
  // In check mode only whether any face was found is returned.
  if (checkMode) return request.found;
  const int total = request.count;
  if (namesOut == nullptr || total == 0) return total;
  std::vector<char16_t> names(static_cast<std::size_t>(total) * 64, 0);
  request = FontEnumRequest{};
  request.names = names.data();
  // The second pass stops at maximum when it is positive, never past the counted total.
  request.maximum = maximum > 0 ? std::min(maximum, total) : total;
  request.japaneseOnly = japaneseOnly;
  request.faceName = faceName;
  EnumFontNamesWin(&request, byCharSet, charSetIndex);
  const int code = GetLibraryCharCode();
  // Each 64-unit UTF-16 name is transcoded into a 64-byte slot of namesOut in the library's
  // character code.
  for (int i = 0; i < request.count; ++i) {
    TranscodeString(names.data() + static_cast<std::size_t>(i) * 64, -1, MD_CHARCODE_UTF16LE,
                    namesOut + static_cast<std::size_t>(i) * 64, 64, code);
  }
  return request.count;
}

}  // namespace MdLib
