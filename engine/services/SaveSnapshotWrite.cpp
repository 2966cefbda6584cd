/*
 * Writes game snapshots to save files. Save_SerialiseSnapshot runs WriteFramePass twice over the
 * shared SaveStreamCursor: once only measuring, once into a buffer of the measured length plus 100
 * spare bytes. Save_WriteFile seals that frame with a clock seed and passes it to the safe write,
 * then sets the name's store flags; Save_FlushPending and Save_SaveToFile both end in
 * Save_WriteFile. SaveStreamKeeper holds the cursor, format, text flag, converter and database
 * stream flag, so a write can run in the middle of a load and leave it intact.
 */
#include <ctime>
#include <limits>

#include "data/DataFile.h"
#include "data/Database.h"
#include "data/DatabaseSave.h"
#include "data/EngineSettings.h"
#include "data/ErrorLog.h"
#include "data/TextUtil.h"
#include "interpreter/EventPosition.h"
#include "messages/MessageCatalogue.h"
#include "services/Input.h"
#include "interpreter/VariableStore.h"
#include "map/GameSystemState.h"
#include "map/MapState.h"
#include "picture/PictureSave.h"
#include "services/GameSnapshot.h"
#include "services/SaveFile.h"

// The state the keeper puts back when it goes, held on the heap behind the keeper's one pointer.
struct SaveStreamKeeper::Kept {
    SaveStreamCursorRecord cursor;
    std::int16_t formatVersion;
    bool textIsUtf8;
    DbSavedTextConverter convert;
    std::uint8_t dbWritesToSaveStream;
};

SaveStreamKeeper::SaveStreamKeeper()
    : kept_(new Kept{SaveStreamCursor, SaveFormatVersion, SaveTextIsUtf8, Db_SavedTextConvert, DatabaseUsesSaveStream})
{
    // The work under the keeper starts from an empty cursor, with no text converter and the
    // database not writing to the save stream, so it cannot move or fill the kept cursor.
    SaveStreamCursor = SaveStreamCursorRecord{};
    Db_SavedTextConvert = nullptr;
    DatabaseUsesSaveStream = 0;
}

SaveStreamKeeper::~SaveStreamKeeper()
{
    SaveStreamCursor = kept_->cursor;
    SaveFormatVersion = kept_->formatVersion;
    SaveTextIsUtf8 = kept_->textIsUtf8;
    Db_SavedTextConvert = kept_->convert;
    DatabaseUsesSaveStream = kept_->dbWritesToSaveStream;
    delete kept_;
}

namespace {

// One pass over the frame at the cursor (which starts at offset 0).
void WriteFramePass(GameSnapshot& snapshot)
{
    // Bytes 0..19 stay free for the header that Save_SealFrame fills, so the offset at the end of
    // a pass is the whole file length.
    SaveStreamCursor.offset = Save_HeaderSize;
    SaveStreamCursor.WriteByte(Save_FrameTag);
    Save_WriteTitleAndVersion();
    Map_SaveWriteEvents(snapshot.map);
    SysState_SaveWrite(snapshot.system);
    Var_WriteSave(snapshot.variables);
    snapshot.player.SaveWrite();
    PicList_SaveWrite(snapshot.pictures);
    Db_WriteVariableDbToSave(snapshot.variableDb);
    SaveStreamCursor.WriteByte(0);   // no replay
    SaveStreamCursor.WriteByte(Save_FrameTag);
    snapshot.system.savedFlag = 1;
}

// A negative slot names no save file. In test play the refusal is reported with the slot;
// outside test play it is only noted in the debug log (kept in the data code page).
void ReportNegativeSlot(std::int32_t slot)
{
    const std::string text =
        Ev_Message(u"セーブ番号 %d には保存できません（-1以下のセーブ番号は使えません）", {slot});
    if (EngineSettings.testPlay != 0) {
        ErrWin_Show(true, MsgCat_Lookup(u"【セーブエラー】"), text, Ev_PositionText());
        return;
    }
    const std::string line = text + Ev_DebugPlaceSuffix();
    // When the conversion answers null, only the line break is appended.
    const char* converted = Str_Utf8ToCodePage(line.c_str(), DataFile_TextLocaleName());
    EvDebugOutput.text += converted != nullptr ? converted : "";
    EvDebugOutput.text += "\r\n";
    EvDebugOutput.changed = true;
}

}  // namespace

bool Save_SerialiseSnapshot(GameSnapshot& snapshot, std::vector<std::uint8_t>& bytes, std::int32_t& length)
{
    constexpr std::int32_t Spare = 100;
    SaveStreamCursor = SaveStreamCursorRecord{};
    SaveStreamCursor.measureOnly = 1;
    WriteFramePass(snapshot);
    const std::int32_t measured = SaveStreamCursor.offset;
    // Refused when the measuring pass overran, ended before the header size, or cannot take the
    // 100 spare bytes within int32; for example, a measured 1000 gives a zeroed buffer of 1100
    // bytes.
    if (SaveStreamCursor.overrun != 0 || measured < Save_HeaderSize || measured > std::numeric_limits<std::int32_t>::max() - Spare) {
        SaveStreamCursor = SaveStreamCursorRecord{};
        return false;
    }
    bytes.assign(static_cast<std::size_t>(measured) + Spare, 0);
    SaveStreamCursor = SaveStreamCursorRecord{};
    SaveStreamCursor.buffer = bytes.data();
    SaveStreamCursor.size = measured + Spare;
    WriteFramePass(snapshot);
    length = SaveStreamCursor.offset;
    // The writing pass must end exactly where the measuring pass did; a different length or an
    // overrun answers false.
    const bool whole = SaveStreamCursor.overrun == 0 && length == measured;
    SaveStreamCursor = SaveStreamCursorRecord{};
    return whole;
}

bool Save_WriteFile(bool showErrors, const std::string& fullName)
{
    const SaveStreamKeeper keeper;
    GameSnapshot& snapshot = SnapStore_Get(fullName);
    std::vector<std::uint8_t> bytes;
    std::int32_t length = 0;
    if (!Save_SerialiseSnapshot(snapshot, bytes, length))
        return false;
    // length counts the header too, so the sum and scrambling cover bytes 20 .. length - 1, and
    // the bytes past it are not written.
    Save_SealFrame(bytes, length, static_cast<std::uint32_t>(std::time(nullptr)));
    if (!Save_WriteBytesSafely(showErrors, fullName, bytes, static_cast<std::size_t>(length)))
        return false;
    // The flags change only after the file is on disk; a failed write leaves them as they were.
    Snapshots.loaded[fullName] = true;
    Snapshots.missing[fullName] = false;
    Snapshots.pending[fullName] = 0;
    return true;
}

void Save_FlushPending()
{
    if (Snapshots.pending.empty())
        return;
    for (const auto& [name, flag] : Snapshots.pending) {
        if (flag == 1)
            Save_WriteFile(false, name);
    }
    // Names whose write failed are forgotten too, since the map is cleared whatever Save_WriteFile
    // answered.
    Snapshots.pending.clear();
}

bool Save_SaveToFile(std::int32_t slot, const std::string& baseName)
{
    if (ReplayPlayback)
        return true;
    if (slot < 0) {
        ReportNegativeSlot(slot);
        return false;
    }
    const bool unsafe = slot == 0 && (baseName.find(':') != std::string::npos || baseName.find("..") != std::string::npos);
    const std::string fullName = Save_FullName(slot, baseName);
    // The full name has been built, but nothing is captured or written for a refused name.
    if (unsafe) {
        if (EngineSettings.testPlay != 0) {
            ErrWin_Show(true,
                        MsgCat_Lookup(u"[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                        MsgCat_Lookup(u"ゲームフォルダ外部にはファイル出力できません。"), Ev_PositionText());
        }
        return false;
    }
    GameSnapshot& snapshot = SnapStore_Get(fullName);
    Snap_CaptureRunningGame(snapshot);
    // The slot is recorded before the write, so it stays even when the write fails.
    SystemState.lastSaveSlot = slot;
    return Save_WriteFile(true, fullName);
}
