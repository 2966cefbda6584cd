// Single values of save files through their snapshots. A read of a loaded file is a hot
// path of scripts that list many saves (a load menu reads a few values of every slot each
// frame), so the last file read is remembered: while the store keeps its snapshots (its
// epoch) and the same slot, base name and game folder are asked for, the snapshot is
// taken without building the name again or looking it up.

#include "services/SaveValue.h"

#include "Win32Kernel.h"
#include "data/DataLocation.h"
#include "data/ErrorLog.h"
#include "data/TextUtil.h"
#include "interpreter/EventPosition.h"
#include "interpreter/VariableStore.h"
#include "messages/MessageCatalogue.h"
#include "services/GameSnapshot.h"
#include "services/SaveFile.h"

namespace {

bool InRange(std::int32_t id, std::int32_t low, std::int32_t high)
{
    return id >= low && id <= high;
}

// The running event's own common-event self variables as a command writes them.
bool IsRelativeCommonSelf(std::int32_t id)
{
    return InRange(id, VarId_RelativeCommonSelfBase, VarId_RelativeCommonSelfBase + 99999);
}

bool IsRefusedNumberId(std::int32_t id)
{
    return InRange(id, VarId_RelativeMapSelfBase, VarId_RelativeMapSelfBase + 99999) || IsRelativeCommonSelf(id);
}

// Ids whose writers change the running game's own things, the map's and the party's
// characters and the system strings, none of which a save's variables hold: written into
// a save they would act on the running game, so a write of them does nothing.
bool IsRunningGameOnlyId(std::int32_t id)
{
    const VarIdKind kind = Var_ClassifyId(id);
    return kind == VarIdKind::MapEventValue || kind == VarIdKind::PartyValue || kind == VarIdKind::SystemString;
}

struct ReadMemo {
    std::uint64_t epoch = 0;   // never an epoch of the store: empty
    std::int32_t slot = 0;
    std::string baseName;
    std::string gameFolder;
    GameSnapshot* snapshot = nullptr;
    const bool* loaded = nullptr;
};
ReadMemo LastRead;

// The snapshot of a loaded save, or null when the file is missing, broken or refused (or
// the slot is negative).
GameSnapshot* LoadedSnapshot(std::int32_t slot, const std::string& baseName)
{
    if (LastRead.epoch == SnapStore_Epoch() && LastRead.slot == slot && *LastRead.loaded &&
        LastRead.baseName == baseName && LastRead.gameFolder == Save_GameFolder())
        return LastRead.snapshot;
    if (!Save_LoadFromFile(slot, false, false, baseName))
        return nullptr;
    const std::string fullName = Save_FullName(slot, baseName);
    GameSnapshot& snapshot = SnapStore_Get(fullName);
    const auto flag = Snapshots.loaded.find(fullName);
    if (flag != Snapshots.loaded.end() && flag->second)
        LastRead = ReadMemo{SnapStore_Epoch(), slot, baseName, Save_GameFolder(), &snapshot, &flag->second};
    return &snapshot;
}

// Makes the folders and an empty file for a save started from nothing, where no file is
// yet. A file that is there but could not be read is left as it is: the flush's safe
// write replaces it whole, so a failing write never leaves it cut short.
void CreateEmptyFileWhereNone(const std::string& fullName)
{
    const std::string& folder = Save_GameFolder();
    std::string relative = fullName;
    if (!folder.empty() && relative.compare(0, folder.size(), folder) == 0)
        relative.erase(0, folder.size());
    File_CreateFolderChain(relative, folder);
    const std::u16string wide = Str_Utf8ToWide(fullName.c_str());
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return;
    }
    if (GetLastError() == ERROR_FILE_EXISTS)
        return;
    ErrWin_Show(false, MsgCat_Lookup(u"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                fullName, Ev_PositionText());
}

// The snapshot a write changes: the file's, loaded when it can be, else started from
// nothing. Null for a negative slot.
GameSnapshot* SnapshotToWrite(std::int32_t slot, const std::string& baseName, std::string& fullName)
{
    fullName = Save_FullName(slot, baseName);
    if (fullName.empty())
        return nullptr;
    Save_LoadFromFile(slot, false, false, baseName);
    GameSnapshot& snapshot = SnapStore_Get(fullName);
    if (!SnapStore_IsLoaded(fullName)) {
        Snap_Reset(snapshot);
        CreateEmptyFileWhereNone(fullName);
    }
    return &snapshot;
}

void FlagWritten(const std::string& fullName)
{
    Snapshots.pending[fullName] = 1;
    Snapshots.missing[fullName] = false;
    Snapshots.loaded[fullName] = true;
}

}  // namespace

std::int32_t Save_ReadSaveVariable(std::int32_t slot, std::int32_t id, const std::string& baseName)
{
    if (slot < 0 || IsRefusedNumberId(id))
        return 0;
    GameSnapshot* snapshot = LoadedSnapshot(slot, baseName);
    if (snapshot == nullptr)
        return 0;
    return Var_GetInt(snapshot->variables, id, &snapshot->variableDb);
}

std::string Save_ReadSaveString(std::int32_t slot, std::int32_t id, const std::string& baseName)
{
    if (slot < 0)
        return MsgCat_Lookup(u"ERROR -1番目以下のデータを読みに行っています");
    if (IsRelativeCommonSelf(id))
        return std::string();
    GameSnapshot* snapshot = LoadedSnapshot(slot, baseName);
    if (snapshot == nullptr)
        return std::string();
    return Var_GetString(snapshot->variables, id, &snapshot->variableDb);
}

void Save_WriteSaveVariable(std::int32_t slot, std::int32_t id, std::int32_t value, const std::string& baseName)
{
    if (IsRefusedNumberId(id) || IsRunningGameOnlyId(id))
        return;
    std::string fullName;
    GameSnapshot* snapshot = SnapshotToWrite(slot, baseName, fullName);
    if (snapshot == nullptr)
        return;
    Var_SetInt(snapshot->variables, id, value, &snapshot->variableDb);
    FlagWritten(fullName);
}

void Save_WriteSaveString(std::int32_t slot, std::int32_t id, const std::string& value, const std::string& baseName)
{
    if (IsRelativeCommonSelf(id) || IsRunningGameOnlyId(id))
        return;
    std::string fullName;
    GameSnapshot* snapshot = SnapshotToWrite(slot, baseName, fullName);
    if (snapshot == nullptr)
        return;
    Var_SetString(snapshot->variables, id, &snapshot->variableDb, value);
    FlagWritten(fullName);
}
