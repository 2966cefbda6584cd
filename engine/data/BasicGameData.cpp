/*
 * Loads "Game.dat" into a BasicGameDataRecord and holds the global record and the data code page
 * index. BasicGameData_LoadFile reads the whole file and takes the UTF-8 mark from the header.
 * Unless the header has the plain marks, it descrambles the body. ReadBody then parses options,
 * texts and 16-bit values in that order, choosing the code page and message language as soon as
 * the options are in. A good read is normalised and a failed one restores the language and code
 * page. Either way the UTF-16 copies of the texts are rebuilt, and failures show a box or an error
 * window.
 */
#include "data/BasicGameData.h"

#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/TextUtil.h"
#include "messages/MessageCatalogue.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

// Indexes match the BasicGameData_Option constants; ReadBody only grows the vectors, so these 35
// entries stay reachable by fixed index even when the file holds fewer.
constexpr std::array<std::uint8_t, BasicGameData_OptionCount> kDefaultOptions = {
    32, 8, 8, 1, 60, 1, 0, 3, 0, 0,   // 0 to 9
    0, 6, 6, 0, 0, 4, 4, 1, 0, 1,     // 10 to 19
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1,     // 20 to 29
    1, 1, 1, 1, 0,                    // 30 to 34
};

// Values 2i + 1 and 2i + 2 are 2^i for i = 0 to 6; then the compatibility version, the game
// size and the edit version.
constexpr std::array<std::uint16_t, BasicGameData_ValueCount> kDefaultValues = {
    0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 10000, 640, 480, 319, 0, 0, 0,
};

// Header bytes of "Game.dat": the plain marks, and the three seeds in their order.
constexpr int kUtf8FlagByte = 9;
constexpr int kSeedBytes[3] = {0, 8, 6};

// A body is accepted only when the byte at the format offset is one of these two.
constexpr std::uint8_t kFormatBytes[2] = {0xC2, 0xC3};

// True when the header carries the plain marks; LoadFile then parses the body as it is instead of
// descrambling it first.
bool IsPlain(const std::uint8_t* header)
{
    return header[1] == 'Z' && header[4] == 'E' && header[5] == 'L' && header[7] == 'K' && header[8] == 'M';
}

// Replaces only the first match, so repeated calls fill placeholders left to right; text without
// the pattern comes back unchanged.
template <typename CharT>
std::basic_string<CharT> ReplaceFirst(std::basic_string<CharT> text, std::basic_string_view<CharT> pattern,
                                      std::basic_string_view<CharT> value)
{
    const std::size_t at = text.find(pattern);
    if (at != std::basic_string<CharT>::npos) {
        text.replace(at, pattern.size(), value);
    }
    return text;
}

// The path is noted as unreadable before the box; Cancel is offered but its answer is not read.
void ReportMissingFile(const std::string& path)
{
    DataFile_NoteUnreadable(path);
    App_ShowMessageBox(
        MsgCat_Lookup(u"読み込みエラー"),
        ReplaceFirst<char>(MsgCat_Lookup(u"基本情報データ %s が見つかりません。\r\n\r\n"
                                         u"以下のどちらかの理由が考えられます。\r\n\r\n"
                                         u"・ファイルが存在しない。\r\n"
                                         u"・暗号化ファイルとGame.exeのバージョンが異なる。"),
                           "%s", path),
        AppBoxButtons::OkCancel);
}

void ReportBrokenFile()
{
    ErrWin_Show(true, MsgCat_Lookup(u"基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"), "",
                "");
}

void ReportNewerEditVersion(int editVersion)
{
    char dataVersion[32];
    // Edit versions are in hundredths: 320 becomes "3.20", 1005 becomes "10.05".
    std::snprintf(dataVersion, sizeof dataVersion, "%d.%02d", editVersion / 100, editVersion % 100);
    const std::u16string dataVersionWide = Str_Utf8ToWide(dataVersion);
    std::u16string text = MsgCat_LookupWide(u"編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n"
                                            u"古いため、クラッシュする可能性があります。\r\n"
                                            u"その場合は新しいGame.exeを使用してください。\r\n\r\n"
                                            u"ゲームデータのバージョン:%s\r\n"
                                            u"Game.exeのバージョン:%s");
    text = ReplaceFirst<char16_t>(std::move(text), u"%s", dataVersionWide);
    // The player's own version in text, matching BasicGameData_PlayerEditVersion 319.
    text = ReplaceFirst<char16_t>(std::move(text), u"%s", u"3.19");
    const std::string title = Str_WideToUtf8(MsgCat_LookupWide(u"エラー"));
    App_ShowMessageBox(title, Str_WideToUtf8(text.c_str()));
}

// Message language and data code page from option bytes 17 and 20 (signed): up to 1 the
// data is Japanese and byte 20 chooses the messages; 2 and up name the code page, with
// English messages.
void ChooseCodePageAndLanguage(const BasicGameDataRecord& record)
{
    // Read signed, so a byte of 0xFF counts as -1 and selects Japanese data.
    const int codePage = static_cast<std::int8_t>(record.options[BasicGameData_OptionCodePage]);
    if (codePage <= 1) {
        DataCodePageIndex = 1;
        // Byte 20 is stored signed as the language, with no range check here.
        EngineSettings.language = static_cast<std::int8_t>(record.options[BasicGameData_OptionJapaneseLanguage]);
    } else {
        // An index past the table names no code page; such data is read as Japanese.
        DataCodePageIndex = codePage < LanguageTableSize ? codePage : 1;
        EngineSettings.language = 1;
    }
}

void Normalise(BasicGameDataRecord& record)
{
    std::vector<std::uint16_t>& values = record.values;
    std::vector<std::uint8_t>& options = record.options;
    // Values 1 to 14 are read signed, so 0 and every stored value from 0x8000 up become 1.
    for (int i = 1; i <= 14; ++i) {
        if (static_cast<std::int16_t>(values[i]) < 1) {
            values[i] = 1;
        }
    }
    // Compares signed: a stored 0xFFFF is -1 and is raised to low.
    auto clamp = [&](int index, int low, int high) {
        const int value = static_cast<std::int16_t>(values[index]);
        if (value > high) {
            values[index] = static_cast<std::uint16_t>(high);
        } else if (value < low) {
            values[index] = static_cast<std::uint16_t>(low);
        }
    };
    // For example a width of 2000 becomes 1920 and a height of 50 becomes 100.
    clamp(BasicGameData_ValueGameWidth, 100, 1920);
    clamp(BasicGameData_ValueGameHeight, 100, 1440);
    // Options 22 to 31 are forced to 1 whatever the file holds, then option 23 to 0.
    for (int i = 22; i <= 31; ++i) {
        options[i] = 1;
    }
    options[23] = 0;
    // Mode 0 replaces the clamped size with the tile count: tile size 32 gives 640 by 480, the
    // default size.
    if (options[BasicGameData_OptionScreenSizeMode] == 0) {
        // The screen is 20 by 15 tiles.
        const int tileSize = static_cast<std::int8_t>(options[BasicGameData_OptionTileSize]);
        values[BasicGameData_ValueGameWidth] = static_cast<std::uint16_t>(20 * tileSize);
        values[BasicGameData_ValueGameHeight] = static_cast<std::uint16_t>(15 * tileSize);
    }
    // Only files with code-page texts (textIsUtf8 0) and a compatibility value of 10000 or more
    // are moved to 229.
    if (record.textIsUtf8 == 0 && static_cast<std::int16_t>(values[BasicGameData_ValueCompatibility]) >= 10000) {
        values[BasicGameData_ValueCompatibility] = 229;
    }
}

// Parses the body at the cursor (after the header). False when the file is broken.
bool ReadBody(BasicGameDataRecord& record, std::int32_t fileSize, bool showWarnings)
{
    // LoadFile has already filled the shared cursor and set it after the header; each count is
    // checked with CanHold against the remaining bytes before any vector is resized.
    DataFileCursorRecord& cursor = DataFileCursor;

    const std::int32_t optionCount = cursor.ReadInt32();
    if (cursor.overrun || !cursor.CanHold(optionCount, 1)) {
        return false;
    }
    // Vectors only grow: entries past the file's count keep their defaults or earlier values.
    if (static_cast<std::size_t>(optionCount) > record.options.size()) {
        record.options.resize(static_cast<std::size_t>(optionCount));
    }
    cursor.ReadBytes(record.options.data(), optionCount);
    // Chosen before the texts are read, because their conversion below uses the DataCodePageIndex
    // set here.
    ChooseCodePageAndLanguage(record);

    const std::int32_t textCount = cursor.ReadInt32();
    if (!cursor.CanHold(textCount, 4)) {
        return false;
    }
    if (static_cast<std::size_t>(textCount) > record.texts.size()) {
        record.texts.resize(static_cast<std::size_t>(textCount));
    }
    // Texts that are not UTF-8 are converted with the code page chosen just now.
    const std::int32_t fileIsUtf8 = cursor.textIsUtf8;
    cursor.textIsUtf8 = 1;
    for (std::int32_t i = 0; i < textCount; ++i) {
        std::string text = cursor.ReadText();
        if (fileIsUtf8 == 0 && !text.empty()) {
            text = Str_CodePageToUtf8(text.c_str(), nullptr, LanguageTable_LocaleName(DataCodePageIndex));
        }
        record.texts[static_cast<std::size_t>(i)] = std::move(text);
    }
    // The file's own flag is put back once the texts are converted.
    cursor.textIsUtf8 = fileIsUtf8;

    const std::int32_t formatOffset = cursor.ReadInt32();
    cursor.ReadInt32();   // entry count of the two tables, not used
    const std::int32_t valueCount = cursor.ReadInt32();
    if (!cursor.CanHold(valueCount, 2)) {
        return false;
    }
    if (static_cast<std::size_t>(valueCount) > record.values.size()) {
        record.values.resize(static_cast<std::size_t>(valueCount));
    }
    for (std::int32_t i = 0; i < valueCount; ++i) {
        std::uint8_t bytes[2] = {0, 0};
        cursor.ReadBytes(bytes, 2);
        // Little-endian: the bytes 0x3F, 0x01 give 319.
        record.values[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    if (cursor.overrun) {
        return false;
    }

    // Read signed; the warning shows a box but does not fail the load.
    const int editVersion = static_cast<std::int16_t>(record.values[BasicGameData_ValueEditVersion]);
    if (showWarnings && editVersion > BasicGameData_PlayerEditVersion) {
        ReportNewerEditVersion(editVersion);
    }

    // The two tables are not used, but their offsets must lie in the file.
    const std::int32_t firstTable = cursor.ReadInt32();
    const std::int32_t secondTable = cursor.ReadInt32();
    if (cursor.overrun || firstTable < 0 || firstTable > fileSize || secondTable < 0 || secondTable > fileSize) {
        return false;
    }
    if (formatOffset < 0 || formatOffset >= fileSize) {
        return false;
    }
    // Indexes the descrambled buffer directly; the offset was checked against the file size just
    // above.
    const std::uint8_t format = cursor.buffer[formatOffset];
    return format == kFormatBytes[0] || format == kFormatBytes[1];
}

}  // namespace

BasicGameDataRecord BasicGameData;
// Starts at 1, the index Japanese data is given, until a file's option byte 17 says otherwise.
int DataCodePageIndex = 1;

BasicGameDataRecord::BasicGameDataRecord()
{
    BasicGameData_SetDefaults(*this);
}

void BasicGameData_SetDefaults(BasicGameDataRecord& record)
{
    // assign also resets sizes, so a record that grew from a file goes back to 35 options, 22
    // values and 13 texts.
    record.options.assign(kDefaultOptions.begin(), kDefaultOptions.end());
    record.values.assign(kDefaultValues.begin(), kDefaultValues.end());
    record.textIsUtf8 = -1;
    record.texts.assign(BasicGameData_TextCount, std::string());
    record.texts[BasicGameData_TextTitle] = MsgCat_Lookup(u"新規ゲーム名");
    record.textsWide.assign(BasicGameData_TextCount, std::u16string());
    record.textsWide[BasicGameData_TextTitle] = Str_Utf8ToWide(record.texts[BasicGameData_TextTitle].c_str());
}

// Returns 0 three ways: a file that cannot be opened (box only with showWarnings, broken stays
// false), a load error or a file shorter than its header, or a body ReadBody rejects; the last two
// always report the broken file and set broken.
int BasicGameData_LoadFile(BasicGameDataRecord& record, const std::string& path, bool showWarnings, bool* broken)
{
    if (broken != nullptr) {
        *broken = false;
    }
    std::vector<std::uint8_t> storage;
    const DataFileLoadResult loaded = DataFile_ReadWhole(path, storage);
    if (loaded == DataFileLoadResult::OpenFailed) {
        if (showWarnings) {
            ReportMissingFile(path);
        }
        return 0;
    }
    // Every way out frees the file's bytes and lets go of the cursor.
    DataFileCursorRelease release;

    DataFileCursorRecord& cursor = DataFileCursor;
    // Any load result other than Ok and OpenFailed is handled as a broken file.
    if (loaded != DataFileLoadResult::Ok || storage.size() < static_cast<std::size_t>(DataFileHeaderSize)) {
        // A file shorter than its header ends before its data does.
        if (loaded == DataFileLoadResult::Ok)
            cursor.overrun = true;
        ReportBrokenFile();
        if (broken != nullptr) {
            *broken = true;
        }
        return 0;
    }
    const std::uint8_t* header = storage.data();
    const std::int32_t fileSize = cursor.size;
    // Byte 9 equal to 'U' marks UTF-8 texts; the record keeps the mark for Normalise and
    // BasicData_ChipLayoutFlag.
    cursor.textIsUtf8 = header[kUtf8FlagByte] == 'U' ? 1 : 0;
    record.textIsUtf8 = cursor.textIsUtf8;
    // Parsing starts right after the header, the same offset from which the body is descrambled.
    cursor.offset = DataFileHeaderSize;
    if (!IsPlain(header)) {
        const std::uint8_t seeds[3] = {header[kSeedBytes[0]], header[kSeedBytes[1]], header[kSeedBytes[2]]};
        File_ScrambleBody(cursor.buffer, DataFileHeaderSize, fileSize, 3, seeds, 0, nullptr, path.c_str());
    }

    // A broken file decides nothing: the message language and the data code page stay
    // what they were (the report of the broken file is read in that language).
    const int languageBefore = EngineSettings.language;
    const int codePageBefore = DataCodePageIndex;
    const bool read = ReadBody(record, fileSize, showWarnings);
    if (read) {
        Normalise(record);
    } else {
        EngineSettings.language = languageBefore;
        DataCodePageIndex = codePageBefore;
    }
    // Rebuilt even after a failed read, so textsWide always has the length of texts and mirrors
    // whatever entries were replaced before the failure.
    record.textsWide.resize(record.texts.size());
    for (std::size_t i = 0; i < record.texts.size(); ++i) {
        record.textsWide[i] = Str_Utf8ToWide(record.texts[i].c_str());
    }
    if (!read) {
        ReportBrokenFile();
        if (broken != nullptr) {
            *broken = true;
        }
        return 0;
    }
    return 1;
}

// -1 (no file read yet) and 1 both give true; only a file with code-page texts gives false.
bool BasicData_ChipLayoutFlag()
{
    return BasicGameData.textIsUtf8 != 0;
}
