#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Every text the engine shows or writes for a person is written at its place of use as
// its Japanese text, and that text is the key of the message catalogue. A lookup returns
// the text in the current message language (0 Japanese, where every key is its own text;
// 1 English; any other value, no texts at all). The catalogue sits below the engine's
// settings, so the settings hand it the place where the language is kept
// (MsgCat_SetLanguageSource); until they do, the language is 1.

// One catalogue row: the Japanese key and its English text. Both point at string literals,
// so both are NUL-terminated and live for the whole run.
struct MsgCatPair {
    std::u16string_view key;
    std::u16string_view english;
};

// The catalogue, in order. Both lookups build their maps from it.
extern const MsgCatPair MsgCat_PairList[];
extern const std::size_t MsgCat_PairCount;

inline std::span<const MsgCatPair> MsgCat_Pairs()
{
    return {MsgCat_PairList, MsgCat_PairCount};
}

// The result of a key that is not in the catalogue.
inline constexpr const char MsgCat_ErrorString[] = "<ERROR STRING>";
inline constexpr const char16_t MsgCat_ErrorStringWide[] = u"<ERROR STRING>";

// Makes the lookups read the message language from *language from now on (null: 1,
// English). The engine's settings record registers its language field when the program
// loads (data/EngineSettings.cpp).
void MsgCat_SetLanguageSource(const int* language);

// Number of result slots of MsgCat_Lookup.
inline constexpr int MsgCat_ResultSlots = 30;

// Looks a key up and returns its text as UTF-8, or "<ERROR STRING>" when the key is not in
// the catalogue. Keys match exactly, code unit for code unit. A found text lives in one of
// 30 result slots: it stays unchanged while at most 29 further lookups find their key
// (misses use no slot), so a caller formats or copies it at once and never keeps it.
// Main thread only.
const char* MsgCat_Lookup(std::u16string key);

// The same lookup answering the stored UTF-16 text itself, for the message boxes of
// start-up and of the data readers. It keeps its own map and its own built-for language.
// The result never has to be freed; use it at once. Main thread only.
const char16_t* MsgCat_LookupWide(std::u16string key);

// The languages that the game data's own text can be written in, indexed by the data's
// text-language index. The locale name ("language_country.codepage") names the code page
// that converts that text; the other columns are display names.
struct LanguageTableEntry {
    const char* localeName;
    const char16_t* japaneseName;
    const char16_t* englishName;
    const char16_t* characterSet;
};

inline constexpr int LanguageTableSize = 10;
extern const LanguageTableEntry LanguageTable[LanguageTableSize];

// The locale name of a language index; an index that names no slot gives the empty
// name, which the code-page conversions take as the system's own code page.
const char* LanguageTable_LocaleName(int index);
