// The font system's Windows side: the GDI font of a font handle with its
// metrics and kerning pairs, single glyphs through glyph outlines (a
// character with a variation selector by the glyph Uniscribe shapes for it)
// or, for a font without outlines, by text output into a DIB section, handed
// to the rasteriser; and the enumeration of installed faces. Every GDI call
// goes through the library's Windows function table; a missing function is
// a failure of the step that needs it. Fonts from font data files skip this
// back end. Glyph rendering runs on the main thread only.
#pragma once

#include <cstdint>

namespace MdLib {

struct FontRecord;
struct FontGlyphEntry;
struct FontCreateSettings;

// Supersampling factor of a font type: 4, 8, 16 or 1.
int FontSupersampleFactor(int fontType);

int CreateFontWin(const FontCreateSettings* settings, FontRecord* record, int checkFace);
void DiscardFontWinHandle(FontRecord* record);
int BeginFontGlyphWin(FontRecord* record);
int RenderFontGlyphWin(FontRecord* record, FontGlyphEntry* entry, std::uint32_t code,
                       std::uint32_t variationSelector, int deferUpload);
int EndFontGlyphWin(FontRecord* record);
int CreateFontWinCache(const FontCreateSettings* settings, FontRecord* record);
int ReleaseFontWin(FontRecord* record);

struct FontEnumRequest {
  char16_t* names;          // 64-unit (128-byte) entries, or null
  int maximum;              // 0: no limit
  int japaneseOnly;
  const char16_t* faceName; // null: any face
  int count;                // results
  int found;
};
int EnumFontNamesWin(FontEnumRequest* request, int byCharSet, int charSetIndex);
// Names in the library's string code, 64 bytes each; the count, or the found
// flag in check mode. The list is sized by the count of faces found.
int EnumFontNames(char* namesOut, int maximum, int japaneseOnly, int byCharSet, int charSetIndex,
                  const char16_t* faceName, int checkMode);

// The Windows character set and the string code format of an index 0-7.
int FontWindowsCharSet(int charSetIndex);
int FontCodeFormatOfCharSet(int charSetIndex);

}  // namespace MdLib
