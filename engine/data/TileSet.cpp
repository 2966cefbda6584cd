#include "data/TileSet.h"

#include "data/AppMessageBox.h"
#include "data/DataFile.h"
#include "data/Database.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "messages/MessageCatalogue.h"

#include <limits>
#include <string_view>

int TileSetFormatVersion = 4;

namespace {

constexpr std::uint8_t kFirstVersionByte = 0xCF;   // version 1; 0xD0 to 0xD2 are 2 to 4
constexpr std::uint8_t kTerminator = 0xCF;
constexpr std::uint8_t kRecordSeparator = 0xFF;

// Bit 9 of a chip flag is set on reading version 1 and 2 files wherever bit 4 or bit 8 is.
constexpr std::int32_t kOldFlagBits = 0x110;
constexpr std::int32_t kUpgradedFlagBit = 0x200;

// The text of a record's file-name block for a version: 8 names in versions 1 and 2, 16 in
// version 3, 32 in version 4.
int FileNamesInVersion(int version)
{
    return version >= 4 ? 32 : version == 3 ? 16 : 8;
}

// The fewest bytes a record of the version can take: its texts (4 bytes each at least),
// two separators and two counts.
std::int64_t SmallestRecord(int version)
{
    return (1 + FileNamesInVersion(version)) * 4 + 2 + 8;
}

// Inserts count zero entries at index. A vector too short to have that index (a tile set
// with fewer chips than autotile slots) is first padded with zeros up to it, so that every
// autotile slot exists after the upgrade.
template <typename T>
void InsertZeros(std::vector<T>& entries, std::size_t index, std::size_t count)
{
    if (entries.size() < index) {
        entries.resize(index, T{});
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(index), count, T{});
}

std::string ReplaceFirst(std::string text, std::string_view pattern, std::string_view value)
{
    const std::size_t at = text.find(pattern);
    if (at != std::string::npos) {
        text.replace(at, pattern.size(), value);
    }
    return text;
}

}  // namespace

std::string TileSet_FilePath()
{
    return EngineSettings.dataFolderPath + TileSet_FileName;
}

void TileSet_ReportBrokenFile(const std::string& path)
{
    DataFile_NoteUnreadable(path);
    App_ShowMessageBox(MsgCat_Lookup(u"ファイル読み込みエラー"), MsgCat_Lookup(u"タイルセットデータの読み込みに失敗しました"),
                       AppBoxButtons::OkCancel);
}

TileSet::TileSet() : chipTags(TileSet_AutotileSlots), chipFlags(TileSet_AutotileSlots, 0)
{
    for (int i = 0; i < TileSet_AutotileSlots; ++i) {
        chipTags[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
}

void TileSet_Destroy(TileSet& tileSet)
{
    tileSet = TileSet();
}

bool TileSet_ReadOne(TileSet& tileSet)
{
    DataFileCursorRecord& cursor = DataFileCursor;
    const int version = TileSetFormatVersion;

    tileSet.name = cursor.ReadText();
    const int named = FileNamesInVersion(version);
    for (int i = 0; i < TileSet_FileNameCount; ++i) {
        tileSet.fileNames[static_cast<std::size_t>(i)] = i < named ? cursor.ReadText() : std::string();
    }
    if (cursor.overrun) {
        return false;
    }
    if (cursor.ReadByte() != kRecordSeparator && !cursor.overrun) {
        App_ShowMessageBox("", MsgCat_Lookup(u"タイルセットのロードに失敗しました、ファイル破損の可能性があります"));
    }

    const std::int32_t tagCount = cursor.ReadInt32();
    if (!cursor.CanHold(tagCount, 1)) {
        return false;
    }
    tileSet.chipTags.resize(static_cast<std::size_t>(tagCount));
    cursor.ReadBytes(tileSet.chipTags.data(), tagCount);

    cursor.Skip(1);   // second separator, never tested
    const std::int32_t flagCount = cursor.ReadInt32();
    const int flagWidth = version >= 2 ? 4 : 1;
    if (!cursor.CanHold(flagCount, flagWidth)) {
        return false;
    }
    tileSet.chipFlags.resize(static_cast<std::size_t>(flagCount));
    for (std::int32_t i = 0; i < flagCount; ++i) {
        tileSet.chipFlags[static_cast<std::size_t>(i)] = flagWidth == 4 ? cursor.ReadInt32() : cursor.ReadByte();
    }
    if (cursor.overrun) {
        return false;
    }

    // Older layouts lack autotile slots 8 to 15 (versions 1 and 2) and 16 to 31 (up to 3).
    if (version < 3) {
        InsertZeros(tileSet.chipTags, 8, 8);
        InsertZeros(tileSet.chipFlags, 8, 8);
        for (std::int32_t& flags : tileSet.chipFlags) {
            if ((flags & kOldFlagBits) != 0) {
                flags |= kUpgradedFlagBit;
            }
        }
    }
    if (version < 4) {
        InsertZeros(tileSet.chipTags, 16, 16);
        InsertZeros(tileSet.chipFlags, 16, 16);
    }
    return true;
}

int TileSetList_LoadFile(TileSetList& list)
{
    return TileSetList_LoadFileFrom(list, TileSet_FilePath());
}

int TileSetList_LoadFileFrom(TileSetList& list, const std::string& path)
{
    std::vector<std::uint8_t> storage;
    if (DataFile_ReadWhole(path, storage) == DataFileLoadResult::OpenFailed) {
        return 0;
    }
    DataFileCursorRecord& cursor = DataFileCursor;
    // Every way out frees the file's bytes and lets go of the cursor.
    DataFileCursorRelease release;

    if (!DataFile_OpenBody(DataFilePlainFlag, path.c_str())) {
        TileSet_ReportBrokenFile(path);
        return 0;
    }
    const std::uint8_t versionByte = cursor.ReadByte();
    if (cursor.overrun) {
        TileSet_ReportBrokenFile(path);
        return 0;
    }
    if (versionByte < kFirstVersionByte || versionByte > kFirstVersionByte + 3) {
        return 0;
    }
    TileSetFormatVersion = versionByte - kFirstVersionByte + 1;

    const std::int32_t count = cursor.ReadInt32();
    if (!cursor.CanHold(count, SmallestRecord(TileSetFormatVersion))) {
        TileSet_ReportBrokenFile(path);
        return 0;
    }
    list.tileSets.resize(static_cast<std::size_t>(count));
    for (TileSet& tileSet : list.tileSets) {
        if (!TileSet_ReadOne(tileSet)) {
            TileSet_ReportBrokenFile(path);
            return 0;
        }
    }
    const std::uint8_t terminator = cursor.ReadByte();
    if (cursor.overrun || terminator != kTerminator) {
        TileSet_ReportBrokenFile(path);
        return 0;
    }
    DataFile_CheckBodySum(path.c_str());
    return 1;
}

int TileSet_ConvertChipNumber(int chipNumber)
{
    if (chipNumber >= 8 && chipNumber <= std::numeric_limits<int>::max() - 24) {
        return chipNumber + 24;
    }
    if (chipNumber >= 0 && chipNumber < 8) {
        return chipNumber;
    }
    if (chipNumber <= -11 && chipNumber >= -34) {
        return -3 - chipNumber;
    }
    // The error window's lines: the message, the chip number that failed and the place.
    ErrWin_Show(true, MsgCat_Lookup(u"チップ番号変換に失敗しました、開発者に連絡してください"),
                ReplaceFirst(MsgCat_Lookup(u"変換しようとしたチップ番号 [%d]"), "%d", std::to_string(chipNumber)),
                Db_PositionText != nullptr ? Db_PositionText() : std::string());
    return 0;
}
