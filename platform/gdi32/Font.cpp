// gdi32 fonts over fontconfig and FreeType. A logical font is a record that
// owns its own FreeType face at the pixel size GDI would choose, so that the
// metrics, bitmaps and kerning of one font never disturb another's (a deleted
// font's face is kept a while and sized anew for the next font of that face,
// and fontconfig's answers are kept for the process). The
// faces come from a fontconfig configuration of our own, to which the fonts
// a game adds for itself are added as application fonts; nothing is
// registered with the system.
//
// GDI makes what a family lacks: a weight above 550 asked of a face lighter
// than semibold is emboldened, italic asked of an upright face is slanted,
// both by FreeType's own synthesis on every glyph the font gives (bitmaps,
// advances, extents, text output). Faces of bitmap strikes only (BDF, PCF,
// bitmap-only sfnt) are listed and made at their nearest strike; like GDI's
// raster fonts they give no glyph outlines and are drawn by text output.
#include "Win32GdiFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <unistd.h>

// GCC announces AddressSanitizer with __SANITIZE_ADDRESS__, clang (the fuzz build) only
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define MD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MD_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(MD_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#define MD_FONTCONFIG_LEAKS_BEGIN() __lsan_disable()
#define MD_FONTCONFIG_LEAKS_END() __lsan_enable()
#else
#define MD_FONTCONFIG_LEAKS_BEGIN()
#define MD_FONTCONFIG_LEAKS_END()
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "DeviceContext.h"
#include "TextShaping.h"
#include "Win32Platform.h"

namespace {

// The last glyph rendered: callers ask for a glyph's size and then for its
// bits, and the second call takes the same render.
struct RenderedGlyph {
  bool valid = false;
  FT_UInt glyph = 0;
  UINT kind = 0;
  GLYPHMETRICS metrics{};
  std::vector<BYTE> bits;     // GDI's layout; empty for a glyph without ink
};

struct GdiFont {
  LOGFONTW logFont{};
  FT_Face face = nullptr;
  std::string file;        // where the face was read from, and its index there
  int faceIndex = 0;
  int ppem = 0;
  bool outlines = true;    // false: a face of bitmap strikes only
  bool embolden = false;   // a bold weight asked of a lighter face
  bool oblique = false;    // italic asked of an upright face
  TEXTMETRICW metrics{};
  RenderedGlyph last;
};

struct PrivateFont {
  std::string path;
  bool temporary = false;   // a memory font written out by us
};

struct FaceChoice {
  std::string file;
  int index = 0;
};

// A face of a family as fontconfig lists it, with what the choice among the
// family's faces weighs.
struct FamilyFace {
  std::string file;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  bool scalable = true;
  double pixelSize = 0;
};

// What fontconfig answered for a language (empty: sans-serif text), a
// weight and a slant; found false when it offered no outline face.
struct LanguageKey {
  std::string language;
  int weight = 0;
  bool italic = false;
  bool operator<(const LanguageKey& other) const {
    return std::tie(language, weight, italic) < std::tie(other.language, other.weight, other.italic);
  }
};
struct LanguageMatch {
  bool found = false;
  FaceChoice choice;
};

// A FreeType face whose last font was deleted, kept for the next font made
// from the same face: reading a face's tables again costs far more than
// sizing it anew, and each graphics start makes its default font anew.
struct KeptFace {
  FaceChoice from;
  FT_Face face = nullptr;
};
constexpr std::size_t kKeptFaceMax = 2;

struct FontLayer {
  std::mutex lock;
  FT_Library library = nullptr;
  FcConfig* config = nullptr;
  bool configTried = false;
  std::set<GdiFont*> fonts;
  std::map<HDC, GdiFont*> selected;
  std::vector<PrivateFont*> privateFonts;
  // fontconfig's answers, kept for the process: a font made again (every
  // graphics start makes the default font anew) takes the same face without
  // asking again. The configuration changes only when a game adds or removes
  // fonts of its own, and those forget every answer (ForgetFaceMatches).
  std::map<std::string, std::vector<FamilyFace>> families;
  std::map<LanguageKey, LanguageMatch> languages;
  std::vector<KeptFace> keptFaces;   // the most recently released last
};

FontLayer& Layer() {
  static FontLayer* layer = new FontLayer;
  return *layer;
}

// Both under the layer's lock.
FT_Library Library(FontLayer& layer) {
  if (layer.library == nullptr && FT_Init_FreeType(&layer.library) != 0) layer.library = nullptr;
  return layer.library;
}

// The system's configuration, with faces of bitmap strikes accepted even
// where it rejects them: GDI lists and makes raster fonts too.
constexpr char kAcceptBitmapFaces[] =
    "<?xml version=\"1.0\"?><fontconfig><selectfont><acceptfont><pattern>"
    "<patelt name=\"scalable\"><bool>false</bool></patelt>"
    "</pattern></acceptfont></selectfont></fontconfig>";

FcConfig* Config(FontLayer& layer) {
  if (!layer.configTried) {
    layer.configTried = true;
    // fontconfig's configuration parser keeps a few blocks it never frees;
    // they are its own, made once per process.
    MD_FONTCONFIG_LEAKS_BEGIN();
    FcConfig* config = FcConfigCreate();
    if (config != nullptr &&
        (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAcceptBitmapFaces), FcTrue) ||
         !FcConfigParseAndLoad(config, nullptr, FcTrue) || !FcConfigBuildFonts(config))) {
      FcConfigDestroy(config);
      config = nullptr;
    }
    layer.config = config;
    MD_FONTCONFIG_LEAKS_END();
  }
  return layer.config;
}

std::u16string FaceNameOf(const WCHAR* name, std::size_t maxUnits) {
  std::u16string text;
  if (name == nullptr) return text;
  for (std::size_t i = 0; i < maxUnits && name[i] != 0; ++i) text.push_back(name[i]);
  return text;
}

bool IsJapaneseFaceName(const std::u16string& name) {
  for (const char16_t c : name) {
    if (c >= 0x3000) return true;
  }
  static const char16_t* const kJapaneseFaces[] = {u"ms gothic", u"ms pgothic", u"ms ui gothic", u"ms mincho",
                                                   u"ms pmincho", u"meiryo", u"meiryo ui", u"yu gothic",
                                                   u"yu mincho", u"yu gothic ui"};
  std::u16string lower = name;
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  for (const char16_t* face : kJapaneseFaces) {
    if (lower == face) return true;
  }
  return false;
}

const char* LanguageOfCharSet(int charSet) {
  switch (charSet) {
    case SHIFTJIS_CHARSET: return "ja";
    case HANGUL_CHARSET: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case ANSI_CHARSET: return "en";
    default: return nullptr;
  }
}

int FcWeightOf(int gdiWeight) {
  if (gdiWeight <= 0) return FC_WEIGHT_REGULAR;
  return FcWeightFromOpenType(gdiWeight);
}

// Under the lock: after the configuration's fonts changed, every answer kept
// from before may name another face than fontconfig would now, and a kept
// face may have been read from a file that is gone (a memory font's file,
// whose name a later memory font can be given again).
void ForgetFaceMatches(FontLayer& layer) {
  layer.families.clear();
  layer.languages.clear();
  for (const KeptFace& kept : layer.keptFaces) FT_Done_Face(kept.face);
  layer.keptFaces.clear();
}

// Under the lock: a face of the file, taken from the kept ones or read anew;
// null when FreeType cannot read it. Whoever takes it sizes it and selects
// its character map, as for a new one.
FT_Face TakeFace(FontLayer& layer, FT_Library library, const FaceChoice& choice) {
  for (auto it = layer.keptFaces.end(); it != layer.keptFaces.begin();) {
    --it;
    if (it->from.file == choice.file && it->from.index == choice.index) {
      FT_Face face = it->face;
      layer.keptFaces.erase(it);
      return face;
    }
  }
  FT_Face face = nullptr;
  if (FT_New_Face(library, choice.file.c_str(), choice.index, &face) != 0) return nullptr;
  return face;
}

// Under the lock: keeps the face of a deleted font for a later one, letting
// go of the one released longest ago beyond the few kept.
void KeepFace(FontLayer& layer, const FaceChoice& from, FT_Face face) {
  layer.keptFaces.push_back(KeptFace{from, face});
  if (layer.keptFaces.size() > kKeptFaceMax) {
    FT_Done_Face(layer.keptFaces.front().face);
    layer.keptFaces.erase(layer.keptFaces.begin());
  }
}

// Under the lock: the faces fontconfig lists for the family (none for a
// family it does not know), in its order.
const std::vector<FamilyFace>& FamilyFaces(FontLayer& layer, FcConfig* config, const std::string& family) {
  const auto kept = layer.families.find(family);
  if (kept != layer.families.end()) return kept->second;
  std::vector<FamilyFace>& faces = layer.families[family];
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_SCALABLE, FC_PIXEL_SIZE, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (set == nullptr) return faces;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    FamilyFace face;
    face.file = reinterpret_cast<const char*>(file);
    FcBool scalable = FcTrue;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &face.index);
    FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &face.weight);
    FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &face.slant);
    FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable);
    FcPatternGetDouble(set->fonts[i], FC_PIXEL_SIZE, 0, &face.pixelSize);
    face.scalable = scalable != FcFalse;
    faces.push_back(std::move(face));
  }
  FcFontSetDestroy(set);
  return faces;
}

// The face of the family closest to the weight and slant asked for; an
// outline face before any face of bitmap strikes, and among those the one
// whose pixel size is nearest to the height asked for.
bool FindFamily(FontLayer& layer, FcConfig* config, const std::string& family, int weight, bool italic,
                int pixelHeight, FaceChoice* out) {
  const std::vector<FamilyFace>& faces = FamilyFaces(layer, config, family);
  const FamilyFace* best = nullptr;
  double bestScore = 0;
  const int wantedWeight = FcWeightOf(weight);
  for (const FamilyFace& face : faces) {
    double score = std::labs(static_cast<long>(face.weight - wantedWeight)) +
                   (((face.slant != FC_SLANT_ROMAN) != italic) ? 1000 : 0);
    if (!face.scalable) score += 100000 + std::fabs(face.pixelSize - pixelHeight) * 2000;
    if (best == nullptr || score < bestScore) {
      best = &face;
      bestScore = score;
    }
  }
  if (best == nullptr) return false;
  out->file = best->file;
  out->index = best->index;
  return true;
}

// What fontconfig offers for a language (or for sans-serif text).
bool FindByLanguage(FontLayer& layer, FcConfig* config, const char* language, int weight, bool italic,
                    FaceChoice* out) {
  const LanguageKey key{language != nullptr ? language : "", FcWeightOf(weight), italic};
  const auto kept = layer.languages.find(key);
  if (kept != layer.languages.end()) {
    if (kept->second.found) *out = kept->second.choice;
    return kept->second.found;
  }
  LanguageMatch& answer = layer.languages[key];
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  if (language != nullptr) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightOf(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  FcBool scalable = FcFalse;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    answer.choice.file = reinterpret_cast<const char*>(file);
    answer.choice.index = index;
    answer.found = true;
    *out = answer.choice;
  }
  FcPatternDestroy(match);
  return answer.found;
}

long Scale(long value, int ppem, int unitsPerEm) {
  const long product = value * ppem;
  return product >= 0 ? (product + unitsPerEm / 2) / unitsPerEm : -((-product + unitsPerEm / 2) / unitsPerEm);
}

// The text metrics that do not come from the size.
void FillCommonMetrics(GdiFont* font) {
  TEXTMETRICW& tm = font->metrics;
  tm.tmWeight = font->logFont.lfWeight > 0 ? font->logFont.lfWeight : FW_NORMAL;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = font->logFont.lfItalic ? 0xFF : 0;
  // Bit 0 variable pitch; bits 1 and 2 vector and TrueType faces.
  tm.tmPitchAndFamily = (font->outlines ? 0x06 : 0x00) | (FT_IS_FIXED_WIDTH(font->face) ? 0 : 1);
  tm.tmCharSet = font->logFont.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : font->logFont.lfCharSet;
}

// Sizes the face as GDI would for lfHeight and fills the text metrics.
bool SizeFont(GdiFont* font) {
  FT_Face face = font->face;
  const int unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  long ascender = face->ascender, descender = -face->descender;
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascender = os2->usWinAscent;
    descender = os2->usWinDescent;
  }
  if (ascender + descender <= 0) return false;
  int height = font->logFont.lfHeight;
  if (height == 0) height = 16;
  long ppem = height > 0 ? (static_cast<long>(height) * unitsPerEm + (ascender + descender) / 2) / (ascender + descender)
                         : -static_cast<long>(height);
  ppem = std::clamp(ppem, 1L, 4096L);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) return false;
  font->ppem = static_cast<int>(ppem);

  TEXTMETRICW& tm = font->metrics;
  tm = TEXTMETRICW{};
  tm.tmAscent = static_cast<LONG>(Scale(ascender, font->ppem, unitsPerEm));
  tm.tmDescent = static_cast<LONG>(Scale(descender, font->ppem, unitsPerEm));
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - font->ppem);
  if (hhea != nullptr) {
    const long gap = hhea->Ascender - hhea->Descender + hhea->Line_Gap - (ascender + descender);
    tm.tmExternalLeading = static_cast<LONG>(std::max(0L, Scale(gap, font->ppem, unitsPerEm)));
    tm.tmMaxCharWidth = static_cast<LONG>(Scale(hhea->advance_Width_Max, font->ppem, unitsPerEm));
  } else {
    tm.tmMaxCharWidth = static_cast<LONG>(Scale(face->max_advance_width, font->ppem, unitsPerEm));
  }
  tm.tmAveCharWidth = static_cast<LONG>(os2 != nullptr && os2->version != 0xFFFF
                                            ? Scale(os2->xAvgCharWidth, font->ppem, unitsPerEm)
                                            : tm.tmMaxCharWidth / 2);
  FillCommonMetrics(font);
  return true;
}

// Makes the face's strike nearest to lfHeight (a cell height when positive,
// the em when negative) current and fills the text metrics from it.
bool SizeStrike(GdiFont* font) {
  FT_Face face = font->face;
  if (face->num_fixed_sizes <= 0) return false;
  const long wanted = font->logFont.lfHeight == 0 ? 16 : std::labs(font->logFont.lfHeight);
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    const FT_Bitmap_Size& size = face->available_sizes[i];
    const long strike = font->logFont.lfHeight > 0 ? size.height : (size.y_ppem + 32) >> 6;
    const long distance = std::labs(strike - wanted);
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  if (FT_Select_Size(face, best) != 0) return false;
  const FT_Size_Metrics& size = face->size->metrics;
  font->ppem = std::max(1, static_cast<int>(size.y_ppem));
  TEXTMETRICW& tm = font->metrics;
  tm = TEXTMETRICW{};
  tm.tmAscent = static_cast<LONG>((size.ascender + 63) >> 6);
  tm.tmDescent = static_cast<LONG>((-size.descender + 63) >> 6);
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - font->ppem);
  tm.tmMaxCharWidth = static_cast<LONG>((size.max_advance + 63) >> 6);
  tm.tmAveCharWidth = face->available_sizes[best].width > 0 ? face->available_sizes[best].width : tm.tmMaxCharWidth;
  FillCommonMetrics(font);
  return true;
}

// Decides the synthesis (GDI's rule: a weight above 550 of a face lighter
// than semibold is emboldened; italic of an upright outline face is
// slanted) and widens the metrics by the emboldening.
void DecideSynthesis(GdiFont* font) {
  FT_Face face = font->face;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const int faceWeight = os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass != 0
                             ? os2->usWeightClass
                             : ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? FW_BOLD : FW_NORMAL);
  font->embolden = font->logFont.lfWeight > 550 && faceWeight < 600;
  font->oblique = font->logFont.lfItalic != 0 && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0 && font->outlines;
  if (font->embolden) {
    // FreeType's strength, as FT_GlyphSlot_Embolden works it out: em / 24,
    // whole pixels (at least one) for bitmaps.
    FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
    if (!font->outlines) strength = std::max<FT_Pos>(strength & ~63, 64);
    const LONG pixels = static_cast<LONG>((strength + 63) >> 6);
    font->metrics.tmMaxCharWidth += pixels;
    font->metrics.tmAveCharWidth += pixels;
  }
}

// Loads a glyph with the font's synthesis applied, rendered when asked
// (mono or 256 greys). Outline faces that synthesise are loaded from their
// outlines, so that embedded bitmaps are slanted and emboldened alike.
FT_Error LoadGlyph(const GdiFont* font, FT_UInt glyph, bool mono, bool render) {
  FT_Face face = font->face;
  FT_Int32 flags = FT_LOAD_DEFAULT | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (font->outlines && (font->oblique || font->embolden)) flags |= FT_LOAD_NO_BITMAP;
  if (const FT_Error error = FT_Load_Glyph(face, glyph, flags)) return error;
  const FT_GlyphSlot slot = face->glyph;
  if (font->oblique && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(slot);
  if (font->embolden) FT_GlyphSlot_Embolden(slot);
  if (render && slot->format != FT_GLYPH_FORMAT_BITMAP) {
    return FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
  }
  return 0;
}

// The advance of a code point in whole pixels (0 when the face cannot load it).
long AdvanceOf(const GdiFont* font, FT_ULong code) {
  if (LoadGlyph(font, FT_Get_Char_Index(font->face, code), false, false) != 0) return 0;
  return (font->face->glyph->advance.x + 32) >> 6;
}

GdiFont* SelectedFont(FontLayer& layer, HDC dc) {
  const auto it = layer.selected.find(dc);
  return it == layer.selected.end() ? nullptr : it->second;
}

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
  if (logFont == nullptr) return nullptr;
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  FT_Library library = Library(layer);
  FcConfig* config = Config(layer);
  if (library == nullptr || config == nullptr) return nullptr;

  const std::u16string name = FaceNameOf(logFont->lfFaceName, LF_FACESIZE);
  const bool italic = logFont->lfItalic != 0;
  FaceChoice choice;
  const int pixelHeight = logFont->lfHeight == 0 ? 16 : std::abs(logFont->lfHeight);
  bool found = !name.empty() &&
               FindFamily(layer, config, Platform::Utf16ToUtf8(name), logFont->lfWeight, italic, pixelHeight, &choice);
  if (!found) {
    const char* language = LanguageOfCharSet(logFont->lfCharSet);
    if (IsJapaneseFaceName(name) || (name.empty() && language == nullptr)) language = "ja";
    found = FindByLanguage(layer, config, language, logFont->lfWeight, italic, &choice) ||
            FindByLanguage(layer, config, nullptr, logFont->lfWeight, italic, &choice);
  }
  if (!found) return nullptr;

  auto* font = new GdiFont;
  font->logFont = *logFont;
  font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
  font->file = choice.file;
  font->faceIndex = choice.index;
  font->face = TakeFace(layer, library, choice);
  if (font->face == nullptr ||
      !((font->outlines = FT_IS_SCALABLE(font->face)) ? SizeFont(font) : SizeStrike(font))) {
    if (font->face != nullptr) FT_Done_Face(font->face);
    delete font;
    return nullptr;
  }
  FT_Select_Charmap(font->face, FT_ENCODING_UNICODE);
  DecideSynthesis(font);
  layer.fonts.insert(font);
  return reinterpret_cast<HFONT>(font);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
  LOGFONTW logFont{};
  logFont.lfHeight = height;
  logFont.lfWidth = width;
  logFont.lfEscapement = escapement;
  logFont.lfOrientation = orientation;
  logFont.lfWeight = weight;
  logFont.lfItalic = static_cast<BYTE>(italic != 0);
  logFont.lfUnderline = static_cast<BYTE>(underline != 0);
  logFont.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  logFont.lfCharSet = static_cast<BYTE>(charSet);
  logFont.lfOutPrecision = static_cast<BYTE>(outPrecision);
  logFont.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  logFont.lfQuality = static_cast<BYTE>(quality);
  logFont.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  const std::u16string name = FaceNameOf(faceName, LF_FACESIZE - 1);
  std::copy(name.begin(), name.end(), logFont.lfFaceName);
  return CreateFontIndirectW(&logFont);
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  FontLayer& layer = Layer();
  std::unique_lock<std::mutex> guard(layer.lock);
  auto* font = static_cast<GdiFont*>(object);
  if (layer.fonts.count(font) == 0) {
    guard.unlock();
    const int described = Platform::Gdi::DescribeDrawingObject(object, size, buffer);
    return described < 0 ? 0 : described;
  }
  if (buffer == nullptr) return static_cast<int>(sizeof(LOGFONTW));
  if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
  std::memcpy(buffer, &font->logFont, sizeof(LOGFONTW));
  return static_cast<int>(sizeof(LOGFONTW));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!Platform::Gdi::IsDeviceContext(dc)) return nullptr;
  FontLayer& layer = Layer();
  std::unique_lock<std::mutex> guard(layer.lock);
  auto* font = static_cast<GdiFont*>(object);
  if (layer.fonts.count(font) == 0) {
    guard.unlock();
    return Platform::Gdi::SelectDrawingObject(dc, object);
  }
  GdiFont*& slot = layer.selected[dc];
  GdiFont* previous = slot;
  slot = font;
  // A device context starts without a font; the stock system font is not
  // ours, so "none" comes back as the font itself, which deselects nothing.
  return previous != nullptr ? previous : font;
}

BOOL DeleteObject(HGDIOBJ object) {
  FontLayer& layer = Layer();
  std::unique_lock<std::mutex> guard(layer.lock);
  auto* font = static_cast<GdiFont*>(object);
  if (layer.fonts.erase(font) == 0) {
    guard.unlock();
    return Platform::Gdi::DeleteDrawingObject(object) == 1 ? TRUE : FALSE;
  }
  for (auto it = layer.selected.begin(); it != layer.selected.end();) {
    if (it->second == font) {
      it = layer.selected.erase(it);
    } else {
      ++it;
    }
  }
  KeepFace(layer, FaceChoice{font->file, font->faceIndex}, font->face);
  delete font;
  return TRUE;
}

HDC CreateCompatibleDC(HDC) { return Platform::Gdi::CreateMemoryDC(); }

BOOL DeleteDC(HDC dc) {
  {
    FontLayer& layer = Layer();
    std::lock_guard<std::mutex> guard(layer.lock);
    layer.selected.erase(dc);
  }
  return Platform::Gdi::ReleaseDisplayDC(dc) ? TRUE : FALSE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  GdiFont* font = SelectedFont(layer, dc);
  if (font == nullptr || metrics == nullptr) return FALSE;
  *metrics = font->metrics;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size) {
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  GdiFont* font = SelectedFont(layer, dc);
  if (font == nullptr || size == nullptr || length < 0 || (text == nullptr && length > 0)) return FALSE;
  long width = 0;
  for (int i = 0; i < length; ++i) {
    FT_ULong code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    width += AdvanceOf(font, code);
  }
  size->cx = static_cast<LONG>(width);
  size->cy = font->metrics.tmHeight;
  return TRUE;
}

DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int, GCP_RESULTSW* results, DWORD) {
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  GdiFont* font = SelectedFont(layer, dc);
  if (font == nullptr || text == nullptr || count < 0 || results == nullptr) return 0;
  UINT glyphs = 0;
  long width = 0;
  for (int i = 0; i < count; ++i) {
    FT_ULong code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    const FT_UInt index = FT_Get_Char_Index(font->face, code);
    if (results->lpGlyphs != nullptr) {
      if (glyphs >= results->nGlyphs) return 0;
      results->lpGlyphs[glyphs] = static_cast<WCHAR>(index);
    }
    ++glyphs;
    if (LoadGlyph(font, index, false, false) == 0) width += (font->face->glyph->advance.x + 32) >> 6;
  }
  results->nGlyphs = glyphs;
  results->nMaxFit = glyphs;
  return (static_cast<DWORD>(font->metrics.tmHeight) << 16) | (static_cast<DWORD>(width) & 0xFFFF);
}

DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2*) {
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  GdiFont* font = SelectedFont(layer, dc);
  // A face of bitmap strikes has no outlines: GDI's answer for raster fonts.
  if (font == nullptr || metrics == nullptr || !font->outlines) return GDI_ERROR;
  const bool byIndex = (format & GGO_GLYPH_INDEX) != 0;
  const UINT kind = format & ~GGO_GLYPH_INDEX;
  if (kind != GGO_METRICS && kind != GGO_BITMAP && kind != GGO_GRAY2_BITMAP && kind != GGO_GRAY4_BITMAP &&
      kind != GGO_GRAY8_BITMAP) {
    return GDI_ERROR;
  }
  FT_Face face = font->face;
  const FT_UInt glyph = byIndex ? character : FT_Get_Char_Index(face, character);
  if (byIndex && glyph >= static_cast<FT_UInt>(face->num_glyphs)) return GDI_ERROR;
  RenderedGlyph& last = font->last;
  const UINT renderKind = kind == GGO_METRICS ? GGO_BITMAP : kind;
  if (!last.valid || last.glyph != glyph || last.kind != renderKind) {
    last.valid = false;
    const bool mono = renderKind == GGO_BITMAP;
    if (LoadGlyph(font, glyph, mono, true) != 0) return GDI_ERROR;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const unsigned width = bitmap.width;
    const unsigned rows = bitmap.rows;
    last.metrics.gmBlackBoxX = width > 0 ? width : 1;
    last.metrics.gmBlackBoxY = rows > 0 ? rows : 1;
    last.metrics.gmptGlyphOrigin.x = slot->bitmap_left;
    last.metrics.gmptGlyphOrigin.y = slot->bitmap_top;
    last.metrics.gmCellIncX = static_cast<short>((slot->advance.x + 32) >> 6);
    last.metrics.gmCellIncY = 0;
    last.bits.clear();
    // A glyph without ink (a space) has no bitmap, whatever box the renderer gave it.
    bool ink = false;
    for (unsigned y = 0; y < rows && !ink; ++y) {
      const unsigned char* source = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
      const unsigned bytes = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (width + 7) / 8 : width;
      for (unsigned x = 0; x < bytes && !ink; ++x) ink = source[x] != 0;
    }
    if (width == 0 || rows == 0 || !ink) {
      last.metrics.gmBlackBoxX = 1;
      last.metrics.gmBlackBoxY = 1;
    } else {
      const unsigned pitch = mono ? ((width + 31) / 32) * 4 : (width + 3) & ~3u;
      last.bits.assign(static_cast<std::size_t>(pitch) * rows, 0);
      const unsigned maxLevel = renderKind == GGO_GRAY2_BITMAP ? 4 : renderKind == GGO_GRAY4_BITMAP ? 16 : 64;
      for (unsigned y = 0; y < rows; ++y) {
        const unsigned char* source = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
        BYTE* row = last.bits.data() + static_cast<std::size_t>(y) * pitch;
        if (mono) {
          if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            std::memcpy(row, source, (width + 7) / 8);
          } else {
            for (unsigned x = 0; x < width; ++x) {
              if (source[x] >= 128) row[x >> 3] = static_cast<BYTE>(row[x >> 3] | (0x80 >> (x & 7)));
            }
          }
        } else {
          for (unsigned x = 0; x < width; ++x) {
            const unsigned value = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                       ? ((source[x >> 3] >> (7 - (x & 7))) & 1) * 255u
                                       : source[x];
            row[x] = static_cast<BYTE>((value * maxLevel + 127) / 255);
          }
        }
      }
    }
    last.glyph = glyph;
    last.kind = renderKind;
    last.valid = true;
  }
  *metrics = last.metrics;
  if (kind == GGO_METRICS) return 0;
  const DWORD size = static_cast<DWORD>(last.bits.size());
  if (size == 0 || buffer == nullptr || bufferSize == 0) return size;
  if (bufferSize < size) return GDI_ERROR;
  std::memcpy(buffer, last.bits.data(), size);
  return size;
}

namespace {

// The code points of UTF-16 text, surrogate pairs joined, each with the
// index of its first unit.
std::vector<std::pair<FT_ULong, int>> CodePoints(LPCWSTR text, int count) {
  std::vector<std::pair<FT_ULong, int>> codes;
  for (int i = 0; i < count; ++i) {
    FT_ULong code = text[i];
    const int first = i;
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    codes.emplace_back(code, first);
  }
  return codes;
}

bool IsVariationSelector(FT_ULong code) {
  return (code >= 0xFE00 && code <= 0xFE0F) || (code >= 0xE0100 && code <= 0xE01EF);
}

std::uint32_t XrgbOf(COLORREF color) {
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// Coverage 0..255 of a colour over what the pixel holds.
std::uint32_t Mix(std::uint32_t over, std::uint32_t under, unsigned coverage) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned a = (over >> shift) & 0xFF, b = (under >> shift) & 0xFF;
    out |= ((a * coverage + b * (255 - coverage) + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (count < 0 || (text == nullptr && count > 0)) return FALSE;
  Platform::Gdi::DeviceContext context;
  if (!Platform::Gdi::ReadDeviceContext(dc, &context)) return FALSE;
  Platform::Gdi::DibView view;
  if (!context.memory || context.bitmap == nullptr || !Platform::Gdi::FindDibSection(context.bitmap, &view)) {
    return FALSE;
  }
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  const GdiFont* font = SelectedFont(layer, dc);
  if (font == nullptr) return FALSE;
  const std::vector<std::pair<FT_ULong, int>> codes = CodePoints(text, count);
  auto inside = [&](long px, long py) { return px >= 0 && py >= 0 && px < view.width && py < view.height; };
  if (context.backMode == OPAQUE) {
    long width = 0;
    for (const auto& code : codes) width += AdvanceOf(font, code.first);
    const std::uint32_t back = XrgbOf(context.backColor);
    for (long py = y; py < static_cast<long>(y) + font->metrics.tmHeight; ++py) {
      for (long px = x; px < x + width; ++px) {
        if (inside(px, py)) Platform::Gdi::WriteDibPixel(view, static_cast<int>(px), static_cast<int>(py), back);
      }
    }
  }
  const std::uint32_t colour = XrgbOf(context.textColor);
  const bool mono = !font->outlines || font->logFont.lfQuality == NONANTIALIASED_QUALITY;
  long pen = x;
  const long baseline = static_cast<long>(y) + font->metrics.tmAscent;
  for (const auto& code : codes) {
    if (LoadGlyph(font, FT_Get_Char_Index(font->face, code.first), mono, true) != 0) continue;
    const FT_GlyphSlot slot = font->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const unsigned char* source = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
      const long py = baseline - slot->bitmap_top + row;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const long px = pen + slot->bitmap_left + column;
        if (!inside(px, py)) continue;
        const unsigned coverage = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                      ? ((source[column >> 3] >> (7 - (column & 7))) & 1) * 255u
                                      : source[column];
        if (coverage == 0 || (mono && coverage < 128)) continue;
        std::uint32_t pixel = colour;
        if (!mono && coverage < 255) {
          std::uint32_t under = 0;
          Platform::Gdi::ReadDibRow(view, Platform::Gdi::DibRow(view, static_cast<int>(py)), static_cast<int>(px), 1,
                                    &under);
          pixel = Mix(colour, under, coverage);
        }
        Platform::Gdi::WriteDibPixel(view, static_cast<int>(px), static_cast<int>(py), pixel);
      }
    }
    pen += (slot->advance.x + 32) >> 6;
  }
  return TRUE;
}

namespace Platform::Gdi {

int ShapeText(HDC dc, const WCHAR* text, int count, WORD* glyphs, int maxGlyphs, WORD* clusters) {
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  const GdiFont* font = SelectedFont(layer, dc);
  if (font == nullptr) return -1;
  const std::vector<std::pair<FT_ULong, int>> codes = CodePoints(text, count);
  int shaped = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (shaped >= maxGlyphs) return -2;
    FT_UInt glyph = 0;
    std::size_t last = i;
    if (i + 1 < codes.size() && IsVariationSelector(codes[i + 1].first)) {
      last = i + 1;
      glyph = FT_Face_GetCharVariantIndex(font->face, codes[i].first, codes[last].first);
    }
    if (glyph == 0) glyph = FT_Get_Char_Index(font->face, codes[i].first);
    glyphs[shaped] = static_cast<WORD>(glyph);
    const int end = last + 1 < codes.size() ? codes[last + 1].second : count;
    for (int unit = codes[i].second; unit < end; ++unit) clusters[unit] = static_cast<WORD>(shaped);
    ++shaped;
    i = last;
  }
  return shaped;
}

}  // namespace Platform::Gdi

DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs) {
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  GdiFont* font = SelectedFont(layer, dc);
  if (font == nullptr) return 0;
  FT_Face face = font->face;
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return 0;
  std::vector<FT_Byte> table(length);
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length) != 0) return 0;
  auto u16 = [&](std::size_t at) -> unsigned { return at + 2 <= table.size() ? (table[at] << 8) | table[at + 1] : 0; };

  // Glyph -> the characters (up to U+FFFF) that map to it.
  std::multimap<FT_UInt, WORD> characters;
  FT_UInt glyph = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0 && code <= 0xFFFF;
       code = FT_Get_Next_Char(face, code, &glyph)) {
    characters.emplace(glyph, static_cast<WORD>(code));
  }
  const int unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  std::vector<KERNINGPAIR> found;
  if (u16(0) != 0) return 0;   // only the Windows form of the table (version 0)
  const unsigned tables = u16(2);
  std::size_t at = 4;
  for (unsigned t = 0; t < tables && at + 6 <= table.size(); ++t) {
    const unsigned subLength = u16(at + 2);
    const unsigned coverage = u16(at + 4);
    if (subLength < 6) break;
    if ((coverage >> 8) == 0 && (coverage & 0x0F) == 1) {   // format 0, horizontal, no minimum or cross-stream
      const unsigned count0 = u16(at + 6);
      for (unsigned i = 0; i < count0; ++i) {
        const std::size_t pair = at + 14 + static_cast<std::size_t>(i) * 6;
        if (pair + 6 > table.size()) break;
        const FT_UInt left = u16(pair), right = u16(pair + 2);
        const long value = static_cast<std::int16_t>(u16(pair + 4));
        const long amount = Scale(value, font->ppem, unitsPerEm);
        if (amount == 0) continue;
        const auto lefts = characters.equal_range(left);
        const auto rights = characters.equal_range(right);
        for (auto l = lefts.first; l != lefts.second; ++l) {
          for (auto r = rights.first; r != rights.second; ++r) {
            found.push_back(KERNINGPAIR{l->second, r->second, static_cast<int>(amount)});
          }
        }
      }
    }
    at += subLength;
  }
  if (pairs == nullptr) return static_cast<DWORD>(found.size());
  const DWORD copied = std::min<DWORD>(count, static_cast<DWORD>(found.size()));
  std::copy(found.begin(), found.begin() + copied, pairs);
  return copied;
}

int EnumFontFamiliesExW(HDC, LOGFONTW* logFont, FONTENUMPROCW proc, LPARAM lParam, DWORD) {
  if (logFont == nullptr || proc == nullptr) return 0;
  struct Entry {
    ENUMLOGFONTEXW names;
    NEWTEXTMETRICEXW metrics;
    DWORD fontType;
  };
  std::vector<Entry> entries;
  {
    FontLayer& layer = Layer();
    std::lock_guard<std::mutex> guard(layer.lock);
    FcConfig* config = Config(layer);
    if (config == nullptr) return 1;
    const std::u16string wanted = FaceNameOf(logFont->lfFaceName, LF_FACESIZE);
    FcPattern* pattern = FcPatternCreate();
    if (!wanted.empty()) {
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Platform::Utf16ToUtf8(wanted).c_str()));
    }
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_LANG, FC_SCALABLE, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (set == nullptr) return 1;

    struct CharSetScript {
      BYTE charSet;
      const char* language;
      const char16_t* script;
    };
    static const CharSetScript kScripts[] = {{ANSI_CHARSET, "en", u"欧文"},
                                             {SHIFTJIS_CHARSET, "ja", u"日本語"},
                                             {HANGUL_CHARSET, "ko", u"Hangul"},
                                             {GB2312_CHARSET, "zh-cn", u"CHINESE_GB2312"},
                                             {CHINESEBIG5_CHARSET, "zh-tw", u"CHINESE_BIG5"}};
    std::set<std::pair<std::u16string, int>> seen;
    for (int i = 0; i < set->nfont; ++i) {
      FcLangSet* languages = nullptr;
      FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &languages);
      FcBool scalable = FcTrue;
      FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable);
      // A face that covers none of the scripts' languages (a game's font of
      // a few dozen characters) is a Western one.
      bool coversAny = languages == nullptr;
      for (const CharSetScript& script : kScripts) {
        coversAny = coversAny || FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(script.language)) !=
                                     FcLangDifferentLang;
      }
      FcChar8* family = nullptr;
      for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
        const std::u16string name = Platform::Utf8ToUtf16(reinterpret_cast<const char*>(family));
        if (!wanted.empty() && Platform::Utf16ToUtf8(name) != Platform::Utf16ToUtf8(wanted) &&
            FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(Platform::Utf16ToUtf8(wanted).c_str())) != 0) {
          continue;
        }
        for (const CharSetScript& script : kScripts) {
          if (logFont->lfCharSet != DEFAULT_CHARSET && logFont->lfCharSet != script.charSet) continue;
          const bool covered =
              coversAny ? languages == nullptr || FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(
                                                                                   script.language)) != FcLangDifferentLang
                        : script.charSet == ANSI_CHARSET;
          if (!covered) continue;
          if (!seen.insert({name, script.charSet}).second) continue;
          Entry entry{};
          const std::u16string face = name.substr(0, LF_FACESIZE - 1);
          std::copy(face.begin(), face.end(), entry.names.elfLogFont.lfFaceName);
          const std::u16string full = name.substr(0, LF_FULLFACESIZE - 1);
          std::copy(full.begin(), full.end(), entry.names.elfFullName);
          const std::u16string scriptName = script.script;
          std::copy(scriptName.begin(), scriptName.end(), entry.names.elfScript);
          entry.names.elfLogFont.lfCharSet = script.charSet;
          entry.names.elfLogFont.lfWeight = FW_NORMAL;
          entry.metrics.ntmTm.tmCharSet = script.charSet;
          entry.fontType = scalable ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE;
          entries.push_back(entry);
        }
      }
    }
    FcFontSetDestroy(set);
  }
  int result = 1;
  for (Entry& entry : entries) {
    result = proc(&entry.names.elfLogFont, &entry.metrics.ntmTm, entry.fontType, lParam);
    if (result == 0) break;
  }
  return result;
}

namespace {

// Under the lock: rebuilds the configuration's application fonts from the list.
void ReloadPrivateFonts(FontLayer& layer, FcConfig* config) {
  FcConfigAppFontClear(config);
  for (const PrivateFont* font : layer.privateFonts) {
    FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(font->path.c_str()));
  }
  ForgetFaceMatches(layer);
}

// Under the lock: the number of faces in the file, 0 when FreeType cannot read it.
int CountFaces(FontLayer& layer, const std::string& path) {
  FT_Library library = Library(layer);
  FT_Face face = nullptr;
  if (library == nullptr || FT_New_Face(library, path.c_str(), -1, &face) != 0) return 0;
  const int count = static_cast<int>(face->num_faces);
  FT_Done_Face(face);
  return count;
}

}  // namespace

int AddFontResourceExW(LPCWSTR fileName, DWORD, PVOID) {
  if (fileName == nullptr) return 0;
  const std::string host = Platform::ToHostPath(fileName);
  if (host.empty()) return 0;
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  FcConfig* config = Config(layer);
  if (config == nullptr) return 0;
  const int faces = CountFaces(layer, host);
  if (faces <= 0) return 0;
  const bool added = FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(host.c_str())) != FcFalse;
  ForgetFaceMatches(layer);
  if (!added) return 0;
  layer.privateFonts.push_back(new PrivateFont{host, false});
  return faces;
}

BOOL RemoveFontResourceExW(LPCWSTR fileName, DWORD, PVOID) {
  if (fileName == nullptr) return FALSE;
  const std::string host = Platform::ToHostPath(fileName);
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  FcConfig* config = Config(layer);
  const auto it = std::find_if(layer.privateFonts.begin(), layer.privateFonts.end(),
                               [&](const PrivateFont* font) { return !font->temporary && font->path == host; });
  if (config == nullptr || it == layer.privateFonts.end()) return FALSE;
  delete *it;
  layer.privateFonts.erase(it);
  ReloadPrivateFonts(layer, config);
  return TRUE;
}

HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID, DWORD* fontCount) {
  if (data == nullptr || size == 0 || fontCount == nullptr) return nullptr;
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && folder[0] != 0 ? folder : "/tmp") + "/mdfont-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return nullptr;
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  FcConfig* config = Config(layer);
  const int faces = written == size && config != nullptr ? CountFaces(layer, path) : 0;
  const bool added =
      faces > 0 && FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())) != FcFalse;
  if (faces > 0) ForgetFaceMatches(layer);
  if (!added) {
    unlink(path.c_str());
    return nullptr;
  }
  auto* font = new PrivateFont{path, true};
  layer.privateFonts.push_back(font);
  *fontCount = static_cast<DWORD>(faces);
  return font;
}

BOOL RemoveFontMemResourceEx(HANDLE handle) {
  FontLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  FcConfig* config = Config(layer);
  const auto it = std::find(layer.privateFonts.begin(), layer.privateFonts.end(), static_cast<PrivateFont*>(handle));
  if (config == nullptr || it == layer.privateFonts.end() || !(*it)->temporary) return FALSE;
  unlink((*it)->path.c_str());
  delete *it;
  layer.privateFonts.erase(it);
  ReloadPrivateFonts(layer, config);
  return TRUE;
}
