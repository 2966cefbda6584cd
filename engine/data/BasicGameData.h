#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "Game.dat": the game-wide settings made in the authoring tool. One global record holds
// them from program start with their defaults; each reading replaces only the entries the
// file holds, derives the data code page and the message language, and normalises some
// values. Main thread only.

inline constexpr int BasicGameData_OptionCount = 35;
inline constexpr int BasicGameData_ValueCount = 22;
inline constexpr int BasicGameData_TextCount = 13;

// Option bytes read by index.
inline constexpr int BasicGameData_OptionTileSize = 0;
inline constexpr int BasicGameData_OptionCodePage = 17;
inline constexpr int BasicGameData_OptionJapaneseLanguage = 20;
inline constexpr int BasicGameData_OptionScreenSizeMode = 21;
// 16-bit values read by index.
inline constexpr int BasicGameData_ValueCompatibility = 15;
inline constexpr int BasicGameData_ValueGameWidth = 16;
inline constexpr int BasicGameData_ValueGameHeight = 17;
inline constexpr int BasicGameData_ValueEditVersion = 18;
// Texts read by index: the game title, the player's chip graphic file, the four font
// faces (3 to 6), the language name.
inline constexpr int BasicGameData_TextTitle = 0;
inline constexpr int BasicGameData_TextPlayerGraphic = 2;
inline constexpr int BasicGameData_TextFirstFont = 3;
inline constexpr int BasicGameData_TextLanguage = 7;

// The newest edit version (hundredths) this player reads without a warning.
inline constexpr int BasicGameData_PlayerEditVersion = 319;

struct BasicGameDataRecord {
    std::vector<std::uint8_t> options;      // 35 from the start; grows with the file
    std::vector<std::uint16_t> values;      // 22 from the start; grows with the file
    std::int32_t textIsUtf8 = -1;           // -1 until a file is read, then 1 or 0
    std::vector<std::string> texts;         // UTF-8; 13 from the start; grows with the file
    std::vector<std::u16string> textsWide;  // the same texts in UTF-16

    BasicGameDataRecord();
};

// The defaults a record has at program start.
void BasicGameData_SetDefaults(BasicGameDataRecord& record);

extern BasicGameDataRecord BasicGameData;

// The compatibility switch of the chip layout: true while textIsUtf8 is not 0 (so also
// before any file is read). With it, chip numbers from variables keep the newer numbering
// from data version 230 on.
bool BasicData_ChipLayoutFlag();

// The index into the data-text language table (LanguageTable, its locale name) of the code
// page that converts data texts that are not UTF-8; chosen by option byte 17 of "Game.dat".
// Always a valid index of the table.
extern int DataCodePageIndex;

// The file's name under the data folder.
inline constexpr const char BasicGameData_FileName[] = "Game.dat";

// Reads "Game.dat" at path (complete, UTF-8) into record. showWarnings enables the
// missing-file box and the edit-version warning. 1 on success; 0 when the file cannot be
// opened (box with showWarnings) or is broken: no valid format byte, or counts, lengths and
// offsets that run past its end (the "Game.dat is broken" error), which leaves the message
// language and the data code page as they were. broken, when given, tells the two
// failures apart: true for a file that was there but could not be read.
int BasicGameData_LoadFile(BasicGameDataRecord& record, const std::string& path, bool showWarnings,
                           bool* broken = nullptr);
