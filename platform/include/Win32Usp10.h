// Uniscribe ("usp10.dll"): the two calls the font code makes to find the
// glyph of a character with a variation selector.
//
// What the layer provides (platform/gdi32/Uniscribe.cpp, over the fonts of
// gdi32):
//  1. ScriptItemize gives one item for the whole string (every script alike).
//  2. ScriptShape gives one glyph per code point of the font selected into
//     the device context; a variation selector (U+FE00-FE0F, U+E0100-E01EF)
//     joins the code point before it and picks its variant glyph from the
//     face's variation sequences (the base glyph when it has none). The
//     script cache stays null: nothing is kept between calls.
//  Left out: bidirectional ordering, complex-script shaping, ligatures,
//  ScriptPlace and the other functions. Any thread may call.
#pragma once

#include "Win32Gdi.h"
#include "Win32Ole.h"

using SCRIPT_CACHE = void*;

constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);

struct SCRIPT_CONTROL {
  DWORD flags;
};

struct SCRIPT_STATE {
  WORD flags;
};

struct SCRIPT_ANALYSIS {
  WORD flags;   // the script number and the direction bits
  SCRIPT_STATE s;
};

struct SCRIPT_ITEM {
  int iCharPos;
  SCRIPT_ANALYSIS a;
};

struct SCRIPT_VISATTR {
  WORD flags;   // bit 4: the glyph starts a cluster
};
constexpr WORD SCRIPT_VISATTR_CLUSTER_START = 0x0010;

HRESULT ScriptItemize(const WCHAR* text, int count, int maxItems, const SCRIPT_CONTROL* control,
                      const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* itemCount);
HRESULT ScriptShape(HDC dc, SCRIPT_CACHE* cache, const WCHAR* text, int count, int maxGlyphs,
                    SCRIPT_ANALYSIS* analysis, WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes,
                    int* glyphCount);
