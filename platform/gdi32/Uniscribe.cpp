// "usp10.dll": itemizing and shaping as far as the font code needs them, to
// find the variant glyph of a character with a variation selector. Shaping
// asks the gdi32 font selected into the device context (TextShaping.h).
#include <iterator>

#include "TextShaping.h"
#include "Win32Module.h"
#include "Win32Usp10.h"

HRESULT ScriptItemize(const WCHAR* text, int count, int maxItems, const SCRIPT_CONTROL*, const SCRIPT_STATE*,
                      SCRIPT_ITEM* items, int* itemCount) {
  if (text == nullptr || count <= 0 || items == nullptr || maxItems < 2) return E_INVALIDARG;
  // One item, and the terminal entry that gives its end.
  items[0] = SCRIPT_ITEM{0, {}};
  items[1] = SCRIPT_ITEM{count, {}};
  if (itemCount != nullptr) *itemCount = 1;
  return S_OK;
}

HRESULT ScriptShape(HDC dc, SCRIPT_CACHE* cache, const WCHAR* text, int count, int maxGlyphs, SCRIPT_ANALYSIS*,
                    WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes, int* glyphCount) {
  if (text == nullptr || count <= 0 || glyphs == nullptr || clusters == nullptr || glyphCount == nullptr ||
      maxGlyphs < 1) {
    return E_INVALIDARG;
  }
  if (dc == nullptr) return E_PENDING;   // nothing is cached to shape from
  const int shaped = Platform::Gdi::ShapeText(dc, text, count, glyphs, maxGlyphs, clusters);
  if (shaped == -2) return E_OUTOFMEMORY;
  if (shaped < 0) return E_INVALIDARG;
  if (cache != nullptr) *cache = nullptr;
  if (attributes != nullptr) {
    for (int i = 0; i < shaped; ++i) attributes[i].flags = SCRIPT_VISATTR_CLUSTER_START;
  }
  *glyphCount = shaped;
  return S_OK;
}

namespace {

const PlatformExport kUsp10Exports[] = {
    {"ScriptItemize", PlatformProc(&ScriptItemize)},
    {"ScriptShape", PlatformProc(&ScriptShape)},
};

}  // namespace

const PlatformModule g_Usp10Module = {"usp10.dll", kUsp10Exports, std::size(kUsp10Exports)};
