#pragma once

// The engine's text fonts: which face each of the four text fonts uses (the game's face
// settings, else a default face chosen by the game's language from faces the system is
// likely to have), the five font slots through which events swap faces while the game
// runs, and the one table of library font handles keyed by face, edge width, smoothing
// and pixel size. A text pass asks for a handle at every character, so the table is a
// direct index that creates a handle on the first request and is emptied whenever the
// faces change or more than 100 handles were made since the last emptying (which bounds
// the live handles and their glyph caches).
//
// Main thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int FontCache_FaceRows = 5;
inline constexpr int FontCache_EdgeWidths = 10;
inline constexpr int FontCache_SmoothingIndices = 2;
// Entries of every handle list after an emptying (pixel sizes 0 to 199).
inline constexpr int FontCache_ListLength = 200;
// More creations than this since the last emptying empty the table first.
inline constexpr int FontCache_CreationLimit = 100;
// Glyphs cached by every font created here.
inline constexpr int FontCache_GlyphCount = 170;
// The code page of every byte measure of the text renderer (UTF-8).
inline constexpr int Txt_CodePage = 65001;
// The library's character-set index for UTF-8 text.
inline constexpr int Txt_CharSetUtf8 = 7;

struct FontHandleCacheRecord {
    // [face 0..4][edge width 0..9][smoothing index 0..1], each indexed by pixel size; 0 =
    // no handle made yet. Faces 0 to 3 are used; the fifth row stays empty.
    std::array<std::array<std::array<std::vector<std::int32_t>, FontCache_SmoothingIndices>, FontCache_EdgeWidths>,
               FontCache_FaceRows>
        handles;
    // Library font types used when the caller asks for the default smoothing.
    std::int32_t plainType = 0;
    std::int32_t edgedType = 0;
    // Handles made since the last emptying.
    std::int32_t createdCount = 0;
    // Character set of each text font.
    std::array<std::int32_t, 4> charSets{Txt_CharSetUtf8, Txt_CharSetUtf8, Txt_CharSetUtf8, Txt_CharSetUtf8};
    // 1 when text is antialiased by default.
    std::int32_t smoothingFlag = 0;
    // The face chosen for the game's language.
    std::string defaultFace;
    // Faces of text fonts 0 to 3.
    std::vector<std::string> faces = std::vector<std::string>(4);
    // Percentage: 200 when the game draws text at half resolution shown doubled.
    std::int32_t textScale = 100;
    std::int32_t textCodePage = Txt_CodePage;
};

extern FontHandleCacheRecord FontHandleCache;

// Whether a face is installed (the library's IsFontNameInstalled unless a test put its
// own answer here). Never null.
extern int (*Txt_IsFontNameInstalled)(const char* name, int charSet);

// Chooses every face and the font defaults from the basic game data and empties the
// table. Runs at start-up and whenever a saved game is applied.
void Txt_SelectFontFaces();

// Puts a face into slot 0..4, or returns the slot to its configured face when the name is
// empty or not installed; empties the table. Always true (a slot outside 0..4 changes
// nothing but the table).
bool Txt_SetFontSlot(int slot, const std::string& name);

// Makes sure handles[face][edge][smoothing index][pixelSize] holds a handle, creating one
// when it is 0, and returns that entry. mode 0: plain types, index 0; 1: antialiased
// types, index 1; any other value: the default types and the smoothing flag as index.
// Face is kept to 0..3, edge to 0..9, a negative size counts as 0.
std::int32_t FontCache_GetHandle(int face, int pixelSize, int thickness, int edge, int mode);

// Deletes every library font handle and refills every list with 200 zeros.
void FontCache_Clear();

// The text thickness setting of the game-system state.
std::int32_t Txt_GetFontThickness();

// Fills the scene's face-choice entry.
void Txt_InstallServices();
