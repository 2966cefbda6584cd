// gdi32 fonts: logical fonts selected into memory device contexts, their
// text metrics, glyph bitmaps and kerning pairs, the enumeration of installed
// families and the fonts a game adds for itself. Faces come from fontconfig
// and are rendered by FreeType.
//
// What the layer provides (Platform::Gdi, platform/gdi32/Font.cpp):
//  1. CreateFontW finds the face by family name; a name the system lacks is
//     matched by the character set's language (Japanese faces such as
//     "ＭＳ ゴシック" land on the installed CJK font, always an outline
//     face) and keeps the requested name as its face name. Within a family
//     an outline face goes before faces of bitmap strikes (item 8).
//  2. Positive heights are cell heights and negative ones character heights,
//     as GDI defines them; GetTextMetricsW answers from the face's OS/2 and
//     hhea tables at that size.
//  3. GetGlyphOutlineW gives GGO_METRICS, GGO_BITMAP (FreeType's mono
//     render), GGO_GRAY4_BITMAP and GGO_GRAY8_BITMAP (FreeType's grey, scaled
//     to 17 and 65 levels), by code or by glyph index, with GDI's origin and
//     DWORD-aligned rows; the transform argument is not applied.
//  4. GetKerningPairsW reads the face's 'kern' table.
//  5. AddFontResourceExW / AddFontMemResourceEx add a font to this process
//     only (found by family afterwards); RemoveFontResourceExW and
//     RemoveFontMemResourceEx drop it.
//  6. GetCharacterPlacementW gives glyph indices only (GCP_GLYPHSHAPE): one
//     per code point, surrogate pairs joined, for GetGlyphOutlineW's
//     GGO_GLYPH_INDEX form.
//  7. A weight above 550 asked of a face lighter than semibold is emboldened
//     and italic asked of an upright face is slanted, by FreeType's
//     synthesis (em / 24, and a shear of about 12 degrees), in every bitmap,
//     advance and extent; the emboldening widens tmMaxCharWidth and
//     tmAveCharWidth.
//  8. Faces of bitmap strikes only are listed (RASTER_FONTTYPE; a face
//     covering no script's language as ANSI) and made at the strike nearest
//     to the height; like GDI's raster fonts they give no glyph outlines
//     (GetGlyphOutlineW fails) and are drawn with TextOutW.
//  9. TextOutW draws into the DIB section of a memory device context: the
//     background box (extent x text height) first when the background mode
//     is OPAQUE, then the glyphs in the text colour at the baseline, mono
//     for NONANTIALIASED_QUALITY and for bitmap strikes, else blended by
//     coverage.
//  Left out: text into window device contexts, the other placement results.
//  Any thread may call; one lock guards the layer's FreeType state.
#pragma once

#include "Win32Gdi.h"
#include "Win32User.h"

using HFONT = struct HFONT__*;

constexpr int LF_FACESIZE = 32;
constexpr int LF_FULLFACESIZE = 64;

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct NEWTEXTMETRICW : TEXTMETRICW {
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};

struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};

struct NEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
};

struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
};

using FONTENUMPROCW = int (*)(const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD fontType, LPARAM lParam);

struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  short gmCellIncX;
  short gmCellIncY;
};

struct FIXED {
  WORD fract;
  short value;
};

struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};

struct KERNINGPAIR {
  WORD wFirst;
  WORD wSecond;
  int iKernAmount;
};

struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;

// Character sets.
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGUL_CHARSET = 129;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr DWORD RASTER_FONTTYPE = 1;
constexpr DWORD TRUETYPE_FONTTYPE = 4;
constexpr BYTE NONANTIALIASED_QUALITY = 3;

// GetGlyphOutlineW formats.
constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_GRAY2_BITMAP = 4;
constexpr UINT GGO_GRAY4_BITMAP = 5;
constexpr UINT GGO_GRAY8_BITMAP = 6;
constexpr UINT GGO_GLYPH_INDEX = 0x80;
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

constexpr DWORD FR_PRIVATE = 0x10;
constexpr DWORD FR_NOT_ENUM = 0x20;

struct GCP_RESULTSW {
  DWORD lStructSize;
  LPWSTR lpOutString;
  UINT* lpOrder;
  int* lpDx;
  int* lpCaretPos;
  LPSTR lpClass;
  LPWSTR lpGlyphs;
  UINT nGlyphs;
  int nMaxFit;
};
constexpr DWORD GCP_GLYPHSHAPE = 0x0010;

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
HFONT CreateFontIndirectW(const LOGFONTW* logFont);
// These three serve fonts here and hand bitmaps and brushes to the drawing
// objects of gdi32 (Platform::Gdi::SelectDrawingObject and its neighbours).
// A font's LOGFONTW (size >= sizeof(LOGFONTW)); 0 for an unknown object.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
// The font selected before; a device context starts without a font, and its
// first selection returns the font itself (selecting that back is harmless).
// Null for an unknown object or device context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// A font still selected somewhere is deselected there first.
BOOL DeleteObject(HGDIOBJ object);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size);
DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* transform);
DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs);
// The text's extent (width in the low word, height in the high word), or 0
// when the results cannot take the glyphs.
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results, DWORD flags);
int EnumFontFamiliesExW(HDC dc, LOGFONTW* logFont, FONTENUMPROCW proc, LPARAM lParam, DWORD flags);

// Draws with the selected font into a memory device context's DIB section;
// FALSE for any other device context or without a font.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

int AddFontResourceExW(LPCWSTR fileName, DWORD flags, PVOID reserved);
BOOL RemoveFontResourceExW(LPCWSTR fileName, DWORD flags, PVOID reserved);
HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID reserved, DWORD* fontCount);
BOOL RemoveFontMemResourceEx(HANDLE handle);
